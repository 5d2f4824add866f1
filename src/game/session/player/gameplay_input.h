#pragma once

// What the player wants in one guest step, as the gameplay loop derives it from the input mapper's actions. The
// session turns it into the guest's pad and, in first-person aim, into native movement.

#include <cstdint>

namespace cx::game {

struct GameplayInput {
    double forwardAxis = 0.0; // -1..1, positive forward
    double lateralAxis = 0.0; // -1..1, turning, positive right
    bool run = false;
    bool aim = false; // first-person aim held
    bool nextWeaponPressed = false;
    bool previousWeaponPressed = false;
    bool quickSwitchPressed = false;
    double strafeAxis = 0.0; // -1..1, positive right; while aiming the loop puts the turn value here
    double aimDeltaX = 0.0;  // first-person look deltas
    double aimDeltaY = 0.0;
    bool firePressed = false;
    bool fireHeld = false;
    bool rollHeld = false;
    bool reloadHeld = false;
    bool crouchHeld = false;
    bool interactHeld = false;
    bool targetLockPressed = false;
    bool targetLockHeld = false;
    bool targetLockReleased = false; // carried for the loop; the session does not read it
    bool quickTurnPressed = false;
    std::int32_t weaponCycleDelta = 0; // signed weapon-cycle steps (wheel and weapon-menu actions)
    std::uint8_t requestedWeapon = 0;  // a WeaponId asked for directly
    bool weaponRequested = false;      // requestedWeapon is valid
    double aimStrafeAxis = 0.0;        // -1..1, sideways step while aiming

    bool operator==(const GameplayInput&) const = default;
};

} // namespace cx::game
