/*
 * Defines the process-wide profile state and reads the histogram back from its two disjoint
 * stores, the flat RAM table and the map, with ramSampled_ sparing the table scans while no RAM PC
 * was sampled.
 */
#include "game/vm/core/guest_profile.h"

#include <algorithm>

namespace cx::game {

std::atomic<bool> guestProfilingEnabled{false};
std::atomic<std::uint64_t> guestProfiledInstructions{0};
std::atomic<std::uint32_t> guestProfileSampleCounter{0};
GuestPcHistogram guestPcHistogram;

std::uint32_t GuestPcHistogram::count(std::uint32_t pc) const {
    // Unsigned wrap lets one mask test reject PCs below, above or misaligned: 0x80000006 gives
    // offset 6, whose bit 1 fails it.
    if (((pc - kRamBase) & ~kWordMask) == 0) {
        return ram_[(pc - kRamBase) >> 2];
    }
    const auto entry = other_.find(pc);
    return entry != other_.end() ? entry->second : 0;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> GuestPcHistogram::entries() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> result(other_.begin(), other_.end());
    if (ramSampled_) {
        for (std::uint32_t i = 0; i < ram_.size(); ++i) {
            if (ram_[i] != 0) {
                result.emplace_back(kRamBase + 4 * i, ram_[i]);
            }
        }
    }
    // The map's part arrives in no particular order.
    std::sort(result.begin(), result.end());
    return result;
}

bool GuestPcHistogram::empty() const {
    return other_.empty() &&
           (!ramSampled_ || std::all_of(ram_.begin(), ram_.end(), [](std::uint32_t n) { return n == 0; }));
}

void GuestPcHistogram::clear() {
    if (ramSampled_) {
        ram_.fill(0);
        ramSampled_ = false;
    }
    other_.clear();
}

} // namespace cx::game
