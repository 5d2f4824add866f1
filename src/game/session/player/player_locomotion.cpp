// The native player body's tick: its action state machine, turning and looking, root-motion movement through
// the resolver, and the camera it carries.

#include "game/session/player/player_locomotion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace cx::game {
namespace {

// Below this an axis, a turn or a move counts as none.
constexpr double kDeadZone = 1e-4;
// The most the turn axis turns the body in one tick (about 6.3 degrees).
constexpr double kTurnPerTick = 72.0;
// Headings count 4096 units to the full circle, so this is 180 degrees.
constexpr std::int32_t kHalfTurn = 2048;
constexpr std::int32_t kQuarterTurn = 1024;
// About 88 degrees, just short of the vertical at 1024, so the cosine of the pitch stays positive
// and the aim target stays ahead of the eye.
constexpr double kPitchLimit = 1000.0;
// A roll lasts at least this many ticks, and moves this far per tick when the stance has no roll track.
constexpr std::int64_t kMinimumRollTicks = 10;
constexpr std::int64_t kMaxTicks = std::numeric_limits<std::uint32_t>::max();
constexpr double kDefaultRollSpeed = 18.0;
constexpr std::int32_t kProjectionDistance = 320;
// Per-tick smoothing of the follow camera: 1 - 0.72^3 for the eye, 1 - 0.64^3 for the target (the per-frame
// factors of a 60 Hz follow taken over one 20 Hz tick).
constexpr double kEyeSmoothing = 0.626752;
constexpr double kTargetSmoothing = 0.737856;

double radians(double headingUnits) noexcept {
    return headingUnits * 2.0 * std::numbers::pi / 4096.0;
}

// An input axis within -1..1; a value that is not a number counts as at rest.
double axis(double value) noexcept {
    // The test comes first because std::clamp does not handle a value that is not a number.
    return std::isnan(value) ? 0.0 : std::clamp(value, -1.0, 1.0);
}

// A look delta in heading units, bounded so that any sum with a heading stays exact.
double lookDelta(double value) noexcept {
    return std::isnan(value) ? 0.0 : std::clamp(value, -1e9, 1e9);
}

bool active(double value) noexcept {
    return std::abs(value) > kDeadZone;
}

// The sample's z displacement: how far the clip moves the body forward in that frame.
double forwardSample(const RootMotionTrack& track, std::uint64_t counter) noexcept {
    // The counter wraps over the track, so a clip repeats for as long as it is needed. The empty
    // test also guards the modulo against a zero size.
    return track.empty() ? 0.0 : static_cast<double>(track[counter % track.size()][2]);
}

} // namespace

PlayerLocomotion::PlayerLocomotion(const FollowCameraParameters& follow, const AimCameraParameters& aim)
    : followCamera(follow), aimCamera(aim) {
    // Gives the camera an eye and a target before the first step; it reads both parameter sets, so
    // they must be initialised first.
    updateCamera();
}

// Asks the resolver for the full move, then for its x part alone, then for its z part alone, each
// from the same starting point. A direction of (0.6, 0.8) at speed 10 tries (+6, +8), then (+6,
// 0), then (0, +8). The result is false only when every try made was refused.
bool PlayerLocomotion::moveWithSliding(double dx, double dz, double speed, PlayerMovementResolver& resolver) {
    const double a = dx * speed;
    const double b = dz * speed;
    const double fromX = x;
    const double fromZ = z;
    if (resolver.tryMove(*this, fromX + a, fromZ + b)) {
        return true;
    }
    // A move along one axis has nothing to slide along.
    if (!active(a) || !active(b)) {
        return false;
    }
    return resolver.tryMove(*this, fromX + a, fromZ) || resolver.tryMove(*this, fromX, fromZ + b);
}

void PlayerLocomotion::updateActionState(const GameplayInput& input) {
    // The timer is counted down before a new action is chosen, so an action that ends here can be
    // followed by another in the same step. An action started with 10 ticks covers the step that
    // starts it and the nine after it.
    if (actionTimer != 0 && --actionTimer == 0) {
        if (actionState == WeaponChange) {
            // The request stays set while the change runs and is dropped here; otherwise the same
            // change would start again.
            weaponChangeRequest = NoChange;
        }
        actionState = NoAction;
        actionTickCounter = 0;
    }
    // Relies on the numeric order of ActionState: a state from Roll to Interact runs until its
    // timer ends, while one outside that range can be replaced by new input.
    if (actionState >= Roll && actionState <= Interact) {
        return;
    }
    // Every action lasts at least one tick, so that its timer always ends it.
    const auto start = [this](ActionState state, std::int64_t ticks) {
        actionState = state;
        actionTimer = static_cast<std::uint32_t>(std::clamp<std::int64_t>(ticks, 1, kMaxTicks));
        actionTickCounter = 0;
    };
    // At most one action starts per step, and the order of the branches is their priority: roll
    // and fire held together give a roll. A weapon change comes last and waits, still requested,
    // until nothing above it is asked for.
    if (input.rollHeld) {
        // Sides are 0 forward, 1 left and 2 right. The strafe must be strictly larger, so an even
        // diagonal rolls forward.
        if (std::abs(input.strafeAxis) > std::abs(input.forwardAxis)) {
            rollSide = input.strafeAxis < 0.0 ? 1 : 2;
        } else {
            rollSide = 0;
        }
        const std::size_t trackTicks = std::min<std::size_t>(rollTable().size(), kMaxTicks);
        // A track of 7 samples still gives a roll of 10 ticks, while one of 24 gives 24.
        start(Roll, std::max(kMinimumRollTicks, static_cast<std::int64_t>(trackTicks)));
    } else if (input.quickTurnPressed) {
        // The whole turn happens at once; the duration only sets how long the action state lasts.
        heading = wrapHeading(std::int64_t{heading} + kHalfTurn);
        start(QuickTurn, quickTurnDuration);
    } else if (input.crouchHeld) {
        // The stance flips when the transition starts, not when it ends, so code that tests
        // crouched already sees the new stance during the animation.
        crouched = crouched != 0 ? 0 : 1;
        if (crouched != 0) {
            start(CrouchingDown, crouchingDownDuration);
        } else {
            start(StandingUp, standingUpDuration);
        }
    } else if (input.reloadHeld) {
        start(Reload, reloadDuration);
    } else if (input.interactHeld) {
        start(Interact, interactDuration);
    } else if (input.firePressed || input.fireHeld) {
        start(Fire, fireDuration);
    } else if (weaponChangeRequest != NoChange) {
        start(WeaponChange, weaponChangeDuration);
    }
}

const RootMotionTrack& PlayerLocomotion::rollTable() const noexcept {
    // The explicit reference return matters: a deduced type would copy the track, and rollTable
    // would return a reference to a dead temporary. The fallback may itself be empty, so the
    // caller must check.
    const auto orRoll = [this](const RootMotionTrack& track) -> const RootMotionTrack& {
        return track.empty() ? rootMotion.roll : track;
    };
    if (crouched != 0) {
        switch (rollVariant) {
        case 1:
            return orRoll(rootMotion.crouchedRollVariant1);
        case 2:
            return orRoll(rootMotion.crouchedRollVariant2);
        default:
            return orRoll(rootMotion.crouchedRoll);
        }
    }
    return rollVariant == 2 ? orRoll(rootMotion.rollVariant2) : rootMotion.roll;
}

// The first match wins: action, then stance, then movement, then turning. Actions without a case
// here, such as Reload and Fire, leave the body showing its stance or movement. step() compares
// the result before and after to decide whether the clip counters restart.
int PlayerLocomotion::animationState() const noexcept {
    switch (actionState) {
    case Roll:
        return crouched != 0 ? CrouchedRolling : Rolling;
    case CrouchingDown:
        return CrouchingDownAnimation;
    case StandingUp:
        return StandingUpAnimation;
    case QuickTurn:
        return QuickTurning;
    case Interact:
        return Interacting;
    default:
        break;
    }
    if (crouched != 0) {
        return movementMode == CrouchedWalk ? CrouchedWalking : Crouched;
    }
    switch (movementMode) {
    case Walk:
        return Walking;
    case Run:
        return Running;
    case Sidestep:
        return strafeInput < 0.0 ? SidestepLeftAnimation : SidestepRightAnimation;
    case CrouchedWalk:
        return CrouchedWalking;
    default:
        break;
    }
    if (turnRate < -kDeadZone) {
        return TurningLeft;
    }
    return turnRate > kDeadZone ? TurningRight : Standing;
}

// Turns the shown body, and with it the follow camera, toward a sideways roll while heading stays
// unchanged. The quarter turns match the directions used in step(): at heading 0, side 2 faces and
// moves along +x.
std::int32_t PlayerLocomotion::displayHeading() const noexcept {
    if (actionState == Roll && rollSide == 1) {
        return wrapHeading(std::int64_t{heading} - kQuarterTurn);
    }
    if (actionState == Roll && rollSide == 2) {
        return wrapHeading(std::int64_t{heading} + kQuarterTurn);
    }
    return heading;
}

void PlayerLocomotion::updateCamera() noexcept {
    double eye[3];
    double target[3];
    const double h = radians(displayHeading());
    if (aimSteering != 0) {
        const double a = radians(aimHeading);
        const double p = radians(aimPitch);
        eye[0] = x + aimCamera.eyeForwardOffset * std::sin(a);
        // Heights are subtracted because y grows downward, so a positive pitch looks down.
        eye[1] = y - aimCamera.eyeHeight;
        eye[2] = z + aimCamera.eyeForwardOffset * std::cos(a);
        target[0] = eye[0] + aimCamera.targetRange * std::sin(a) * std::cos(p);
        target[1] = eye[1] + aimCamera.targetRange * std::sin(p);
        target[2] = eye[2] + aimCamera.targetRange * std::cos(a) * std::cos(p);
    } else {
        eye[0] = x - followCamera.distance * std::sin(h);
        eye[1] = y - followCamera.eyeHeight;
        eye[2] = z - followCamera.distance * std::cos(h);
        target[0] = x + followCamera.targetDistance * std::sin(h);
        target[1] = y - followCamera.targetHeight;
        target[2] = z + followCamera.targetDistance * std::cos(h);
    }

    // These cases place the camera directly instead of easing it. Comparing with the last aim flag
    // makes leaving aim snap as well as entering it, so the camera never glides between the two
    // views.
    const bool snap = cameraInitialised == 0 || aimSteering != cameraLastAim || aimSteering != 0 ||
                      actionState == Roll || actionState == QuickTurn || active(turnRate);
    if (snap) {
        cameraEyeX = eye[0];
        cameraEyeY = eye[1];
        cameraEyeZ = eye[2];
        cameraTargetX = target[0];
        cameraTargetY = target[1];
        cameraTargetZ = target[2];
        cameraInitialised = 1;
    } else {
        // An eye 100 units from its goal covers about 63 in one tick and has about 14 left after
        // two.
        const double candidateX = cameraEyeX + (eye[0] - cameraEyeX) * kEyeSmoothing;
        const double candidateZ = cameraEyeZ + (eye[2] - cameraEyeZ) * kEyeSmoothing;
        // A lagging eye may trail behind the player, never swing past it.
        const bool behind = (candidateX - x) * std::sin(h) + (candidateZ - z) * std::cos(h) < 0.0;
        cameraEyeX = behind ? candidateX : eye[0];
        cameraEyeZ = behind ? candidateZ : eye[2];
        cameraEyeY += (eye[1] - cameraEyeY) * kEyeSmoothing;
        cameraTargetX += (target[0] - cameraTargetX) * kTargetSmoothing;
        cameraTargetY += (target[1] - cameraTargetY) * kTargetSmoothing;
        cameraTargetZ += (target[2] - cameraTargetZ) * kTargetSmoothing;
    }
    cameraProjectionDistance = kProjectionDistance;
    cameraLastAim = aimSteering;
}

// Runs one tick in a fixed order: weapon request, action state, headings, movement, roll, aim
// state, camera. Later parts read what earlier ones wrote, and until it is rewritten near the end
// aimSteering still tells whether the previous step was aiming.
void PlayerLocomotion::step(const GameplayInput& input, PlayerMovementResolver& resolver) {
    const int before = animationState();

    // An explicit weapon beats the cycle delta, which beats the quick switch and the buttons. Only
    // the sign of the delta is used here, and next and previous pressed together cancel out.
    // Without input, an earlier request stays pending.
    if (input.weaponRequested) {
        weaponChangeRequest = ExplicitWeapon;
    } else if (input.weaponCycleDelta != 0) {
        weaponChangeRequest = input.weaponCycleDelta > 0 ? NextWeapon : PreviousWeapon;
    } else if (input.quickSwitchPressed) {
        weaponChangeRequest = NextWeapon;
    } else if (input.nextWeaponPressed != input.previousWeaponPressed) {
        weaponChangeRequest = input.nextWeaponPressed ? NextWeapon : PreviousWeapon;
    }
    // The id fills the low eight bits and 0x100 marks it as asked for: id 5 gives 0x105 with a
    // request and 0x005 without.
    requestedWeaponCode =
        static_cast<std::uint16_t>(input.requestedWeapon | (input.weaponRequested ? 0x100u : 0u));
    updateActionState(input);

    const bool busy = actionState == Roll || (actionState >= CrouchingDown && actionState <= Interact);
    const bool steerByAim =
        input.aim && actionState != Roll && actionState != QuickTurn && actionState != Interact;
    // Runs on the first aiming step only, so the view starts where the body faces.
    if (steerByAim && aimSteering == 0) {
        aimHeading = heading;
    }
    // In aim, looking turns aimHeading alone; the body's heading takes it over when aim ends.
    std::int32_t& steered = steerByAim ? aimHeading : heading;

    // Turning with the turn axis; in aim the axis belongs to the strafe.
    const double turn = steerByAim ? 0.0 : axis(input.lateralAxis);
    const double lookX = lookDelta(input.aimDeltaX);
    if (!busy && !steerByAim) {
        // This rate only drives the turning animation and the camera snap; the look delta itself
        // is added to the heading below. A delta of 36 units reads as a rate of 0.5.
        turnRate = active(turn) ? turn : axis(lookX / kTurnPerTick);
        if (active(turn)) {
            heading = wrapHeading(std::int64_t{heading} + std::lround(kTurnPerTick * turn));
        }
    } else {
        turnRate = 0.0;
    }
    // Looking: a roll, a quick turn or an interaction hold the view.
    const bool canLook = !busy || actionState == CrouchingDown || actionState == StandingUp;
    if (canLook && active(lookX)) {
        steered = wrapHeading(std::int64_t{steered} + std::llround(lookX));
    }
    if (aimSteering != 0 && !steerByAim) {
        heading = aimHeading;
    }

    // Clearing both inputs makes the mode Idle below, so no walking is done during a busy action
    // or aim.
    if (busy || steerByAim) {
        forwardInput = 0.0;
        strafeInput = 0.0;
    } else {
        forwardInput = axis(input.forwardAxis);
        strafeInput = axis(input.strafeAxis);
    }

    const auto resetCounters = [this] {
        movementCycleCounter = 0;
        subTickCounter = 0;
    };
    // Only a real change restarts the counters; resetting on every call would hold the clip at its
    // first sample.
    const auto setMode = [this, &resetCounters](MovementMode mode) {
        if (movementMode != mode) {
            movementMode = mode;
            resetCounters();
        }
    };
    if (!active(forwardInput) && !active(strafeInput)) {
        setMode(Idle);
    } else if (crouched != 0) {
        setMode(CrouchedWalk);
    } else if (!active(strafeInput) || active(forwardInput)) {
        // Running needs forward input, so backing away with run held is a walk. A strafe mixed
        // with forward or backward input also lands here; Sidestep is for strafe alone.
        setMode(input.run && forwardInput > 0.0 && !input.aim ? Run : Walk);
    } else {
        setMode(Sidestep);
    }

    if (movementMode != Idle) {
        double speed = 0.0;
        switch (movementMode) {
        case Run:
            speed = forwardSample(rootMotion.run, movementCycleCounter);
            break;
        case CrouchedWalk:
            speed = forwardSample(rootMotion.crouchedWalk.empty() ? rootMotion.walk : rootMotion.crouchedWalk,
                                  movementCycleCounter);
            break;
        case Sidestep: {
            const RootMotionTrack& track = strafeInput < 0.0 ? rootMotion.sidestepLeft : rootMotion.sidestepRight;
            if (!track.empty()) {
                const auto& sample = track[movementCycleCounter % track.size()];
                // A sidestep clip moves along x, so its speed is the length of the x and z
                // displacement; the sign comes from strafeInput.
                speed = std::hypot(static_cast<double>(sample[0]), static_cast<double>(sample[2]));
            }
            break;
        }
        default:
            speed = forwardSample(rootMotion.walk, movementCycleCounter);
            break;
        }
        const double a = radians(steered);
        // Forward is (sin, cos) and right is (cos, -sin): at heading 0, forward input moves along
        // +z and strafe along +x.
        double dx = std::cos(a) * strafeInput + std::sin(a) * forwardInput;
        double dz = -std::sin(a) * strafeInput + std::cos(a) * forwardInput;
        // A diagonal stick moves no faster than a straight one.
        const double length = std::hypot(dx, dz);
        // Only lengths above 1 are scaled: (1, 1) becomes about (0.71, 0.71), while a half-pushed
        // stick keeps its half speed.
        if (length > 1.0) {
            dx /= length;
            dz /= length;
        }
        // A fully blocked body goes Idle, so it does not walk on the spot against a wall.
        if (!moveWithSliding(dx, dz, speed, resolver)) {
            setMode(Idle);
        }
    }

    if (actionState == Roll) {
        const double h = radians(heading);
        double dx = std::sin(h);
        double dz = std::cos(h);
        // The roll follows the heading and the side chosen at its start; stick input no longer
        // steers it.
        if (rollSide == 1) {
            dx = -std::cos(h);
            dz = std::sin(h);
        } else if (rollSide == 2) {
            dx = std::cos(h);
            dz = -std::sin(h);
        }
        const RootMotionTrack& track = rollTable();
        const double speed = track.empty() ? kDefaultRollSpeed : forwardSample(track, actionTickCounter);
        // The result is ignored: a blocked roll stays in place until its timer ends.
        moveWithSliding(dx, dz, speed, resolver);
        movementMode = Idle;
        resetCounters();
    }

    aimSteering = steerByAim ? 1 : 0;
    if (steerByAim) {
        aimPitch = std::clamp(aimPitch + lookDelta(input.aimDeltaY), -kPitchLimit, kPitchLimit);
    } else {
        // Outside aim the aim view follows the body and is level, so the next aim starts from
        // there.
        aimHeading = heading;
        aimPitch = 0.0;
    }

    // Catches changes that keep the same mode, such as a sidestep going from left to right.
    if (animationState() != before) {
        resetCounters();
    }
    cameraAnimationState = before;
    // Must come last, as it reads the final position, headings, turn rate and aim flag.
    updateCamera();
}

} // namespace cx::game
