/*
 * Checks which animation request a session derives for its player, and which clip frames the
 * catalog picks from one. The tests write mode, body fields and aim directly through the test
 * access, then compare the request the session returns. One steps a running intro, one puts a
 * table of body states through a single shared session, and the last passes an intro request on to
 * a loaded catalog. Since the table's rows share a session and a body, each row overwrites its
 * inputs before the request is read.
 */
#include "game/session/animation/actor_animation_catalog.h"
#include "game/session/gameplay_session.h"
#include "support/session/guest_step_rig.h"
#include "support/session/synthetic_models.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;

// The ids are chosen to cover three weapon classes. A class can hold several ids: weapon 19 in the
// table below is also expected to give class 1.
constexpr WeaponId kHandgun = 1; // class 1
constexpr WeaponId kLongGun = 6; // class 2
constexpr WeaponId kUnarmed = 0; // class 0

TEST(PlayerAnimationRequest, TheIntroKneelsDownForTenStepsAndThenHoldsTheKneel) {
    // The synthetic first mission keeps its intro running: the guest never hands control over.
    GuestStepRig rig(0);
    // Starting the mode at tick 0 keeps the loop counter equal to modeTicks.
    Access::setMode(rig.session, GameplayMode::Intro, 0);
    PlayerLocomotion& body = Access::locomotion(rig.session);
    // Outside the intro, Fire would give FireStance and Run movement type 2, so a leak of either
    // into the request fails the checks below.
    body.actionState = PlayerLocomotion::Fire; // nothing of the body shows in the intro
    body.movementMode = PlayerLocomotion::Run;
    for (std::uint32_t tick = 0; tick <= 12; ++tick) {
        SCOPED_TRACE(tick);
        ASSERT_EQ(rig.session.mode(), GameplayMode::Intro);
        ASSERT_EQ(rig.session.modeTicks(), tick);
        const PlayerAnimationRequest request = rig.session.playerAnimationRequest();
        // Ticks 0 to 9 give 11, the value the table below expects for crouching down; from tick 10
        // it is 8, the value for an idle crouched body.
        EXPECT_EQ(request.movementType, tick < 10 ? 11 : 8);
        EXPECT_EQ(request.stance, NoStance);
        EXPECT_EQ(request.weapon, body.inventory.currentWeapon);
        EXPECT_EQ(request.weaponClass, actorWeaponClass(body.inventory.currentWeapon));
        // Updating comes last, so tick 0 is checked before any step. One update must advance
        // modeTicks by exactly one, which the next pass asserts.
        EXPECT_FALSE(rig.session.update({}));
    }
}

TEST(PlayerAnimationRequest, OutsideTheIntroTheBodysStateActionAndAimDecide) {
    GuestStepRig rig;
    PlayerLocomotion& body = Access::locomotion(rig.session);
    const struct {
        const char* what;
        GameplayMode mode;
        std::uint8_t action;
        std::uint8_t movement;
        std::uint8_t crouched;
        bool aim;       // requested and steered by
        bool guestBusy; // the guest's player is busy, so host aim is not in effect
        WeaponId weapon;
        // In order: movement type, stance, weapon class, weapon. Reloading crouched with weapon 6
        // gives {8, ReloadStance, 2, 6}.
        PlayerAnimationRequest expected;
    } kCases[] = {
        {"standing",
         GameplayMode::Gameplay,
         PlayerLocomotion::NoAction,
         PlayerLocomotion::Idle,
         0,
         false,
         false,
         kHandgun,
         {0, NoStance, 1, kHandgun}},
        {"running",
         GameplayMode::Gameplay,
         PlayerLocomotion::NoAction,
         PlayerLocomotion::Run,
         0,
         false,
         false,
         kLongGun,
         {2, NoStance, 2, kLongGun}},
        {"aiming",
         GameplayMode::Gameplay,
         PlayerLocomotion::NoAction,
         PlayerLocomotion::Walk,
         0,
         true,
         false,
         kLongGun,
         {1, AimStance, 2, kLongGun}},
        {"aim asked for while the guest is busy",
         GameplayMode::Gameplay,
         PlayerLocomotion::NoAction,
         PlayerLocomotion::Idle,
         0,
         true,
         true,
         kHandgun,
         {0, NoStance, 1, kHandgun}},
        {"firing",
         GameplayMode::Gameplay,
         PlayerLocomotion::Fire,
         PlayerLocomotion::Idle,
         0,
         true,
         false,
         kHandgun,
         {0, FireStance, 1, kHandgun}},
        {"reloading crouched",
         GameplayMode::Gameplay,
         PlayerLocomotion::Reload,
         PlayerLocomotion::Idle,
         1,
         false,
         false,
         kLongGun,
         {8, ReloadStance, 2, kLongGun}},
        {"changing weapon",
         GameplayMode::Gameplay,
         PlayerLocomotion::WeaponChange,
         PlayerLocomotion::Walk,
         0,
         false,
         false,
         kUnarmed,
         {1, DrawStance, 0, kUnarmed}},
        {"rolling crouched",
         GameplayMode::Gameplay,
         PlayerLocomotion::Roll,
         PlayerLocomotion::Idle,
         1,
         false,
         false,
         kHandgun,
         {10, NoStance, 1, kHandgun}},
        {"crouching down while aiming",
         GameplayMode::Gameplay,
         PlayerLocomotion::CrouchingDown,
         PlayerLocomotion::Idle,
         0,
         true,
         false,
         kLongGun,
         {11, AimStance, 2, kLongGun}},
        {"the end orbit shows the body too",
         GameplayMode::EndOrbit,
         PlayerLocomotion::Interact,
         PlayerLocomotion::Idle,
         0,
         false,
         false,
         19,
         {14, NoStance, 1, 19}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Access::setMode(rig.session, c.mode, 30);
        body.actionState = c.action;
        body.movementMode = c.movement;
        body.crouched = c.crouched;
        // One column drives both the steering flag and the aim request, because aim takes effect
        // only when both are set.
        body.aimSteering = c.aim ? 1 : 0;
        body.inventory.currentWeapon = c.weapon;
        Access::setAim(rig.session, c.aim, 0.0);
        // The other two flags are cleared so that the row's guestBusy alone can block the aim.
        rig.publish([&c](LegacyMissionSnapshot& s) {
            s.playerBusyA = c.guestBusy;
            s.playerBusyB = false;
            s.restricted = false;
        });
        // An action with its own stance wins over aim: the firing row aims yet expects FireStance,
        // while crouching down has none and keeps AimStance.
        EXPECT_EQ(rig.session.playerAnimationRequest(), c.expected);
    }
}

TEST(PlayerAnimationRequest, TheSyntheticMissionsPlayerClipsLoadAndPoseTheIntro) {
    GuestStepRig rig;
    const ActorAnimationCatalog catalog =
        loadActorAnimationCatalog(rig.package.playerAnimationArchive, test::kSyntheticSkinnedParts);
    Access::setMode(rig.session, GameplayMode::Intro, 0);
    // The synthetic archive has no kneeling clips: the intro stands on the base halves.
    const ActorPose pose = catalog.selectPose(rig.session.playerAnimationRequest(), 0, 0);
    ASSERT_NE(pose.lower, nullptr);
    ASSERT_TRUE(pose.hasUpper());
    // Compares addresses, not contents: the pose points into the catalog's own frames, so the
    // catalog must outlive it.
    EXPECT_EQ(pose.lower, &catalog.find("ST0.LWR")->frames[0]);
    EXPECT_EQ(pose.upper, &catalog.find("ST02.UPR")->frames[0]);
    EXPECT_EQ(pose.upperMask(), test::kSyntheticUpperBody);
}

} // namespace
} // namespace cx::game
