#pragma once

// The flamethrower's stream as the guest describes it: flame ribbon records, pairs of screen rectangles about
// two world points in the guest's camera. The stream is moved so that it leaves the muzzle of the actor the
// player sees firing, and each ribbon is drawn as a flame volume or, when the volume list does not take it,
// as one flat EXPL frame in "PARK2 flamethrower ribbons" in the flame table.

#include "game/session/session_records.h"
#include "math/gte_matrix.h"
#include "render/effects/combat/combat_effect_renderer.h"
#include "render/world/camera/camera_pose.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace cx::game {
struct SpfxAtlas;
}

namespace cx::platform {

// A ribbon's world quad: c0 and c1 about its first point, c2 and c3 about its second, and the two points.
struct FlameRibbonQuad {
    std::array<math::PrecisePoint, 4> corners{};
    std::array<math::PrecisePoint, 2> ends{};
    bool valid = false;

    bool operator==(const FlameRibbonQuad&) const = default;
};

// The ribbon's rectangles unprojected at its points' depths in `camera`; invalid when a point is not beyond
// the near distance or a value is not finite. Throws "Degenerate camera vector" for a degenerate camera.
FlameRibbonQuad buildFlameRibbonQuads(const game::FlameRibbonRecord& record, const CameraPose& camera);

// The muzzle of the first actor (in object order) firing the flamethrower, through `points`.
std::optional<math::PrecisePoint> findBurningActorMuzzle(const game::GameplaySession& session,
                                                         const game::ActorAnimationCatalog& catalogue,
                                                         const RenderSnapshot& snapshot, ModelDrawing& points);

// The shift from the ribbons' end point nearest to `muzzle` (the first of equals) to the muzzle; none without
// a finite muzzle or a valid ribbon.
std::optional<math::PrecisePoint> flamethrowerTranslation(const std::optional<math::PrecisePoint>& muzzle,
                                                          std::span<const game::FlameRibbonRecord> ribbons,
                                                          const CameraPose& guestCamera);

// flamethrowerTranslation of the session's ribbons in the snapshot's guest camera and the burning actor's
// muzzle; also what the frame lighting moves the ribbons' lights by.
std::optional<math::PrecisePoint> collectFlamethrowerSources(const game::GameplaySession& session,
                                                             const game::ActorAnimationCatalog& catalogue,
                                                             const RenderSnapshot& snapshot,
                                                             ModelDrawing& points);

// What drawing the ribbons needs besides the records.
struct FlameRibbonView {
    const CameraPose& guestCamera;  // the camera the guest measured the rectangles in
    const CameraPose& cameraPose;   // the frame's camera
    const math::GteMatrix& camera;  // its matrix, in the GTE
    std::size_t explFrames = 0;     // frames of the CFIRE family 2 list
    const game::SpfxAtlas& atlas;   // where those frames are in VRAM
    std::optional<math::PrecisePoint> translation;
};

// Draws each ribbon in order (see the file comment), counting as rejected a ribbon whose quad is invalid, has
// a corner not beyond the near distance, has no placed frame or fails its projection. A ribbon whose frame is
// not below `explFrames` (guest data) is skipped and counted, and logged once per run.
void drawPark2FlameRibbons(std::span<const game::FlameRibbonRecord> ribbons, const FlameRibbonView& view,
                           OrderingTableSpan flameTable, WorldPacketStore& store, WorldFrameStats& stats,
                           CombatFireDrawing& fire);

} // namespace cx::platform
