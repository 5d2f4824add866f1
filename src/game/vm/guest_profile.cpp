/*
 * Defines the guest profile's shared state, initially off and empty.
 */
#include "game/vm/guest_profile.h"

namespace cx::game {

std::atomic<bool> guestProfilingEnabled{false};
std::atomic<std::uint64_t> guestProfiledInstructions{0};
// Wrapping keeps samples evenly spaced, since 64 divides 2^32.
std::atomic<std::uint32_t> guestProfileSampleCounter{0};
std::unordered_map<std::uint32_t, std::uint32_t> guestPcHistogram;

} // namespace cx::game
