#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>

namespace cx::game {

// The guest-PC profile, process-wide. The front end switches it on (CXVHD_PROFILE present) before the first
// guest step; the run loop reads the switch once per run and, while it is on, counts every instruction it
// attempts at a PC without a host call and adds every 64th such PC to the histogram.
//
// Threads: the run loop writes these on the thread that steps the guest. The front end reads and resets the
// counter, and reads and empties the histogram, only between guest steps, when no run is in flight (waiting
// for the step's future orders the accesses); it never writes the sample counter. The counters are atomics so
// that a read at any other moment is still free of a data race (it may see a value a run has not finished
// adding to); the histogram is a plain map and must only be touched between steps.
extern std::atomic<bool> guestProfilingEnabled;
extern std::atomic<std::uint64_t> guestProfiledInstructions;
extern std::atomic<std::uint32_t> guestProfileSampleCounter;
extern std::unordered_map<std::uint32_t, std::uint32_t> guestPcHistogram; // guest PC -> samples

// Every this many profiled instructions one PC is added to the histogram.
inline constexpr std::uint32_t kGuestProfileSampleInterval = 64;

} // namespace cx::game
