#pragma once

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/bridge/presentation/legacy_presentation_frame.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace cx::game {

// The VRAM moves of one frame's SCRIM copy phase, with the guest frame that made them.
struct RetailScrimCopyPhase {
    std::uint64_t guestFrameCounter = 0;
    std::vector<LegacyVramMove> copies;

    bool operator==(const RetailScrimCopyPhase&) const = default;
};

// Collects the SCRIM copy phases of successive frames, in frame order, for the texture side, which applies
// them up to the displayed guest frame and then clears the queue. Used on the gameplay loop's thread only.
struct RetailScrimCopyQueue {
    std::uint64_t lastSequence = 0; // of the last absorbed frame, 0 = none yet
    std::vector<RetailScrimCopyPhase> phases;

    // Queues the frame's copies when its phase is active with copies pending. An empty frame, one without a
    // snapshot and one already absorbed change nothing; a frame older than the last one absorbed first
    // empties the queue.
    void absorbFrame(const std::shared_ptr<const LegacyPresentationFrame>& frame);

    // Empties the queue; lastSequence stays.
    void clear() noexcept;

    bool operator==(const RetailScrimCopyQueue&) const = default;
};

} // namespace cx::game
