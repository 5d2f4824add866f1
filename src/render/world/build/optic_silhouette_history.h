#pragma once

// The night-vision view's motion trails: the silhouettes recorded for the last five guest frames of the optic
// view, in a ring. The world build records each new guest frame's silhouettes once, pushes them here, sizes the
// trail buffer from what the ring holds and draws the three records before the newest as fading trails. The
// newest record is the current frame, which the model pass draws live; the oldest only waits to be replaced.
// The gameplay loop keeps one per mission run and empties it whenever the room changes, so a trail never
// shows another room. Main thread only.

#include "render/models/optic_silhouette_list.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace cx::platform {

class OpticSilhouetteHistory {
public:
    static constexpr std::size_t kSlotCount = 5;

    struct Slot {
        std::uint64_t key = 0; // the guest frame the triangles were recorded for
        OpticSilhouetteList triangles;
        bool occupied = false;
    };

    // One trail to draw: the slot and the kind (its age's colour) and place (how far it moves behind the
    // newer trails).
    struct Trail {
        const Slot* slot = nullptr;
        OpticSilhouetteKind kind = OpticSilhouetteKind::TrailNewest;
        std::uint32_t place = 0;
    };

    // Takes the triangles recorded for guest frame `key`: true when stored, false when the previous push
    // carried the same key (the frame is recorded already). Either way `triangles` comes back empty, holding
    // storage the ring no longer needs, so that recording frame after frame allocates nothing once warm.
    bool push(std::uint64_t key, OpticSilhouetteList& triangles) noexcept;
    // Forgets every record (the storage is kept); the next push fills slot 0.
    void clear() noexcept;
    // True unless the last push carried `key`; always true after clear.
    bool isStale(std::uint64_t key) const noexcept { return !lastKey_ || *lastKey_ != key; }
    std::uint64_t totalTriangleCount() const noexcept;

    // The three trails in drawing order: the third-newest record as kind 2 (place 0), then the second-newest
    // as kind 3 (place 1), the one before the newest as kind 4 (place 2). A trail whose slot is empty has a
    // null slot.
    std::array<Trail, 3> trails() const noexcept;

    const std::array<Slot, kSlotCount>& slots() const noexcept { return slots_; }
    std::size_t writeIndex() const noexcept { return writeIndex_; }

private:
    std::array<Slot, kSlotCount> slots_{};
    std::size_t writeIndex_ = 0;
    std::optional<std::uint64_t> lastKey_;
};

} // namespace cx::platform
