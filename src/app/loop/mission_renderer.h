#pragma once

// The seam between the gameplay loop and the mission's drawing. The loop decides when a snapshot is captured,
// when the presentation is brought back in line after a restore and when a frame is drawn; what is drawn is
// the renderer's (render/mission_frame_renderer.h).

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
// whether the world build collects its statistics (the loop logs them for this frame); and the loop's state
// the frame reads: the flash, the first-person look and aim, the player's brightness and centring, the
// clocks.
struct RenderFrameRequest {
    const game::GameplaySession* session = nullptr;
    const RenderSnapshot* previous = nullptr;
    const RenderSnapshot* current = nullptr;
    const RenderSnapshot* interpolated = nullptr;
    std::uint32_t completedSteps = 0;
    std::uint64_t renderTick = 0;
    double interpolation = 0.0;
    bool collectStatistics = false;
    double flash = 0.0;         // the frame's flash value
    double previousFlash = 0.0; // the flash value of the previous frame
    double lookYaw = 0.0;       // first-person look offsets: yaw in 1/4096 turns, pitch in 1/4096 turns
    double lookPitch = 0.0;
    bool aimInput = false;        // first-person aim held
    std::uint8_t brightness = 50; // 0..100
    std::int16_t centreX = 0;     // screen centring, guest pixels
    std::int16_t centreY = 0;
    double elapsedSeconds = 0.0;   // since the mission started
    double lastFrameSeconds = 0.0; // the previous frame's length
    std::uint8_t difficulty = 0;
    bool crosshair = false; // the crosshair setting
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
    // The glass shards in flight; none for a renderer without model drawing.
    virtual std::size_t glassShardCount() const noexcept { return 0; }
};

} // namespace cx::platform
