/*
 * Keeps recorded optic silhouettes in a ring and picks the slots to draw as trails. A push swaps
 * the caller's list into the slot at writeIndex_ and steps on, so that once the ring is full this
 * index names the oldest record. The trails are counted from there, and clear rewinds the index
 * and the last key together.
 */
#include "render/world/build/optic_silhouette_history.h"

#include <utility>

namespace cx::platform {

bool OpticSilhouetteHistory::push(std::uint64_t key, OpticSilhouetteList& triangles) noexcept {
    if (lastKey_ && *lastKey_ == key) {
        triangles.triangles.clear();
        return false;
    }
    Slot& slot = slots_[writeIndex_];
    slot.key = key;
    // The slot takes the new triangles and hands its old storage back to be recorded into next time.
    std::swap(slot.triangles.triangles, triangles.triangles);
    triangles.triangles.clear();
    slot.occupied = true;
    lastKey_ = key;
    writeIndex_ = (writeIndex_ + 1) % kSlotCount;
    return true;
}

void OpticSilhouetteHistory::clear() noexcept {
    for (Slot& slot : slots_) {
        slot.triangles.triangles.clear();
        slot.occupied = false;
    }
    lastKey_.reset();
    writeIndex_ = 0;
}

// The oldest and newest records are counted too, though trails passes over both, so the sum covers
// more than the trails show.
std::uint64_t OpticSilhouetteHistory::totalTriangleCount() const noexcept {
    std::uint64_t total = 0;
    for (const Slot& slot : slots_) {
        if (slot.occupied) {
            total += slot.triangles.triangles.size();
        }
    }
    return total;
}

std::array<OpticSilhouetteHistory::Trail, 3> OpticSilhouetteHistory::trails() const noexcept {
    constexpr std::array<OpticSilhouetteKind, 3> kinds{OpticSilhouetteKind::TrailNewest,
                                                        OpticSilhouetteKind::TrailMiddle,
                                                        OpticSilhouetteKind::TrailOldest};
    std::array<Trail, 3> result{};
    for (std::uint32_t place = 0; place < 3; ++place) {
        // With writeIndex_ at 2 in a full ring, slot 2 is the oldest and slot 1 the newest, and
        // the places read slots 3, 4 and 0.
        const Slot& slot = slots_[(writeIndex_ + 1 + place) % kSlotCount];
        result[place] = {.slot = slot.occupied ? &slot : nullptr, .kind = kinds[place], .place = place};
    }
    return result;
}

} // namespace cx::platform
