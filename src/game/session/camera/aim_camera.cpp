/*
 * Decides whether aiming may steer the camera, measures a camera's sideways drift from an anchor,
 * and derives a projection distance from guest fields. The functions are independent and keep no
 * state.
 */
#include "game/session/camera/aim_camera.h"

#include "game/bridge/snapshot/legacy_camera_projection.h"
#include "game/session/guest_fields.h"

#include <cmath>
#include <numbers>

namespace cx::game {

bool hostAimSteersCamera(bool aimRequested, bool aimSteering,
                         const LegacyMissionSnapshot& snapshot) noexcept {
    // Either busy flag blocks steering outright; a restriction blocks it only without its
    // override.
    return aimRequested && aimSteering && !guest_fields::playerBusyA(snapshot) &&
           !guest_fields::playerBusyB(snapshot) &&
           (!guest_fields::restricted(snapshot) || guest_fields::restrictedOverride(snapshot));
}

WorldPoint aimCameraLean(std::int32_t heading, const GuestCameraPlacement& anchor,
                         const GuestCameraPlacement& current) noexcept {
    // A full turn is 4096 units, so 1024 is 90 degrees.
    const double angle = heading * (2.0 * std::numbers::pi) / 4096.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // The sideways part of a camera point's offset from its player: now less at the anchor.
    const auto drift = [&](const WorldPoint& now, const WorldPoint& then) {
        const double dx = (now.x - current.player.x) - (then.x - anchor.player.x);
        const double dz = (now.z - current.player.z) - (then.z - anchor.player.z);
        return dx * c - dz * s;
    };
    // Averages both points: drifts of 10 and 20 give 15, which at heading 0 lies wholly along x.
    const double across = (drift(current.eye, anchor.eye) + drift(current.target, anchor.target)) / 2.0;
    return {across * c, 0.0, -across * s};
}

std::int32_t firstPersonProjectionDistance(const LegacyMissionSnapshot& snapshot,
                                           const LegacyMissionStatus* status) noexcept {
    std::int32_t angle = guest_fields::cameraFieldAngle(snapshot);
    if (status != nullptr) {
        const std::uint8_t view = guest_fields::viewKind(*status);
        const std::int32_t viewAngle = guest_fields::viewAngle(*status);
        // Both limits are excluded: a view angle of 0 or 2048 keeps the camera's own field angle.
        if ((view == 2 || view == 3) && viewAngle > 0 && viewAngle < 2048) {
            angle = viewAngle;
        }
    }
    return legacyCameraProjectionDistance(guest_fields::cameraStoredDistance(snapshot), angle);
}

} // namespace cx::game
