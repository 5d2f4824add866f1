#pragma once

#include <benchmark/benchmark.h>
#include <cstdint>

namespace cx::bench {

// Every global operator new of a benchmark program is counted, so that a benchmark can show that its timed
// loop allocates nothing. Linked into every benchmark program.
std::uint64_t allocationCount() noexcept;

// Puts the allocations made since `before` into the benchmark's "allocations" counter and fails the benchmark
// when there were any: its timed loop must allocate nothing.
inline void reportAllocations(benchmark::State& state, std::uint64_t before) {
    const std::uint64_t allocations = allocationCount() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) {
        state.SkipWithError("the timed loop allocated");
    }
}

} // namespace cx::bench
