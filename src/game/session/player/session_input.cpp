// One step's input into the guest: the pad the retail game still reads, the switch of its first-person aim mode
// when the host takes the aim over, and the aim ray its aiming follows while the host has it.

#include "game/session/player/session_input.h"

#include "game/bindings/pad_buttons.h"
#include "game/bridge/analog_pad_axis.h"
#include "game/session/gameplay_session.h"

#include <cmath>
#include <memory>

namespace cx::game {

namespace {

// The pad byte of a stick pulled fully back.
constexpr std::uint8_t kStickFullyBack = 0xFF;
// Below this the eye and target coincide for aiming.
constexpr double kDegenerateRayLength = 1e-6;

std::uint16_t button(bool pressed, LegacyPadButton bit) noexcept {
    return pressed ? static_cast<std::uint16_t>(bit) : std::uint16_t{0};
}

} // namespace

GuestPadState guestPadFromInput(const GameplayInput& input, bool throwHoldEngaged) noexcept {
    GuestPadState pad;
    // While aiming the host moves the body: the stick rests, and a quick turn would fight the host heading.
    const bool turnBack = input.quickTurnPressed && !input.aim;
    if (input.aim) {
        pad.axes[0] = analogAxisToPadByte(0.0);
        pad.axes[1] = analogAxisToPadByte(0.0);
    } else {
        const double scale = input.run ? 1.0 : kWalkStickScale;
        pad.axes[0] = analogAxisToPadByte(input.lateralAxis);
        pad.axes[1] = turnBack ? kStickFullyBack : analogAxisToPadByte(-input.forwardAxis * scale);
    }

    const double strafe = input.aim ? input.aimStrafeAxis : input.strafeAxis;
    pad.buttons = static_cast<std::uint16_t>(
        button(strafe < 0.0, kPadL2) | button(strafe > 0.0, kPadR2) | button(input.aim, kPadL1) |
        button(!input.aim && (input.targetLockPressed || input.targetLockHeld), kPadR1) |
        button(input.interactHeld || input.reloadHeld, kPadTriangle) |
        button(input.rollHeld || turnBack, kPadCircle) | button(input.crouchHeld, kPadCross) |
        button(input.firePressed || input.fireHeld || throwHoldEngaged, kPadSquare));
    return pad;
}

ThrowHoldLatch nextThrowHoldLatch(ThrowHoldLatch latch, WeaponId currentWeapon,
                                  const LegacyMissionSnapshot* snapshot, bool firePressed) noexcept {
    const bool throwable = currentWeapon == kGrenade || currentWeapon == kGasGrenade;
    if (throwable && (snapshot == nullptr || !snapshot->throwBlocked)) {
        if (firePressed && !latch.latched) {
            latch = {.latched = true, .engaged = false};
        }
    } else {
        latch = {};
    }
    if (latch.latched && snapshot != nullptr) {
        if (latch.engaged && !snapshot->throwActive) {
            latch = {}; // the throw has run
        } else if (!latch.engaged && snapshot->throwActive) {
            latch.engaged = true;
        }
    }
    return latch;
}

GameplayAimRay aimRayFromCamera(const GameplayCameraPose& pose) noexcept {
    GameplayAimRay ray;
    ray.origin = {pose.eyeX, pose.eyeY, pose.eyeZ};
    const WorldPoint toward{pose.targetX - pose.eyeX, pose.targetY - pose.eyeY, pose.targetZ - pose.eyeZ};
    const double length = std::sqrt(toward.x * toward.x + toward.y * toward.y + toward.z * toward.z);
    if (!std::isfinite(length) || length <= kDegenerateRayLength) {
        ray.direction = {0.0, 0.0, 1.0};
    } else {
        ray.direction = {toward.x / length, toward.y / length, toward.z / length};
    }
    return ray;
}

void GameplaySession::applyInputToGuest(const GameplayInput& input) {
    aimRequested_ = input.aim;
    targetLockOutsideAim_ = !input.aim && (input.targetLockPressed || input.targetLockHeld);
    aimStrafe_ = input.aim ? input.aimStrafeAxis : 0.0;
    if (!input.aim) {
        // Released aim: the first-person movement starts afresh when it is next held.
        hostAimEngaged_ = false;
        savedBodyHeading_ = 0;
        restoredHeading_.reset();
    }

    LegacyNativeMissionBridge* const bridge = bridge_.get();
    if (bridge == nullptr || !bridge->running || bridge->ended) {
        // The guest is no longer told anything: what it was last told no longer holds.
        hostAimActive_ = false;
        throwHoldLatched_ = false;
        throwHoldEngaged_ = false;
        return;
    }

    const std::shared_ptr<const LegacyMissionSnapshot> snapshot = bridge->currentSnapshot();
    const ThrowHoldLatch latch = nextThrowHoldLatch({throwHoldLatched_, throwHoldEngaged_},
                                                    locomotion_.inventory.currentWeapon, snapshot.get(),
                                                    input.firePressed);
    throwHoldLatched_ = latch.latched;
    throwHoldEngaged_ = latch.engaged;

    // The word also goes into the latched buttons, so that a press shorter than a guest step still reaches it.
    const GuestPadState pad = guestPadFromInput(input, throwHoldEngaged_);
    bridge->extraButtons = static_cast<std::uint16_t>(bridge->extraButtons | pad.buttons);
    bridge->padButtons = pad.buttons;
    bridge->padAxes = pad.axes;

    const bool aimWanted = input.aim && locomotion_.aimSteering == 1 && snapshot != nullptr && snapshot->inPlay &&
                           playerFreeForHostAim(*snapshot);
    if (aimWanted != hostAimActive_) {
        if (!bridge->setHostFirstPersonAim(aimWanted)) {
            faulted_ = true;
            stopped_ = 1;
            faultReason_ = "host-first-person-aim";
            return;
        }
        hostAimActive_ = aimWanted;
    }

    if (bridge->vm) {
        // The guest's aiming keeps y pointing up.
        LegacyHostAimRay hostRay;
        if (aimWanted) {
            const GameplayAimRay ray = aimRayFromCamera(cameraPose());
            hostRay = {.originX = ray.origin.x,
                       .originY = -ray.origin.y,
                       .originZ = ray.origin.z,
                       .directionX = ray.direction.x,
                       .directionY = -ray.direction.y,
                       .directionZ = ray.direction.z,
                       .enabled = true};
        }
        bridge->vm->hostAimRay = hostRay;
    }

    // The step's weapon input: cycling first, then the weapon asked for directly, then at most one step played.
    if (input.weaponCycleDelta != 0) {
        queueWeaponCycle(input.weaponCycleDelta, input.quickSwitchPressed);
    } else if (input.nextWeaponPressed != input.previousWeaponPressed) {
        queueWeaponCycle(input.nextWeaponPressed ? 1 : -1, input.quickSwitchPressed);
    }
    serviceWeaponSwitch(input);
}

std::uint8_t GameplaySession::isFirstPersonAimActive() const noexcept {
    const std::shared_ptr<const LegacyMissionSnapshot> snapshot =
        bridge_ && bridge_->running ? bridge_->currentSnapshot() : nullptr;
    if (snapshot == nullptr) {
        return locomotion_.aimSteering;
    }
    const bool active = aimRequested_ && locomotion_.aimSteering == 1 && playerFreeForHostAim(*snapshot);
    return active ? 1 : 0;
}

} // namespace cx::game
