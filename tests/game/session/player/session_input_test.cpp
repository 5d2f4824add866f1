/*
 * Checks how one step's player input becomes pad state, a throw latch and an aim ray, first
 * through free functions and then through applyInputToGuest on a session with a bridge. The throw
 * and aim hand-over tables keep one rig for all their rows, so the latch, the active aim and the
 * recorded routine calls carry over and the order of rows matters. Within such a row the body is
 * set and the snapshot published before the input is applied, because the result depends on both.
 * InputRig supplies the aim routine's call history and direct access to the body.
 */
#include "game/bindings/pad_buttons.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/session/gameplay_session.h"
#include "game/session/player/session_input.h"
#include "support/machine/routine_stubs.h"
#include "support/session/guest_step_rig.h"
#include "support/session/session_test_access.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

namespace cx::game {
namespace {

using Axes = std::array<std::uint8_t, 4>;
using Access = GameplaySessionTestAccess;

// The first byte follows lateralAxis and the second forwardAxis, with 128 at rest. The last two
// stay at rest in every case here, even when the input carries aim deltas.
constexpr Axes kCentred{128, 128, 128, 128};
const LegacyNativeMissionBridgeProfile kSessionInputProfile;

// Forward lowers its byte: a walk moves it by 70 (128 - 70 = 58, backwards 198) and a run by 127
// (128 - 127 = 1), while turning uses the full 127 without a run. The last row shows the rounding:
// 128 + 63.5 = 191.5 gives 192 and 128 - 63.5 = 64.5 gives 65, so halves go up after the centre is
// added. A quick turn pulls the stick fully back to 255 even with forward held, and aim suppresses
// both the quick turn and the target lock.
TEST(GuestPadFromInput, EachInputSetsItsButtonsAndStickBytes) {
    const struct {
        const char* what;
        GameplayInput input;
        // Passed beside the input because it is state from earlier steps; when set it holds Square
        // down with no fire input at all.
        bool throwHoldEngaged;
        std::uint16_t buttons;
        Axes axes;
    } kCases[] = {
        {"nothing", {}, false, 0x0000, kCentred},
        {"forward at a walk", {.forwardAxis = 1.0}, false, 0x0000, {128, 58, 128, 128}},
        {"forward at a run", {.forwardAxis = 1.0, .run = true}, false, 0x0000, {128, 1, 128, 128}},
        {"back and turning left", {.forwardAxis = -1.0, .lateralAxis = -1.0}, false, 0x0000, {1, 198, 128, 128}},
        {"aim rests the stick and strafes by the aim strafe",
         {.forwardAxis = 1.0, .lateralAxis = 1.0, .aim = true, .strafeAxis = 1.0, .aimStrafeAxis = 0.0},
         false,
         kPadL1,
         kCentred},
        {"aim strafing left", {.aim = true, .strafeAxis = 1.0, .aimStrafeAxis = -0.5}, false, kPadL1 | kPadL2,
         kCentred},
        {"strafing left and right", {.strafeAxis = -0.25}, false, kPadL2, kCentred},
        {"strafing right", {.strafeAxis = 0.25, .aimStrafeAxis = -1.0}, false, kPadR2, kCentred},
        {"target lock held", {.targetLockHeld = true}, false, kPadR1, kCentred},
        {"target lock pressed", {.targetLockPressed = true}, false, kPadR1, kCentred},
        {"target lock while aiming", {.aim = true, .targetLockPressed = true, .targetLockHeld = true}, false,
         kPadL1, kCentred},
        {"quick turn", {.forwardAxis = 1.0, .quickTurnPressed = true}, false, kPadCircle, {128, 255, 128, 128}},
        {"quick turn while aiming", {.aim = true, .quickTurnPressed = true}, false, kPadL1, kCentred},
        {"roll", {.aim = true, .rollHeld = true}, false, kPadL1 | kPadCircle, kCentred},
        {"fire pressed", {.firePressed = true}, false, kPadSquare, kCentred},
        {"fire held", {.fireHeld = true}, false, kPadSquare, kCentred},
        {"a throw under way", {}, true, kPadSquare, kCentred},
        {"crouch", {.crouchHeld = true}, false, kPadCross, kCentred},
        {"interact", {.interactHeld = true}, false, kPadTriangle, kCentred},
        {"reload", {.reloadHeld = true}, false, kPadTriangle, kCentred},
        {"everything at once, never a direction, Start or Select",
         {.forwardAxis = 0.5,
          .lateralAxis = 0.5,
          .run = true,
          .nextWeaponPressed = true,
          .previousWeaponPressed = true,
          .quickSwitchPressed = true,
          .strafeAxis = 1.0,
          .aimDeltaX = 9.0,
          .aimDeltaY = 9.0,
          .firePressed = true,
          .fireHeld = true,
          .rollHeld = true,
          .reloadHeld = true,
          .crouchHeld = true,
          .interactHeld = true,
          .targetLockPressed = true,
          .targetLockHeld = true,
          .targetLockReleased = true,
          .weaponCycleDelta = 3,
          .requestedWeapon = 5,
          .weaponRequested = true},
         true,
         kPadR2 | kPadR1 | kPadTriangle | kPadCircle | kPadCross | kPadSquare,
         {192, 65, 128, 128}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const GuestPadState pad = guestPadFromInput(c.input, c.throwHoldEngaged);
        // The whole button word is compared, so a row also fails on a button it does not list.
        EXPECT_EQ(pad.buttons, c.buttons);
        EXPECT_EQ(pad.axes, c.axes);
    }
}

// A null snapshot says nothing about whether a throw runs, so it must not be read as a throw that
// has ended: an engaged latch survives it unchanged.
TEST(NextThrowHoldLatch, WithoutASnapshotAPressLatchesButNothingEngagesOrEnds) {
    ThrowHoldLatch latch = nextThrowHoldLatch({}, kGasGrenade, nullptr, true);
    EXPECT_EQ(latch, (ThrowHoldLatch{.latched = true, .engaged = false}));
    // Set by hand, since without a snapshot the function does not engage the latch itself.
    latch.engaged = true;
    EXPECT_EQ(nextThrowHoldLatch(latch, kGrenade, nullptr, true), latch); // a second press changes nothing
    EXPECT_EQ(nextThrowHoldLatch({}, kGrenade, nullptr, false), ThrowHoldLatch{});
}

// The direction is target minus eye, scaled to length 1: the first row gives (0, -3, 4) / 5 = (0,
// -0.6, 0.8). A distance of exactly 1e-6 still counts as no direction, and so does one that is not
// finite; without that fallback the division would yield NaN components.
TEST(AimRayFromCamera, PointsFromTheEyeToTheTargetOrAlongZWhenThereIsNoDirection) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        GameplayCameraPose pose;
        WorldPoint direction;
    } kCases[] = {
        {"a 3-4-5 view", {.eyeX = 10, .eyeY = -20, .eyeZ = 30, .targetX = 10, .targetY = -23, .targetZ = 34},
         {0.0, -0.6, 0.8}},
        {"eye on target", {.eyeX = 5, .eyeY = 5, .eyeZ = 5, .targetX = 5, .targetY = 5, .targetZ = 5}, {0, 0, 1}},
        {"exactly 1e-6 apart", {.targetX = 1e-6}, {0, 0, 1}},
        {"just beyond 1e-6", {.targetX = -2e-6}, {-1, 0, 0}},
        {"an infinite target", {.targetX = kInfinity}, {0, 0, 1}},
        {"a NaN eye", {.eyeY = std::nan("")}, {0, 0, 1}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const GameplayAimRay ray = aimRayFromCamera(c.pose);
        EXPECT_NEAR(ray.direction.x, c.direction.x, 1e-12);
        EXPECT_NEAR(ray.direction.y, c.direction.y, 1e-12);
        EXPECT_NEAR(ray.direction.z, c.direction.z, 1e-12);
    }
    // Row 0 is reused for the origin, so it has to keep its place in the table. The eye comes back
    // with its y unchanged; the turn to y pointing up happens later, when the ray is given to the
    // guest.
    const GameplayAimRay ray = aimRayFromCamera(kCases[0].pose);
    EXPECT_EQ(ray.origin, (WorldPoint{10, -20, 30}));
}

// The guest step rig (the synthetic mission on its real bridge, one guest frame run, the first-person aim
// routine stubbed), read as the input tests need it.
struct InputRig : GuestStepRig {
    // The on flags of the aim routine's calls so far.
    std::vector<std::uint32_t> aimCalls() const {
        std::vector<std::uint32_t> flags;
        // Calls are not filtered by routine, so stubbing a second one in the rig would mix its
        // first argument into this history.
        for (const test::RoutineCall& call : stubs->calls()) {
            flags.push_back(call.arguments[0]);
        }
        return flags;
    }

    PlayerLocomotion& body() { return Access::locomotion(session); }
};

constexpr GameplayInput kAim{.aim = true};

// Two steps on one rig separate what is replaced from what accumulates: padButtons and padAxes
// hold the latest step alone, while extraButtons gathers presses until the guest takes them.
TEST(ApplyInputToGuest, WritesThePadIntoTheBridgeAndKeepsTheStepsAimRequest) {
    InputRig rig;
    ASSERT_TRUE(rig.bridge.running) << rig.bridge.faultDetail;
    rig.bridge.extraButtons = kPadStart; // not yet consumed by the guest

    // The aim strafe is given without aim on purpose: it must neither press R2 nor be kept for the
    // step.
    rig.session.applyInputToGuest({.forwardAxis = 1.0, .firePressed = true, .targetLockHeld = true,
                                   .aimStrafeAxis = 0.75});
    EXPECT_EQ(rig.bridge.padButtons, kPadR1 | kPadSquare);
    EXPECT_EQ(rig.bridge.extraButtons, kPadStart | kPadR1 | kPadSquare);
    EXPECT_EQ(rig.bridge.padAxes, (Axes{128, 58, 128, 128}));
    EXPECT_FALSE(rig.session.aimRequested());
    EXPECT_TRUE(rig.session.targetLockOutsideAim());
    EXPECT_EQ(rig.session.aimStrafe(), 0.0);

    // The same lock and strafe now come with aim, which reverses both results: the lock no longer
    // sets R1, and the positive strafe sets R2 and is kept as 0.75.
    rig.session.applyInputToGuest(
        {.aim = true, .crouchHeld = true, .targetLockHeld = true, .aimStrafeAxis = 0.75});
    EXPECT_EQ(rig.bridge.padButtons, kPadL1 | kPadR2 | kPadCross);
    // R1 and Square come from the first step and are absent from padButtons by now; plain
    // assignment instead of OR would lose them and the pending Start.
    EXPECT_EQ(rig.bridge.extraButtons, kPadStart | kPadR1 | kPadSquare | kPadL1 | kPadR2 | kPadCross);
    EXPECT_EQ(rig.bridge.padAxes, kCentred);
    EXPECT_TRUE(rig.session.aimRequested());
    EXPECT_FALSE(rig.session.targetLockOutsideAim());
    EXPECT_EQ(rig.session.aimStrafe(), 0.75);
    // Without aim steering in the body the host does not take the aim over.
    EXPECT_TRUE(rig.aimCalls().empty());
    EXPECT_FALSE(rig.session.hostAimActive());
    EXPECT_FALSE(rig.bridge.vm->hostAimRay.enabled);
}

// Calls applyInputToGuest for the release without the movement update that would normally run
// first and restore a heading, so the clearing seen here is its own work.
TEST(ApplyInputToGuest, ReleasedAimClearsWhatTheFirstPersonMovementCarriesOver) {
    InputRig rig;
    rig.bridge.playerControlReady = true;
    rig.body().heading = 700;
    // Engaging saves the body heading, so the 700 set above is what the later checks look for; a
    // nonzero value tells a kept heading from a cleared one.
    rig.session.updateFirstPersonMovement(kAim);
    ASSERT_TRUE(rig.session.hostAimEngaged());
    rig.session.applyInputToGuest(kAim); // held aim keeps them
    EXPECT_TRUE(rig.session.hostAimEngaged());
    EXPECT_EQ(rig.session.savedBodyHeading(), 700);

    rig.session.applyInputToGuest({});
    EXPECT_FALSE(rig.session.hostAimEngaged());
    EXPECT_EQ(rig.session.savedBodyHeading(), 0);
    EXPECT_EQ(rig.session.restoredHeading(), std::nullopt);
}

// The latch has two stages: a press with a grenade in hand latches it, and a running throw seen in
// the snapshot engages it. Square is held by the engaged stage, not by the latched one, which is
// why the second row shows a latch but no Square. Once engaged, the first snapshot without a
// running throw clears both.
TEST(ApplyInputToGuest, GrenadePressKeepsSquareUntilTheThrowHasRisenAndFallen) {
    InputRig rig;
    rig.body().inventory.currentWeapon = kGrenade;
    const auto throwActive = [](bool active, bool blocked = false) {
        // Captures by value, because the returned edit runs after the parameters of the outer
        // lambda are gone.
        return [active, blocked](LegacyMissionSnapshot& s) {
            s.throwActive = active;
            s.throwBlocked = blocked;
        };
    };
    // Each row starts from the latch the previous one left. The gas grenade row shows a press and
    // a running throw passing both stages in a single call. In the last row Square is still set
    // although nothing latches, because the press itself sets it.
    const struct {
        const char* what;
        WeaponId weapon;
        bool throwActive;
        bool throwBlocked;
        bool firePressed;
        ThrowHoldLatch latch;
        bool square;
    } kSteps[] = {
        {"the press latches", kGrenade, false, false, true, {true, false}, true},
        {"waiting for the throw", kGrenade, false, false, false, {true, false}, false},
        {"the throw starts", kGrenade, true, false, false, {true, true}, true},
        {"the throw runs", kGrenade, true, false, false, {true, true}, true},
        {"a press while it runs changes nothing", kGrenade, true, false, true, {true, true}, true},
        {"the throw has ended", kGrenade, false, false, false, {false, false}, false},
        {"the gas grenade latches as well", kGasGrenade, true, false, true, {true, true}, true},
        {"another weapon drops it at once", 18, true, false, false, {false, false}, false},
        {"back to the grenade, pressed", kGrenade, true, false, true, {true, true}, true},
        {"the guest blocks throws", kGrenade, true, true, false, {false, false}, false},
        {"a press while blocked does not latch", kGrenade, false, true, true, {false, false}, true},
    };
    for (const auto& s : kSteps) {
        SCOPED_TRACE(s.what);
        rig.body().inventory.currentWeapon = s.weapon;
        rig.publish(throwActive(s.throwActive, s.throwBlocked));
        rig.session.applyInputToGuest({.firePressed = s.firePressed});
        EXPECT_EQ((ThrowHoldLatch{rig.session.throwHoldLatched(), rig.session.throwHoldEngaged()}), s.latch);
        // Looks at the Square bit alone, since the other buttons have no part in the latch.
        EXPECT_EQ((rig.bridge.padButtons & kPadSquare) != 0, s.square);
    }
}

// The aim is wanted when it is requested, the body steers by aim, the player is in play with
// neither busy flag set, and any restriction is overridden. The routine is called on a change of
// that result, not on a change of its inputs: going from the first busy flag to the second adds no
// call, as the aim is already off.
TEST(ApplyInputToGuest, HandsTheAimOverOnlyWhenItsWantedStateChanges) {
    InputRig rig;
    const auto flags = [](bool busyA, bool busyB, bool restricted, bool override, bool inPlay) {
        return [=](LegacyMissionSnapshot& s) {
            s.playerBusyA = busyA;
            s.playerBusyB = busyB;
            s.restricted = restricted;
            s.restrictedOverride = override;
            s.inPlay = inPlay;
        };
    };
    const auto clear = flags(false, false, false, false, true);
    const struct {
        const char* what;
        bool aim;
        std::uint8_t aimSteering;
        std::function<void(LegacyMissionSnapshot&)> edit;
        // The full history up to and including the row, not the row's own calls, so a repeated
        // list means that the step called nothing.
        std::vector<std::uint32_t> calls;
        bool active;
    } kSteps[] = {
        {"aim without aim steering", true, 0, clear, {}, false},
        {"aim with aim steering", true, 1, clear, {1}, true},
        {"still wanted", true, 1, clear, {1}, true},
        {"first busy flag", true, 1, flags(true, false, false, false, true), {1, 0}, false},
        {"second busy flag", true, 1, flags(false, true, false, false, true), {1, 0}, false},
        {"restricted but overridden", true, 1, flags(false, false, true, true, true), {1, 0, 1}, true},
        {"restricted", true, 1, flags(false, false, true, false, true), {1, 0, 1, 0}, false},
        {"back in play and free", true, 1, clear, {1, 0, 1, 0, 1}, true},
        {"not in play", true, 1, flags(false, false, false, false, false), {1, 0, 1, 0, 1, 0}, false},
        {"released", false, 1, clear, {1, 0, 1, 0, 1, 0}, false},
    };
    for (const auto& s : kSteps) {
        SCOPED_TRACE(s.what);
        rig.body().aimSteering = s.aimSteering;
        rig.publish(s.edit);
        rig.session.applyInputToGuest({.aim = s.aim});
        EXPECT_EQ(rig.aimCalls(), s.calls);
        EXPECT_EQ(rig.session.hostAimActive(), s.active);
        // The ray must switch together with the aim, otherwise the guest would go on using a host
        // ray after the aim was handed back.
        EXPECT_EQ(rig.bridge.vm->hostAimRay.enabled, s.active);
        EXPECT_FALSE(rig.session.faulted());
    }
    EXPECT_TRUE(rig.bridge.running) << rig.bridge.faultDetail;
}

// From eye to target is (0, -300, 400), of length 500, so the direction is (0, -0.6, 0.8) with y
// down. The guest wants y up, so both the origin's and the direction's y change sign: -50 becomes
// 50 and -0.6 becomes 0.6.
TEST(ApplyInputToGuest, TheAimRayFollowsTheHostCameraWithYPointingUp) {
    InputRig rig;
    PlayerLocomotion& body = rig.body();
    body.aimSteering = 1;
    body.x = 1024;
    body.y = 0;
    body.z = 0;
    // The eye above the body, looking up and ahead (y grows downwards): no wall near either.
    body.cameraEyeX = 1024;
    body.cameraEyeY = -50;
    body.cameraEyeZ = 0;
    body.cameraTargetX = 1024;
    body.cameraTargetY = -350;
    body.cameraTargetZ = 400;
    rig.session.applyInputToGuest(kAim);
    ASSERT_TRUE(rig.session.hostAimActive());
    // Confirms that the camera kept the eye where the body put it; if a wall had moved it, the ray
    // figures below would not hold.
    const GameplayCameraPose pose = rig.session.cameraPose();
    EXPECT_EQ((std::array{pose.eyeX, pose.eyeY, pose.eyeZ}), (std::array{1024.0, -50.0, 0.0}));

    const LegacyHostAimRay& ray = rig.bridge.vm->hostAimRay;
    EXPECT_TRUE(ray.enabled);
    EXPECT_EQ((std::array{ray.originX, ray.originY, ray.originZ}), (std::array{1024.0, 50.0, 0.0}));
    EXPECT_NEAR(ray.directionX, 0.0, 1e-12);
    EXPECT_NEAR(ray.directionY, 0.6, 1e-12);
    EXPECT_NEAR(ray.directionZ, 0.8, 1e-12);

    // Not wanted any more: the ray is withdrawn whole.
    rig.session.applyInputToGuest({});
    // Compares with a default ray, so a stale origin or direction fails as well as a flag left on.
    EXPECT_EQ(rig.bridge.vm->hostAimRay, LegacyHostAimRay{});
}

// Fixes the order inside the call: the pad is written first, then the aim switch is tried, and the
// ray is touched only after the switch succeeds.
TEST(ApplyInputToGuest, ARefusedAimSwitchStopsTheSessionWithThePadAlreadyWritten) {
    InputRig rig;
    rig.body().aimSteering = 1;
    rig.stubs->refuse(kSessionInputProfile.firstPersonAimRoutine);
    // An enabled ray with a recognisable origin, so that one cleared or rewritten after the
    // refusal would show.
    const LegacyHostAimRay before{.originX = 7.0, .enabled = true};
    rig.bridge.vm->hostAimRay = before;

    rig.session.applyInputToGuest({.aim = true, .fireHeld = true});
    // The refused call is still recorded, which proves that the switch was attempted rather than
    // skipped.
    EXPECT_EQ(rig.aimCalls(), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(rig.session.faulted());
    EXPECT_TRUE(rig.session.stopped());
    EXPECT_EQ(rig.session.sessionFaultReason(), "host-first-person-aim");
    EXPECT_FALSE(rig.session.hostAimActive());
    EXPECT_EQ(rig.bridge.padButtons, kPadL1 | kPadSquare);
    EXPECT_EQ(rig.bridge.vm->hostAimRay, before); // nothing after the refusal
    EXPECT_FALSE(rig.bridge.running);
}

// The three ways of stopping must have the same effect. Each gets a new rig, with aim active and
// the throw latched before the stop, so that the false flags afterwards are a real change.
TEST(ApplyInputToGuest, ABridgeThatDoesNotRunGetsNothingAndForgetsTheAimAndTheLatch) {
    const struct {
        const char* what;
        void (*stop)(LegacyNativeMissionBridge&);
    } kStops[] = {
        {"halted", [](LegacyNativeMissionBridge& b) { b.halt(); }},
        {"ended", [](LegacyNativeMissionBridge& b) { b.ended = true; }},
        {"not running", [](LegacyNativeMissionBridge& b) { b.running = false; }},
    };
    for (const auto& s : kStops) {
        SCOPED_TRACE(s.what);
        InputRig rig;
        rig.body().aimSteering = 1;
        rig.body().inventory.currentWeapon = kGrenade;
        rig.session.applyInputToGuest({.aim = true, .firePressed = true});
        ASSERT_TRUE(rig.session.hostAimActive());
        ASSERT_TRUE(rig.session.throwHoldLatched());

        s.stop(rig.bridge);
        // Values that this input would not produce, so any write to the pad shows up.
        rig.bridge.padButtons = 0x1234;
        rig.bridge.extraButtons = 0x0042;
        rig.bridge.padAxes = {1, 2, 3, 4};
        rig.session.applyInputToGuest({.forwardAxis = 1.0, .aim = true, .firePressed = true, .aimStrafeAxis = 1.0});
        EXPECT_EQ(rig.bridge.padButtons, 0x1234);
        EXPECT_EQ(rig.bridge.extraButtons, 0x0042);
        EXPECT_EQ(rig.bridge.padAxes, (Axes{1, 2, 3, 4}));
        EXPECT_FALSE(rig.session.hostAimActive());
        EXPECT_FALSE(rig.session.throwHoldLatched());
        EXPECT_FALSE(rig.session.throwHoldEngaged());
        EXPECT_EQ(rig.aimCalls(), (std::vector<std::uint32_t>{1})); // the guest is not told
        // The step's request is still kept for the camera and the movement.
        EXPECT_TRUE(rig.session.aimRequested());
        EXPECT_EQ(rig.session.aimStrafe(), 1.0);
    }
}

// The same conditions as for handing the aim over, except that being out of play does not end it
// here. The request is made once before the table, so the rows differ in the published snapshot
// alone.
TEST(IsFirstPersonAimActive, FollowsTheRequestSteeringAndTheGuestsPermissionButNotInPlay) {
    InputRig rig;
    rig.body().aimSteering = 1;
    rig.session.applyInputToGuest(kAim);
    const struct {
        const char* what;
        bool busyA;
        bool busyB;
        bool restricted;
        bool override;
        bool inPlay;
        std::uint8_t active;
    } kCases[] = {
        {"free", false, false, false, false, true, 1},
        {"free, not in play", false, false, false, false, false, 1},
        {"first busy flag", true, false, false, false, true, 0},
        {"second busy flag", false, true, false, false, true, 0},
        {"restricted", false, false, true, false, true, 0},
        {"restricted but overridden", false, false, true, true, true, 1},
        {"overridden only", false, false, false, true, true, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        rig.publish([&c](LegacyMissionSnapshot& s) {
            s.playerBusyA = c.busyA;
            s.playerBusyB = c.busyB;
            s.restricted = c.restricted;
            s.restrictedOverride = c.override;
            s.inPlay = c.inPlay;
        });
        EXPECT_EQ(rig.session.isFirstPersonAimActive(), c.active);
    }

    rig.publish({});
    rig.body().aimSteering = 0;
    EXPECT_EQ(rig.session.isFirstPersonAimActive(), 0); // the body does not steer by aim
    // Steering goes back on so that the missing request is the sole reason for the next 0.
    rig.body().aimSteering = 1;
    rig.session.applyInputToGuest({});
    EXPECT_EQ(rig.session.isFirstPersonAimActive(), 0); // aim not requested

    // Without a running bridge the body's own flag answers, whatever was requested.
    rig.bridge.halt();
    // The last input released the aim, yet the answer is 1: with the bridge halted, neither the
    // request nor the snapshot is consulted.
    EXPECT_EQ(rig.session.isFirstPersonAimActive(), 1);
    rig.body().aimSteering = 0;
    EXPECT_EQ(rig.session.isFirstPersonAimActive(), 0);
}

} // namespace
} // namespace cx::game
