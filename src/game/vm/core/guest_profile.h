#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cx::game {

// Samples per guest PC. A word-aligned PC in KSEG0 RAM, where all retail code runs, is counted in a flat
// table (2 MB of counts, in static storage when used process-wide), so that sampling never allocates; any
// other PC is counted in a map.
class GuestPcHistogram {
public:
    void add(std::uint32_t pc) {
        if (((pc - kRamBase) & ~kWordMask) == 0) [[likely]] {
            std::uint32_t& count = ram_[(pc - kRamBase) >> 2];
            ramSampled_ = true;
            ++count;
        } else {
            ++other_[pc];
        }
    }
    std::uint32_t count(std::uint32_t pc) const;
    // Every PC with samples and its count, by ascending PC.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries() const;
    bool empty() const;
    void clear();

private:
    static constexpr std::uint32_t kRamBase = 0x80000000;
    static constexpr std::uint32_t kRamSize = 0x200000;
    static constexpr std::uint32_t kWordMask = kRamSize - 4; // offsets of word-aligned RAM addresses

    std::array<std::uint32_t, kRamSize / 4> ram_{};
    bool ramSampled_ = false; // some entry of ram_ may be non-zero
    std::unordered_map<std::uint32_t, std::uint32_t> other_;
};

// The guest-PC profile, process-wide. The front end switches it on (CXVHD_PROFILE present) before the first
// guest step; the run loop reads the switch once per run and, while it is on, counts every instruction it
// attempts at a PC without a host call and adds every 64th such PC to the histogram.
//
// Threads: the run loop writes these on the thread that steps the guest. The front end reads and resets the
// counter, and reads and empties the histogram, only between guest steps, when no run is in flight (waiting
// for the step's future orders the accesses); it never writes the sample counter. The counters are atomics so
// that a read at any other moment is still free of a data race (it may see a value a run has not finished
// adding to); the histogram must only be touched between steps.
extern std::atomic<bool> guestProfilingEnabled;
extern std::atomic<std::uint64_t> guestProfiledInstructions;
extern std::atomic<std::uint32_t> guestProfileSampleCounter;
extern GuestPcHistogram guestPcHistogram;

// Every this many profiled instructions one PC is added to the histogram.
inline constexpr std::uint32_t kGuestProfileSampleInterval = 64;

} // namespace cx::game
