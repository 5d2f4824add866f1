#include "app/loop/input/step_input.h"

#include "app/loop/input/input_operations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace cx::platform {
namespace {

constexpr double kMouseTurnUnitsPerTurn = 72.0 / 2.0; // mouse-turn units that make a full turn value
constexpr std::uint8_t kSharedStickLayout = 2;        // the first stick serves both pairs

std::int32_t saturatingAdd(std::int32_t a, std::int32_t b) noexcept {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace

void StepInput::frame(const InputFrame& pass, InputMapper& mapper, const GameplayFrameContext& context,
                      OwnedWeaponLookup ownedWeapon) noexcept {
    // The game's controls open once the input has rested for a while after the hold-off, so that a stick or
    // key still held from a menu does not walk the player off.
    if (context.holdOff <= 0.0 && !inputEnabled_) {
        if (pass.activity) {
            idleTime_ = 0.0;
        } else {
            idleTime_ += context.frameTime;
            inputEnabled_ = idleTime_ >= kLatchIdleTime;
        }
    }

    if (context.holdOff > 0.0) {
        mapper.resetBaseline(pass.sample);
        actions_ = {};
    } else {
        actions_ = mapper.update(pass.sample);
    }

    std::optional<game::WeaponId> weapon;
    if (actions_.quickWeaponCode >= kQuickWeaponCodeBase) {
        weapon = ownedWeapon(static_cast<std::size_t>(actions_.quickWeaponCode - kQuickWeaponCodeBase));
        if (weapon == game::WeaponId{0}) {
            weapon.reset(); // id 0 is no weapon: nothing to ask the game for
        }
    }

    scaled_ = scaleLookAndMove(actions_);
    const auto& buttons = actions_.buttons;
    const bool aim = buttons[kButtonAim].held != 0;

    double turn = scaled_.turn;
    double strafe = scaled_.strafe;
    if (context.mouseTurn && !aim && buttons[kButtonTargetLock].held == 0) {
        mouseTurnTotal_ += scaled_.mouseLookX;
        if (!std::isfinite(mouseTurnTotal_)) {
            mouseTurnTotal_ = 0.0;
        }
        // The mouse turns; the keys and the stick that turned now step sideways.
        const double mappedTurn = actions_.digitalTurn == 0.0 ? scaled_.turn : 0.0;
        const bool shared = context.stickLayout == kSharedStickLayout;
        const double stickTurn = shared ? mappedTurn : std::clamp(actions_.stickLookX, -1.0, 1.0);
        const double sideways = shared ? 0.0 : mappedTurn;
        turn = std::clamp(mouseTurnTotal_ / kMouseTurnUnitsPerTurn + stickTurn, -1.0, 1.0);
        strafe =
            std::clamp(scaled_.strafe - actions_.digitalStrafe + actions_.digitalTurn + sideways, -1.0, 1.0);
    } else {
        mouseTurnTotal_ = 0.0;
    }

    game::GameplayInput& f = frame_;
    f = {};
    f.aim = aim;
    if (inputEnabled_) {
        f.forwardAxis = scaled_.forward;
        f.lateralAxis = aim ? 0.0 : turn;
        f.run = buttons[kButtonRun].held != 0;
        f.strafeAxis = aim ? scaled_.turn : strafe;
        f.aimStrafeAxis = aim ? scaled_.strafe : 0.0;
    }
    f.aimDeltaX = aim ? scaled_.stickLookX : 0.0;
    f.aimDeltaY = aim ? -scaled_.stickLookY : 0.0;
    f.nextWeaponPressed = buttons[kButtonNextWeapon].pressed != 0;
    f.previousWeaponPressed = buttons[kButtonPreviousWeapon].pressed != 0;
    f.quickSwitchPressed = buttons[kButtonQuickWeaponSwitch].pressed != 0;
    f.firePressed = buttons[kButtonFire].pressed != 0;
    f.fireHeld = buttons[kButtonFire].held != 0;
    f.rollHeld = buttons[kButtonRoll].held != 0;
    f.reloadHeld = buttons[kButtonReload].held != 0;
    f.crouchHeld = buttons[kButtonCrouch].held != 0;
    f.interactHeld = buttons[kButtonInteract].held != 0;
    f.targetLockPressed = buttons[kButtonTargetLock].pressed != 0;
    f.targetLockHeld = buttons[kButtonTargetLock].held != 0;
    f.targetLockReleased = buttons[kButtonTargetLock].released != 0;
    f.quickTurnPressed = buttons[kButtonQuickTurn].pressed != 0;
    f.weaponCycleDelta = actions_.weaponMenuSteps;
    if (weapon) {
        f.requestedWeapon = *weapon;
        f.weaponRequested = true;
    }
    // The mouse look of the frames between two steps goes to the next step whole; a shot fired while aiming
    // keeps it even when the aim is let go before the step.
    if (aim) {
        stepLook_.add(actions_);
    } else if (!aimFireLatch_) {
        stepLook_.reset();
    }
    merge();
}

void StepInput::merge() noexcept {
    const game::GameplayInput& f = frame_;
    game::GameplayInput& s = step_;
    s.forwardAxis = f.forwardAxis;
    s.lateralAxis = f.lateralAxis;
    s.run = f.run;
    s.aim = f.aim;
    s.strafeAxis = f.strafeAxis;
    s.aimDeltaX = f.aimDeltaX;
    s.aimDeltaY = f.aimDeltaY;
    s.fireHeld = f.fireHeld;
    s.targetLockHeld = f.targetLockHeld;
    s.aimStrafeAxis = f.aimStrafeAxis;
    // What happened between two steps survives until a step takes it.
    s.nextWeaponPressed = s.nextWeaponPressed || f.nextWeaponPressed;
    s.previousWeaponPressed = s.previousWeaponPressed || f.previousWeaponPressed;
    s.quickSwitchPressed = s.quickSwitchPressed || f.quickSwitchPressed;
    s.firePressed = s.firePressed || f.firePressed;
    s.rollHeld = s.rollHeld || f.rollHeld;
    s.reloadHeld = s.reloadHeld || f.reloadHeld;
    s.crouchHeld = s.crouchHeld || f.crouchHeld;
    s.interactHeld = s.interactHeld || f.interactHeld;
    s.targetLockPressed = s.targetLockPressed || f.targetLockPressed;
    s.targetLockReleased = s.targetLockReleased || f.targetLockReleased;
    s.quickTurnPressed = s.quickTurnPressed || f.quickTurnPressed;
    s.weaponCycleDelta = saturatingAdd(s.weaponCycleDelta, f.weaponCycleDelta);
    if (f.weaponRequested) {
        s.requestedWeapon = f.requestedWeapon;
        s.weaponRequested = true;
    }
    if (f.aim && f.firePressed) {
        aimFireLatch_ = true;
    }
}

game::GameplayInput StepInput::handOver(bool mouseTurn) noexcept {
    game::GameplayInput out = step_;
    if (mouseTurn) {
        // A step turns by at most one full turn value; a larger burst is spread over the next steps, of which
        // one more step's worth is kept.
        const double consumed = std::clamp(mouseTurnTotal_, -kTurnUnitsPerStep, kTurnUnitsPerStep);
        mouseTurnTotal_ = std::clamp(mouseTurnTotal_ - consumed, -kTurnUnitsPerStep, kTurnUnitsPerStep);
    }
    if (out.aim || (aimFireLatch_ && out.firePressed)) {
        const LookDelta look = clampLookDelta2(stepLook_.take());
        out.aimDeltaX += look.x;
        out.aimDeltaY -= look.y;
    }
    aimFireLatch_ = false;
    step_ = {};
    return out;
}

void StepInput::clearFrameOneShots() noexcept {
    game::GameplayInput& f = frame_;
    f.requestedWeapon = 0;
    f.weaponRequested = false;
    f.weaponCycleDelta = 0;
    f.nextWeaponPressed = false;
    f.previousWeaponPressed = false;
    f.quickSwitchPressed = false;
    f.firePressed = false;
    f.targetLockPressed = false;
    f.targetLockReleased = false;
    f.quickTurnPressed = false;
}

void StepInput::advanceLook(const LookAdvance& advance) noexcept {
    if (!frame_.aim || !advance.firstPerson) {
        clearLookDelta(frameLookDelta_);
        clearLookDelta(stepLookDelta_);
        clearLookDelta(lookOffset_);
        return;
    }
    const LookDelta base{scaled_.mouseLookX, scaled_.mouseLookY};
    const LookDelta rate{scaled_.stickLookX, scaled_.stickLookY};
    if (advance.asynchronous) {
        // The frame side is the look the shown guest frame has not seen yet; the step side what came after
        // the start of the step in flight, which becomes the frame side once that step is collected.
        accumulateLookStep(frameLookDelta_, base, rate, advance.frameTime, kLookPeriod);
        if (advance.stepStarted) {
            clearLookDelta(stepLookDelta_);
        } else {
            accumulateLookStep(stepLookDelta_, base, rate, advance.frameTime, kLookPeriod);
        }
        if (advance.stepCompleted) {
            frameLookDelta_ = stepLookDelta_;
        }
    } else if (advance.stepCompleted) {
        // The step took this frame's look; the stick keeps turning for the time already owed to the next.
        clearLookDelta(frameLookDelta_);
        accumulateLookStep(frameLookDelta_, {}, rate, advance.remainingStepTime, kLookPeriod);
    } else {
        accumulateLookStep(frameLookDelta_, base, rate, advance.frameTime, kLookPeriod);
    }
    lookOffset_ = clampLookDelta(frameLookDelta_);
}

void StepInput::resetAccumulation() noexcept {
    actions_ = {};
    scaled_ = {};
    frame_ = {};
    step_ = {};
    aimFireLatch_ = false;
    mouseTurnTotal_ = 0.0;
    stepLook_.reset();
    clearLookDelta(frameLookDelta_);
    clearLookDelta(stepLookDelta_);
    clearLookDelta(lookOffset_);
}

void StepInput::clearLatch() noexcept {
    inputEnabled_ = false;
    idleTime_ = 0.0;
}

} // namespace cx::platform
