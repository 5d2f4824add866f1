#pragma once

#include "game/bridge/snapshot/legacy_mission_snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::platform {

// One dropped item of a captured frame, kept by its guest item slot.
using PresentationItem = game::LegacyDroppedItem;

// Keeps the presentation items of the captured frames steady: an item that a frame leaves out while it still
// flags it in the presence mask is kept for exactly one more serial, so that one frame without it does not
// make it blink. Main thread; allocates only on the first merge.
class PresentationItemCache {
public:
    // Item slots 0..29; items of higher slots are dropped.
    static constexpr std::size_t kSlotCount = game::LegacyMissionSnapshot::kItemSlotCount;

    // Merges the items of the frame with this serial and replaces `items` by the kept items in slot order.
    // A serial below the last merged one starts the cache afresh (the snapshots were restarted).
    void merge(std::uint64_t serial, std::uint32_t mask, std::vector<PresentationItem>& items);

    // Back to the state before the first merge.
    void reset() noexcept;

private:
    // The slots as parallel arrays with their present flags as one bit each, so that a merge visits only the
    // present slots.
    std::array<PresentationItem, kSlotCount> slotItems_{};
    std::array<std::uint64_t, kSlotCount> lastSeen_{};
    std::uint32_t presentBits_ = 0;
    bool used_ = false;
    std::uint64_t lastSerial_ = 0;
};

} // namespace cx::platform
