#pragma once

// The seam between the gameplay loop and the mission's drawing. The loop decides when a snapshot is captured,
// when the presentation is brought back in line after a restore and when a frame is drawn; what is drawn is
// the renderer's. Until the world, model, HUD and menu drawing exist, the mission is drawn as a black frame.

#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace cx::platform {

// One frame to draw: the session and its snapshots, how many guest steps completed in the frame, the loop's
// render tick and the blend factor between the previous and the current snapshot, with that blend; and
// whether the world build collects its statistics (the loop logs them for this frame).
struct RenderFrameRequest {
    const game::GameplaySession* session = nullptr;
    const RenderSnapshot* previous = nullptr;
    const RenderSnapshot* current = nullptr;
    const RenderSnapshot* interpolated = nullptr;
    std::uint32_t completedSteps = 0;
    std::uint64_t renderTick = 0;
    double interpolation = 0.0;
    bool collectStatistics = false;
};

// Drawing of one mission. Every call runs on the main thread inside the loop's begun frame (render and the
// completion frames) or between frames (the rest). Never reads the guest while a step is in flight except
// through the session's accessors, which hold the frame the step started from.
class MissionRenderer {
public:
    virtual ~MissionRenderer() = default;

    // Builds what the mission draws with; once, at the loop's start.
    virtual void loadMissionResources(game::GameplaySession& session, const game::MissionPackage& package,
                                      bool missionSkyboxes) = 0;
    // Fills the snapshot from the session after a step (or a restore) under the given serial. Allocates
    // nothing once the snapshot's lists have grown to the mission's sizes.
    virtual void captureSnapshot(const game::GameplaySession& session, RenderSnapshot& snapshot,
                                 std::uint64_t serial) = 0;
    // The presentation starts again from this snapshot (a restore, a movie hand-off).
    virtual void resynchronise(const RenderSnapshot& current) = 0;
    // The room changed: caches keyed to the old room are stale, and so are the packet counts of its frames.
    virtual void roomChanged() = 0;
    // Draws the frame into the begun frame; the statistics are enabled as the request asks.
    virtual WorldFrameStats render(const RenderFrameRequest& request) = 0;
    // Forgets the drawing state; with residencyReset also the texture residency.
    virtual void reset(bool residencyReset) = 0;
    // Frame 0 and 1 of the two frames presented when the mission is complete.
    virtual void renderCompletionFrame(const game::GameplaySession& session, int frame) = 0;
    // The frame-rate text over the drawn frame, when the player shows it.
    virtual void drawFpsCounter(std::string_view text) = 0;
    // The mission's packet store, once the mission's resources are loaded; none for a renderer without one.
    virtual WorldPacketStore* packetStore() noexcept { return nullptr; }
};

// The renderer until the drawing subsystems exist: every frame black, statistics of no packet, whole
// snapshots.
std::unique_ptr<MissionRenderer> makeBlackFrameRenderer();

} // namespace cx::platform
