#pragma once

#include <cstdint>

namespace cx::core {

// The calling thread's id as the operating system numbers it (gettid on Linux): a 32-bit value that stays the
// same for the thread's life and that no other living thread has. Cheap enough to call on every frame read.
std::uint32_t currentThreadId() noexcept;

} // namespace cx::core
