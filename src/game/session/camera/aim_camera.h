#pragma once

// The pure parts of the first-person aim camera: its sideways lean with the guest's camera and its projection
// distance. The session applies them in cameraPose, between the body's aim camera and the wall pulls.

#include "game/bridge/presentation/legacy_mission_status.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/session/world/world_geometry.h"

#include <cstdint>

namespace cx::game {

// Whether the host's first-person aim is in force for the camera: the host asks for aim, the body steers by
// it, the guest player is busy with neither of its actions, and play is not restricted (or the restriction is
// overridden).
bool hostAimSteersCamera(bool aimRequested, bool aimSteering, const LegacyMissionSnapshot& snapshot) noexcept;

// Where the guest's camera and its player stood at one moment, in world space. The lean reads x and z only.
struct GuestCameraPlacement {
    WorldPoint eye;
    WorldPoint target;
    WorldPoint player;

    bool operator==(const GuestCameraPlacement&) const = default;
};

// The shift that keeps the host's aim camera with the guest's while the player leans or steps sideways in
// aim: how far the guest's camera has moved across the view of heading h (along (cos h, -sin h)), relative to
// its player, between the anchor and now, averaged over eye and target. Eye and target of the aim camera both
// move by the result; its y is 0.
WorldPoint aimCameraLean(std::int32_t heading, const GuestCameraPlacement& anchor,
                         const GuestCameraPlacement& current) noexcept;

// The first-person camera's GTE screen distance: the guest camera's own, except that a status reporting a
// view of kind 2 or 3 with an angle strictly between 0 and 2048 lends that angle in place of the camera's
// field angle. Without a status the camera's own words decide.
std::int32_t firstPersonProjectionDistance(const LegacyMissionSnapshot& snapshot,
                                           const LegacyMissionStatus* status) noexcept;

} // namespace cx::game
