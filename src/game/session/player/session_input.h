#pragma once

// The rules by which one step's input becomes the guest's PlayStation pad, the grenade hold that carries a single
// press through a throw, the guest's permission for the host first-person aim, and the aim ray the guest's aiming
// reads. Pure functions of their arguments; GameplaySession::applyInputToGuest applies them to the bridge.

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/session/camera/gameplay_camera_pose.h"
#include "game/session/player/gameplay_input.h"
#include "game/session/player/weapon_table.h"
#include "game/session/world/world_geometry.h"

#include <array>
#include <cstdint>

namespace cx::game {

// The two throwable weapons, whose fire press is held until the throw has run.
inline constexpr WeaponId kGrenade = 19;
inline constexpr WeaponId kGasGrenade = 20;

// Stick-forward scale of a walk; a run pushes the stick all the way.
inline constexpr double kWalkStickScale = 0.55;

// One step's pad: the button word (bit set = pressed) and the analog bytes (left x, left y, right x, right y).
struct GuestPadState {
    std::uint16_t buttons = 0;
    std::array<std::uint8_t, 4> axes{0x80, 0x80, 0x80, 0x80};

    bool operator==(const GuestPadState&) const = default;
};

// The pad for one step's input. While aiming the left stick rests (the host moves the body) and the aim strafe
// drives L2/R2; a running throw keeps Square held. Only L2, R2, L1, R1 and the four face buttons are ever set.
GuestPadState guestPadFromInput(const GameplayInput& input, bool throwHoldEngaged) noexcept;

// A grenade press waits (latched) until the guest's throw starts (engaged) and ends.
struct ThrowHoldLatch {
    bool latched = false;
    bool engaged = false;

    bool operator==(const ThrowHoldLatch&) const = default;
};

// The latch after one step with the current weapon and the current snapshot (null when there is none). Any
// weapon but the two grenades, or the guest blocking throws, drops it.
ThrowHoldLatch nextThrowHoldLatch(ThrowHoldLatch latch, WeaponId currentWeapon,
                                  const LegacyMissionSnapshot* snapshot, bool firePressed) noexcept;

// The guest leaves the player to the host's first-person aim: neither busy flag set, and not restricted unless the
// restriction is overridden. (The hand-over also asks that the mission be in play.)
constexpr bool playerFreeForHostAim(const LegacyMissionSnapshot& snapshot) noexcept {
    return !snapshot.playerBusyA && !snapshot.playerBusyB && !(snapshot.restricted && !snapshot.restrictedOverride);
}

// A ray in the session's world convention (y grows downwards); direction is a unit vector.
struct GameplayAimRay {
    WorldPoint origin;
    WorldPoint direction;

    bool operator==(const GameplayAimRay&) const = default;
};

// From the eye towards the target; the direction is (0, 0, 1) when their distance is 1e-6 or less or not finite.
GameplayAimRay aimRayFromCamera(const GameplayCameraPose& pose) noexcept;

} // namespace cx::game
