#pragma once

#include <cstdint>

namespace cx::bench {

// Every global operator new of a benchmark program is counted, so that a benchmark can show that its timed
// loop allocates nothing. Linked into every benchmark program.
std::uint64_t allocationCount() noexcept;

} // namespace cx::bench
