/*
 * Gathers copy phases frame by frame, using the frame sequence to skip a repeat and to notice a
 * step backwards.
 */
#include "game/bridge/presentation/retail_scrim_copy_queue.h"

namespace cx::game {

void RetailScrimCopyQueue::absorbFrame(const std::shared_ptr<const LegacyPresentationFrame>& frame) {
    if (!frame || !frame->snapshot || frame->sequence == lastSequence) {
        return;
    }
    if (lastSequence != 0 && frame->sequence < lastSequence) {
        phases.clear();
    }
    // Recorded even when the frame queues nothing, so the next frame is compared with this one.
    lastSequence = frame->sequence;
    const LegacyScrimState& scrim = frame->snapshot->snapshot.scrim;
    if (scrim.phaseActive && scrim.copiesPending) {
        phases.push_back({frame->guestFrameCounter, scrim.copies});
    }
}

void RetailScrimCopyQueue::clear() noexcept {
    phases.clear();
}

} // namespace cx::game
