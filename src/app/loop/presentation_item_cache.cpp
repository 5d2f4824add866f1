#include "app/loop/presentation_item_cache.h"

#include <bit>

namespace cx::platform {

void PresentationItemCache::merge(std::uint64_t serial, std::uint32_t mask,
                                  std::vector<PresentationItem>& items) {
    if (used_ && serial < lastSerial_) {
        reset();
    }

    // Which slots this frame brought, so that an item seen now is kept whatever its mask bit says.
    // A list already in strictly rising slot order within the slots is its own output when nothing else is
    // kept, which spares rewriting it.
    std::uint32_t seenNow = 0;
    bool inOrder = true;
    std::int64_t previous = -1;
    for (const PresentationItem& item : items) {
        // A copy, so that the slot stores need not be read back as if they could overwrite the list.
        const PresentationItem copy = item;
        if (copy.slot >= kSlotCount) {
            inOrder = false;
            continue;
        }
        inOrder = inOrder && static_cast<std::int64_t>(copy.slot) > previous;
        previous = copy.slot;
        slotItems_[copy.slot] = copy;
        lastSeen_[copy.slot] = serial;
        seenNow |= 1u << copy.slot;
    }
    presentBits_ |= seenNow;

    // Kept: what this frame brought, and what it left out while it still flags it, up to one serial past its
    // last sighting (lastSeen <= serial here, so the difference cannot wrap).
    std::uint32_t kept = seenNow;
    for (std::uint32_t rest = presentBits_ & ~seenNow & mask; rest != 0; rest &= rest - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(rest));
        if (serial - lastSeen_[i] <= 1) {
            kept |= 1u << i;
        }
    }
    for (std::uint32_t dropped = presentBits_ & ~kept; dropped != 0; dropped &= dropped - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(dropped));
        slotItems_[i] = PresentationItem{};
        lastSeen_[i] = 0;
    }
    presentBits_ = kept;
    lastSerial_ = serial;
    used_ = true;

    // The list gets room for every slot once; resizing within it never allocates again.
    if (items.capacity() < kSlotCount) {
        items.reserve(kSlotCount);
    }
    if (inOrder && kept == seenNow) {
        return;
    }
    items.resize(static_cast<std::size_t>(std::popcount(kept)));
    PresentationItem* out = items.data();
    for (std::uint32_t rest = kept; rest != 0; rest &= rest - 1) {
        *out++ = slotItems_[static_cast<std::size_t>(std::countr_zero(rest))];
    }
}

void PresentationItemCache::reset() noexcept {
    slotItems_.fill(PresentationItem{});
    lastSeen_.fill(0);
    presentBits_ = 0;
    used_ = false;
    lastSerial_ = 0;
}

} // namespace cx::platform
