#pragma once

#include "game/bridge/presentation/legacy_presentation_frame.h"

#include <cstddef>
#include <memory>

namespace cx::game {

// Frames that their last reader let go, kept for the bridge's next publication. A kept frame's lists keep
// their storage, and the next build copies into it, so that once the spare frames have grown to the mission's
// lists a published frame costs one allocation: its shared owner. A frame comes back only after every owner
// released it, so nobody sees a frame change after it was shared.
//
// Threads: take and share on the thread that steps the bridge; a frame comes back on whichever thread releases
// it last. The spare list outlives the recycler while frames it shared are still out.
class PresentationFrameRecycler {
public:
    static constexpr std::size_t kSpareFrames = 4; // frames beyond these are freed when let go

    PresentationFrameRecycler();

    // A spare frame, its contents those of its last use, or a new empty frame. Throws only when memory runs
    // out.
    std::unique_ptr<LegacyPresentationFrame> take();
    // Shares frame; when its last owner lets go it comes back here. Throws only when memory runs out, the
    // frame then coming back at once.
    std::shared_ptr<const LegacyPresentationFrame> share(std::unique_ptr<LegacyPresentationFrame> frame);
    // Spare frames now waiting.
    std::size_t spareCount() const;

private:
    struct Spares;
    struct GiveBack;
    std::shared_ptr<Spares> spares_;
};

} // namespace cx::game
