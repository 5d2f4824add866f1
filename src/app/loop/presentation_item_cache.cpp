#include "app/loop/presentation_item_cache.h"

namespace cx::platform {

void PresentationItemCache::merge(std::uint64_t serial, std::uint32_t mask,
                                  std::vector<PresentationItem>& items) {
    if (used_ && serial < lastSerial_) {
        reset();
    }

    // Which slots this frame brought, so that an item seen now is kept whatever its mask bit says.
    std::uint32_t seenNow = 0;
    for (const PresentationItem& item : items) {
        if (item.index >= kSlotCount) {
            continue;
        }
        Slot& slot = slots_[item.index];
        slot.item = item;
        slot.lastSeen = serial;
        slot.present = true;
        seenNow |= 1u << item.index;
    }

    outputCount_ = 0;
    for (std::uint32_t i = 0; i < kSlotCount; ++i) {
        Slot& slot = slots_[i];
        if (!slot.present) {
            continue;
        }
        const bool seen = (seenNow >> i & 1u) != 0;
        // Kept one serial past its last sighting, and only while the frame still flags it; the serial + 1
        // form cannot overflow as lastSeen <= serial here.
        const bool held = (mask >> i & 1u) != 0 && (slot.lastSeen == serial || slot.lastSeen + 1 == serial);
        if (seen || held) {
            output_[outputCount_++] = slot.item;
        } else {
            slot = Slot{};
        }
    }

    // The list gets room for every slot once; assign() then reuses that storage, so no later merge allocates.
    if (items.capacity() < kSlotCount) {
        items.reserve(kSlotCount);
    }
    items.assign(output_.begin(), output_.begin() + static_cast<std::ptrdiff_t>(outputCount_));
    lastSerial_ = serial;
    used_ = true;
}

void PresentationItemCache::reset() noexcept {
    slots_.fill(Slot{});
    output_.fill(PresentationItem{});
    outputCount_ = 0;
    used_ = false;
    lastSerial_ = 0;
}

} // namespace cx::platform
