#include "game/session/gameplay_session.h"
#include "game/session/player/player_locomotion.h"

#include "support/session/box_level.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

using test::boxFloor;
using test::BoxLevel;
using test::boxWall;

// One room, x 0..3000, z 0..2000. The floor lies at y = 0 over x 0..2000 and one step of 160 lower (y = 160)
// over x 2000..3000. Two walls 400 high meet in a corner: one along z = 1500 for x 0..1500, one along x = 1500
// for z 1000..1500.
BoxLevel walledRoom() {
    BoxLevel level;
    test::BoxRoom room;
    room.sections = {
        {{boxFloor(0, 2000, 0, 2000, 0), boxFloor(2000, 3000, 0, 2000, 160)}},
        {{boxWall(0, 1500, 1500, 1500, -400, 0), boxWall(1500, 1000, 1500, 1500, -400, 0)}},
    };
    level.rooms = {room};
    return level;
}

// Forwards every move to the session and remembers where each went.
class CountingResolver final : public PlayerMovementResolver {
public:
    explicit CountingResolver(PlayerMovementResolver& session)
        : session_(session) {}

    bool tryMove(PlayerLocomotion& body, double x, double z) override {
        attempts.emplace_back(x, z);
        return session_.tryMove(body, x, z);
    }

    std::vector<std::pair<double, double>> attempts;

private:
    PlayerMovementResolver& session_;
};

class Locomotion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        package_ = std::make_unique<MissionPackage>(walledRoom().package());
        session_ = std::make_unique<GameplaySession>(*package_, false);
    }
    static void TearDownTestSuite() {
        session_.reset();
        package_.reset();
    }

    static GameplaySession& session() { return *session_; }

    // A body standing on the floor at (x, y, z), facing +z, with a one-sample walk of 20 per tick.
    static PlayerLocomotion bodyAt(double x, double y, double z) {
        PlayerLocomotion body;
        body.x = x;
        body.y = y;
        body.z = z;
        body.rootMotion.walk = {{0, 0, 20, 0}};
        return body;
    }

private:
    static inline std::unique_ptr<MissionPackage> package_;
    static inline std::unique_ptr<GameplaySession> session_;
};

TEST_F(Locomotion, MovesSlideAlongWallsAndStepDownAtMost160) {
    struct Case {
        const char* what;
        std::array<double, 3> from;
        double dx, dz, speed;
        bool accepted;
        std::array<double, 3> to;
        std::size_t attempts;
    };
    const Case cases[] = {
        {"open floor", {500, 0, 500}, 0.6, 0.8, 100, true, {560, 0, 580}, 1},
        // Into the z = 1500 wall at an angle: the full move is refused, the x part is taken.
        {"slides along a wall", {500, 0, 1400}, 0.6, 0.8, 100, true, {560, 0, 1400}, 2},
        // Straight into it there is nothing to slide along: one attempt.
        {"axis-aligned into a wall", {500, 0, 1400}, 0.0, 1.0, 100, false, {500, 0, 1400}, 1},
        {"x refused, z taken", {1400, 0, 1000}, 0.6, 0.8, 100, true, {1400, 0, 1080}, 3},
        {"into the corner", {1400, 0, 1400}, 0.6, 0.8, 100, false, {1400, 0, 1400}, 3},
        {"a step down of 160", {1990, 0, 500}, 1.0, 0.0, 20, true, {2010, 160, 500}, 1},
        {"a step down of 160.5", {1990, -0.5, 500}, 1.0, 0.0, 20, false, {1990, -0.5, 500}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerLocomotion body = bodyAt(c.from[0], c.from[1], c.from[2]);
        CountingResolver resolver(session());
        EXPECT_EQ(body.moveWithSliding(c.dx, c.dz, c.speed, resolver), c.accepted);
        EXPECT_NEAR(body.x, c.to[0], 1e-9);
        EXPECT_NEAR(body.y, c.to[1], 1e-9);
        EXPECT_NEAR(body.z, c.to[2], 1e-9);
        EXPECT_EQ(resolver.attempts.size(), c.attempts);
    }
}

TEST_F(Locomotion, EachModeMovesByItsTrackAndADiagonalStickIsNoFaster) {
    struct Case {
        const char* what;
        GameplayInput input;
        std::uint8_t mode;
        double dx, dz;
    };
    const double diagonal = 20.0 / std::numbers::sqrt2;
    const Case cases[] = {
        {"walk", {.forwardAxis = 1.0}, PlayerLocomotion::Walk, 0.0, 20.0},
        {"walk back", {.forwardAxis = -1.0}, PlayerLocomotion::Walk, 0.0, -20.0},
        {"half stick, still the track's step", {.forwardAxis = 0.5}, PlayerLocomotion::Walk, 0.0, 10.0},
        {"diagonal", {.forwardAxis = 1.0, .strafeAxis = 1.0}, PlayerLocomotion::Walk, diagonal, diagonal},
        {"run", {.forwardAxis = 1.0, .run = true}, PlayerLocomotion::Run, 0.0, 40.0},
        {"run held going back walks", {.forwardAxis = -1.0, .run = true}, PlayerLocomotion::Walk, 0.0, -20.0},
        // A sidestep moves by the length of its sample's (x, z): (3, 4) is 5.
        {"sidestep right", {.strafeAxis = 1.0}, PlayerLocomotion::Sidestep, 5.0, 0.0},
        {"sidestep left", {.strafeAxis = -1.0}, PlayerLocomotion::Sidestep, -5.0, 0.0},
        {"beyond the stick's range", {.forwardAxis = 3.0}, PlayerLocomotion::Walk, 0.0, 20.0},
        {"inside the dead zone", {.forwardAxis = 5e-5}, PlayerLocomotion::Idle, 0.0, 0.0},
        // Aiming steers the view only.
        {"aiming", {.forwardAxis = 1.0, .aim = true}, PlayerLocomotion::Idle, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerLocomotion body = bodyAt(500, 0, 500);
        body.rootMotion.run = {{0, 0, 40, 0}};
        body.rootMotion.sidestepRight = {{3, 0, 4, 0}};
        body.rootMotion.sidestepLeft = {{-4, 0, 3, 0}};
        body.step(c.input, session());
        EXPECT_EQ(body.movementMode, c.mode);
        EXPECT_NEAR(body.x - 500.0, c.dx, 1e-9);
        EXPECT_NEAR(body.z - 500.0, c.dz, 1e-9);
    }
}

TEST_F(Locomotion, ARefusedWalkFallsBackToIdle) {
    PlayerLocomotion body = bodyAt(500, 0, 1450);
    body.movementCycleCounter = 5;
    body.step({.forwardAxis = 1.0}, session());
    EXPECT_EQ(body.movementMode, PlayerLocomotion::Idle);
    EXPECT_EQ(body.movementCycleCounter, 0u);
    EXPECT_EQ(body.z, 1450.0);
}

TEST_F(Locomotion, HeldCrouchTogglesEveryTenOrElevenTicks) {
    PlayerLocomotion body = bodyAt(500, 0, 500);
    std::vector<int> toggles;
    std::uint8_t crouched = body.crouched;
    for (int tick = 1; tick <= 45; ++tick) {
        body.step({.crouchHeld = true}, session());
        if (body.crouched != crouched) {
            toggles.push_back(tick);
            crouched = body.crouched;
        }
    }
    // Down for 10 ticks, up for 11.
    EXPECT_EQ(toggles, (std::vector<int>{1, 11, 22, 32, 43}));
}

TEST_F(Locomotion, AQuickTurnIsExactlyAHalfTurnAndHoldsForFourteenTicks) {
    PlayerLocomotion body = bodyAt(500, 0, 500);
    body.heading = 100;
    std::vector<std::int32_t> headings;
    for (int tick = 1; tick <= 16; ++tick) {
        // Pressed again and turning every tick: neither reaches the body while the turn runs.
        body.step({.lateralAxis = tick == 1 ? 0.0 : 1.0, .quickTurnPressed = true}, session());
        headings.push_back(body.heading);
        if (tick <= 14) {
            EXPECT_EQ(body.actionState, PlayerLocomotion::QuickTurn) << tick;
            EXPECT_EQ(body.animationState(), PlayerLocomotion::QuickTurning) << tick;
        }
    }
    EXPECT_EQ(headings.front(), 2148);
    EXPECT_EQ(headings[13], 2148);
    // Tick 15: the turn has ended, so the new press turns again; tick 16 the turn axis waits for it too.
    EXPECT_EQ(headings[14], 100);
    EXPECT_EQ(headings[15], 100);
}

TEST_F(Locomotion, ARollMovesByItsTrackOr18PerTickForAtLeastTenTicks) {
    struct Case {
        const char* what;
        RootMotionTrack roll;
        GameplayInput press;
        int ticks;
        double dx, dz;            // per tick
        std::int32_t drawHeading; // while rolling
    };
    const RootMotionTrack twelve(12, {0, 0, 7, 0});
    const Case cases[] = {
        {"no track, forward", {}, {.rollHeld = true}, 10, 0.0, 18.0, 0},
        {"a track of 12 samples", twelve, {.rollHeld = true}, 12, 0.0, 7.0, 0},
        // Sideways when the strafe outweighs the stick, drawn facing across the path.
        {"to the left", {}, {.forwardAxis = 0.5, .strafeAxis = -1.0, .rollHeld = true}, 10, -18.0, 0.0, 3072},
        {"to the right", {}, {.forwardAxis = 0.5, .strafeAxis = 1.0, .rollHeld = true}, 10, 18.0, 0.0, 1024},
        {"stick outweighs strafe", {}, {.forwardAxis = -1.0, .strafeAxis = 0.5, .rollHeld = true}, 10, 0.0, 18.0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerLocomotion body = bodyAt(700, 0, 600);
        body.rootMotion.roll = c.roll;
        for (int tick = 1; tick <= c.ticks + 2; ++tick) {
            body.step(tick == 1 ? c.press : GameplayInput{}, session());
            const int moved = std::min(tick, c.ticks);
            EXPECT_NEAR(body.x, 700.0 + moved * c.dx, 1e-9) << tick;
            EXPECT_NEAR(body.z, 600.0 + moved * c.dz, 1e-9) << tick;
            EXPECT_EQ(body.displayHeading(), tick <= c.ticks ? c.drawHeading : 0) << tick;
        }
        EXPECT_EQ(body.actionState, PlayerLocomotion::NoAction);
    }
}

TEST_F(Locomotion, AimingSteersTheAimHeadingAndPitchOnly) {
    PlayerLocomotion body = bodyAt(500, 0, 500);
    body.heading = 300;
    const double pitchSteps[] = {400, 400, 400, -900, -900, -900};
    const double pitches[] = {400, 800, 1000, 100, -800, -1000};
    for (std::size_t i = 0; i < std::size(pitchSteps); ++i) {
        body.step({.lateralAxis = 1.0, .aim = true, .aimDeltaX = 10.0, .aimDeltaY = pitchSteps[i]}, session());
        EXPECT_EQ(body.aimPitch, pitches[i]) << i;
        EXPECT_EQ(body.heading, 300) << i;
        EXPECT_EQ(body.aimHeading, 310 + 10 * static_cast<std::int32_t>(i)) << i;
        EXPECT_EQ(body.aimSteering, 1);
    }
    // Released: the body takes the aim heading, the pitch levels.
    body.step({}, session());
    EXPECT_EQ(body.heading, 360);
    EXPECT_EQ(body.aimHeading, 360);
    EXPECT_EQ(body.aimPitch, 0.0);
    EXPECT_EQ(body.aimSteering, 0);
}

TEST_F(Locomotion, HeadingsWrapIntoOneTurn) {
    struct Case {
        std::int32_t from;
        GameplayInput input;
        std::int32_t to;
    };
    const Case cases[] = {
        {4095, {.aimDeltaX = 2.0}, 1},
        {0, {.aimDeltaX = -1.0}, 4095},
        {4090, {.lateralAxis = 1.0}, 66}, // 72 per tick at full turn
        {10, {.lateralAxis = -0.5}, 4070},
        {3000, {.quickTurnPressed = true}, 952},
    };
    for (const Case& c : cases) {
        PlayerLocomotion body = bodyAt(500, 0, 500);
        body.heading = c.from;
        body.step(c.input, session());
        EXPECT_EQ(body.heading, c.to) << c.from;
    }
    EXPECT_EQ(wrapHeading(-4097), 4095);
    EXPECT_EQ(wrapHeading(8192 + 5), 5);
}

TEST_F(Locomotion, ActionsStartInOrderAndRunTheirDurations) {
    struct Case {
        const char* what;
        GameplayInput input;
        std::uint8_t state;
        int ticks;
    };
    const Case cases[] = {
        {"roll first", {.firePressed = true, .rollHeld = true, .crouchHeld = true}, PlayerLocomotion::Roll, 10},
        {"crouch before reload", {.reloadHeld = true, .crouchHeld = true}, PlayerLocomotion::CrouchingDown, 10},
        {"reload before interact", {.reloadHeld = true, .interactHeld = true}, PlayerLocomotion::Reload, 27},
        {"interact before fire", {.fireHeld = true, .interactHeld = true}, PlayerLocomotion::Interact, 46},
        {"fire", {.firePressed = true}, PlayerLocomotion::Fire, 6},
        {"weapon change", {.weaponCycleDelta = -2}, PlayerLocomotion::WeaponChange, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerLocomotion body = bodyAt(500, 0, 500);
        for (int tick = 1; tick <= c.ticks; ++tick) {
            body.step(tick == 1 ? c.input : GameplayInput{}, session());
            ASSERT_EQ(body.actionState, c.state) << tick;
        }
        body.step({}, session());
        EXPECT_EQ(body.actionState, PlayerLocomotion::NoAction);
    }
}

TEST_F(Locomotion, WeaponChangeRequestsFollowTheInputAndEndWithTheChange) {
    struct Case {
        const char* what;
        GameplayInput input;
        std::uint8_t request;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"explicit beats the rest", {.nextWeaponPressed = true, .weaponCycleDelta = 1, .requestedWeapon = 7,
                                      .weaponRequested = true},
         PlayerLocomotion::ExplicitWeapon, 0x107},
        {"wheel down", {.nextWeaponPressed = true, .weaponCycleDelta = -1, .requestedWeapon = 7},
         PlayerLocomotion::PreviousWeapon, 0x007},
        {"quick switch", {.previousWeaponPressed = true, .quickSwitchPressed = true}, PlayerLocomotion::NextWeapon,
         0},
        {"previous", {.previousWeaponPressed = true}, PlayerLocomotion::PreviousWeapon, 0},
        {"both cancel", {.nextWeaponPressed = true, .previousWeaponPressed = true}, PlayerLocomotion::NoChange, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerLocomotion body = bodyAt(500, 0, 500);
        // Reloading holds the change back, so the request stays as the input set it.
        body.step({.reloadHeld = true}, session());
        body.step(c.input, session());
        EXPECT_EQ(body.weaponChangeRequest, c.request);
        EXPECT_EQ(body.requestedWeaponCode, c.code);
    }

    // A pending request starts the change once the reload ends, and the finished change clears it.
    PlayerLocomotion body = bodyAt(500, 0, 500);
    body.step({.reloadHeld = true}, session());
    body.step({.nextWeaponPressed = true}, session());
    for (int tick = 3; tick <= 28; ++tick) {
        body.step({}, session());
    }
    EXPECT_EQ(body.actionState, PlayerLocomotion::WeaponChange);
    for (int tick = 0; tick < 28; ++tick) {
        EXPECT_EQ(body.weaponChangeRequest, PlayerLocomotion::NextWeapon) << tick;
        body.step({}, session());
    }
    EXPECT_EQ(body.actionState, PlayerLocomotion::NoAction);
    EXPECT_EQ(body.weaponChangeRequest, PlayerLocomotion::NoChange);
}

TEST(PlayerLocomotionState, AnimationStatesByActionStanceAndMovement) {
    struct Case {
        std::uint8_t action, crouched, mode;
        double strafe, turnRate;
        int state;
    };
    using L = PlayerLocomotion;
    const Case cases[] = {
        {L::Roll, 0, L::Walk, 0, 0, L::Rolling},
        {L::Roll, 1, L::Idle, 0, 0, L::CrouchedRolling},
        {L::CrouchingDown, 1, L::Idle, 0, 0, L::CrouchingDownAnimation},
        {L::StandingUp, 0, L::Idle, 0, 0, L::StandingUpAnimation},
        {L::QuickTurn, 0, L::Run, 0, 1, L::QuickTurning},
        {L::Interact, 0, L::Idle, 0, 0, L::Interacting},
        {L::Fire, 1, L::CrouchedWalk, 0, 0, L::CrouchedWalking},
        {L::Reload, 1, L::Idle, 0, 1, L::Crouched},
        {L::NoAction, 0, L::Walk, 0, 0, L::Walking},
        {L::WeaponChange, 0, L::Run, 0, 0, L::Running},
        {L::NoAction, 0, L::Sidestep, -0.5, 0, L::SidestepLeftAnimation},
        {L::NoAction, 0, L::Sidestep, 0.5, 0, L::SidestepRightAnimation},
        {L::NoAction, 0, L::Idle, 0, -0.5, L::TurningLeft},
        {L::NoAction, 0, L::Idle, 0, 0.5, L::TurningRight},
        {L::NoAction, 0, L::Idle, 0, 5e-5, L::Standing},
    };
    for (const Case& c : cases) {
        PlayerLocomotion body;
        body.actionState = c.action;
        body.crouched = c.crouched;
        body.movementMode = c.mode;
        body.strafeInput = c.strafe;
        body.turnRate = c.turnRate;
        EXPECT_EQ(body.animationState(), c.state) << int{c.action} << ' ' << int{c.crouched} << ' ' << int{c.mode};
    }
}

TEST(PlayerLocomotionState, TheRollTrackFollowsStanceAndVariantAndFallsBackToTheRoll) {
    const RootMotionTrack roll{{0, 0, 1, 0}};
    const RootMotionTrack variant2{{0, 0, 2, 0}};
    const RootMotionTrack crouchedRoll{{0, 0, 3, 0}};
    const RootMotionTrack crouched1{{0, 0, 4, 0}};
    const RootMotionTrack crouched2{{0, 0, 5, 0}};
    struct Case {
        std::uint8_t crouched, variant;
        bool tracksPresent;
        const RootMotionTrack* expected;
    };
    const Case cases[] = {
        {0, 0, true, &roll},           {0, 1, true, &roll},          {0, 2, true, &variant2},
        {0, 2, false, &roll},          {1, 0, true, &crouchedRoll},  {1, 1, true, &crouched1},
        {1, 2, true, &crouched2},      {1, 0, false, &roll},         {1, 1, false, &roll},
        {1, 2, false, &roll},
    };
    for (const Case& c : cases) {
        PlayerLocomotion body;
        body.rootMotion.roll = roll;
        if (c.tracksPresent) {
            body.rootMotion.rollVariant2 = variant2;
            body.rootMotion.crouchedRoll = crouchedRoll;
            body.rootMotion.crouchedRollVariant1 = crouched1;
            body.rootMotion.crouchedRollVariant2 = crouched2;
        }
        body.crouched = c.crouched;
        body.rollVariant = c.variant;
        EXPECT_EQ(body.rollTable(), *c.expected) << int{c.crouched} << ' ' << int{c.variant} << ' '
                                                 << c.tracksPresent;
    }
}

TEST(PlayerLocomotionCamera, SnapsWhenItMustAndOtherwiseSmoothsKeepingTheEyeBehind) {
    // A body built at the origin facing +z has its camera snapped there: eye (0, -300, -672), target
    // (0, -185, 0). Each case then moves or changes the body and updates the camera once.
    struct Case {
        const char* what;
        std::array<double, 3> moveTo;
        std::uint8_t action;
        double turnRate;
        std::uint8_t initialised;
        std::array<double, 3> eye;
        std::array<double, 3> target;
    };
    const double eyeLag = 0.626752;
    const double targetLag = 0.737856;
    const Case cases[] = {
        // Forward 100: the eye trails (still behind the player), the target lags by its own factor.
        {"smoothed", {0, 0, 100}, 0, 0.0, 1, {0, -300, -672 + 100 * eyeLag}, {0, -185, 100 * targetLag}},
        {"smoothed height", {0, -100, 0}, 0, 0.0, 1, {0, -300 - 100 * eyeLag, -672},
         {0, -185 - 100 * targetLag, 0}},
        // Back 2000: the smoothed eye would end up in front of the player, so the eye takes its place at once.
        {"never ahead", {0, 0, -2000}, 0, 0.0, 1, {0, -300, -2672}, {0, -185, -2000 * targetLag}},
        {"turning snaps", {0, 0, 100}, 0, 0.5, 1, {0, -300, -572}, {0, -185, 100}},
        {"a roll snaps", {0, 0, 100}, PlayerLocomotion::Roll, 0.0, 1, {0, -300, -572}, {0, -185, 100}},
        {"a quick turn snaps", {0, 0, 100}, PlayerLocomotion::QuickTurn, 0.0, 1, {0, -300, -572}, {0, -185, 100}},
        {"not yet initialised", {0, 0, 100}, 0, 0.0, 0, {0, -300, -572}, {0, -185, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerLocomotion body;
        ASSERT_EQ(body.cameraInitialised, 1);
        ASSERT_EQ((std::array{body.cameraEyeX, body.cameraEyeY, body.cameraEyeZ}),
                  (std::array{0.0, -300.0, -672.0}));
        body.x = c.moveTo[0];
        body.y = c.moveTo[1];
        body.z = c.moveTo[2];
        body.actionState = c.action;
        body.turnRate = c.turnRate;
        body.cameraInitialised = c.initialised;
        body.cameraProjectionDistance = 0;
        body.updateCamera();
        EXPECT_NEAR(body.cameraEyeX, c.eye[0], 1e-9);
        EXPECT_NEAR(body.cameraEyeY, c.eye[1], 1e-9);
        EXPECT_NEAR(body.cameraEyeZ, c.eye[2], 1e-9);
        EXPECT_NEAR(body.cameraTargetX, c.target[0], 1e-9);
        EXPECT_NEAR(body.cameraTargetY, c.target[1], 1e-9);
        EXPECT_NEAR(body.cameraTargetZ, c.target[2], 1e-9);
        EXPECT_EQ(body.cameraProjectionDistance, 320);
        EXPECT_EQ(body.cameraInitialised, 1);
    }
}

TEST(PlayerLocomotionCamera, TheAimViewLooksFromJustAheadOfTheEyesAlongTheAimHeadingAndPitch) {
    PlayerLocomotion body;
    body.x = 100;
    body.y = 50;
    body.z = -40;
    body.aimSteering = 1;
    body.aimHeading = 1024; // +x
    body.aimPitch = 512;    // an eighth of a turn, down (y grows downwards)
    body.updateCamera();
    const double lean = 1600.0 * std::numbers::sqrt2 / 2.0;
    EXPECT_NEAR(body.cameraEyeX, 134, 1e-9);
    EXPECT_NEAR(body.cameraEyeY, 0, 1e-9);
    EXPECT_NEAR(body.cameraEyeZ, -40, 1e-9);
    EXPECT_NEAR(body.cameraTargetX, 134 + lean, 1e-9);
    EXPECT_NEAR(body.cameraTargetY, lean, 1e-9);
    EXPECT_NEAR(body.cameraTargetZ, -40, 1e-9);
    EXPECT_EQ(body.cameraLastAim, 1);

    // Aim released: the follow view snaps back in one update, since the aim flag changed.
    body.aimSteering = 0;
    body.heading = 1024;
    body.updateCamera();
    EXPECT_NEAR(body.cameraEyeX, 100 - 672, 1e-9);
    EXPECT_NEAR(body.cameraEyeY, 50 - 300, 1e-9);
    EXPECT_NEAR(body.cameraEyeZ, -40, 1e-9);
    EXPECT_EQ(body.cameraLastAim, 0);
}

TEST_F(Locomotion, TheStepGivesTheCameraTheAnimationStateItStartedIn) {
    PlayerLocomotion body = bodyAt(500, 0, 500);
    body.step({.forwardAxis = 1.0}, session());
    EXPECT_EQ(body.cameraAnimationState, PlayerLocomotion::Standing);
    body.step({.forwardAxis = 1.0}, session());
    EXPECT_EQ(body.cameraAnimationState, PlayerLocomotion::Walking);
    // The camera followed the walk: its eye trails the body along +z.
    EXPECT_LT(body.cameraEyeZ, body.z - 600.0);
}

} // namespace
} // namespace cx::game
