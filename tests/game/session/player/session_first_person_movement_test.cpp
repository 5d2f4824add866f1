#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/session/gameplay_session.h"
#include "game/session/player/player_position_request.h"
#include "game/vm/core/guest_memory.h"
#include "support/bridge/stub_bridge.h"
#include "support/bridge/test_frames.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/retail_shaped_session.h"
#include "support/session/session_test_access.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

namespace cx::game {
namespace {

const LegacyNativeMissionBridgeProfile kProfile;

// The heading the guest player faces, from its transform's rotation, 4096 per turn.
std::int32_t guestHeading(LegacyNativeMissionBridge& bridge) {
    const std::optional<LegacyPlayerObjectRecord> player = findPlayerObjectRecord(bridge.vm->cpu, kProfile);
    EXPECT_TRUE(player);
    if (!player) {
        return -1;
    }
    const auto m02 = static_cast<std::int16_t>(test::readHalf(bridge, player->transform + 4));
    const auto m22 = static_cast<std::int16_t>(test::readHalf(bridge, player->transform + 16));
    return wrapHeading(std::lround(std::atan2(m02, m22) * 4096.0 / (2.0 * std::numbers::pi)));
}

// The guest player's position record (y pointing up, as the guest keeps it).
std::array<std::int32_t, 3> guestPosition(LegacyNativeMissionBridge& bridge, std::uint32_t offset = 0) {
    const std::optional<LegacyPlayerObjectRecord> player = findPlayerObjectRecord(bridge.vm->cpu, kProfile);
    EXPECT_TRUE(player);
    if (!player) {
        return {};
    }
    std::array<std::int32_t, 3> position{};
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        position[axis] = static_cast<std::int32_t>(test::readWord(bridge, player->position + offset + 4 * axis));
    }
    return position;
}

// The program's count of first-person aim switches and the last flag it was given.
std::array<std::uint32_t, 2> guestAimSwitches(LegacyNativeMissionBridge& bridge) {
    constexpr std::uint32_t calls = offsetof(RetailMissionReport, firstPersonAimCalls);
    constexpr std::uint32_t flag = offsetof(RetailMissionReport, firstPersonAimFlag);
    return {test::readWord(bridge, RETAIL_MISSION_REPORT_ADDRESS + calls),
            test::readWord(bridge, RETAIL_MISSION_REPORT_ADDRESS + flag)};
}

// A session on the retail-shaped program, with the player in control at once (mission 0 hands control over
// only when the program's intro object dies, on gameplay frame RETAIL_MISSION_CONTROL_FRAME).
class FirstPersonMovement : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        mission_ = std::make_unique<test::RetailShapedPackage>(test::readFile(CX_GUEST_RETAIL_MISSION));
    }
    static void TearDownTestSuite() { mission_.reset(); }

    void SetUp() override { startSession(); }

    // A new session in place of the test's.
    void startSession() {
        session_ = std::make_unique<GameplaySession>(mission_->package(), false);
        ASSERT_TRUE(bridge().running) << bridge().faultDetail;
        bridge().playerControlReady = true;
    }

    GameplaySession& session() { return *session_; }
    LegacyNativeMissionBridge& bridge() { return session_->bridge(); }

    // One step's input as update hands it on: the native body first, then the guest's pad and aim.
    void play(const GameplayInput& input) {
        session().updateFirstPersonMovement(input);
        session().applyInputToGuest(input);
    }

private:
    static inline std::unique_ptr<test::RetailShapedPackage> mission_;
    std::unique_ptr<GameplaySession> session_;
};

TEST_F(FirstPersonMovement, EngagingSavesTheBodyHeadingAndReleaseGivesTheGuestTheAimHeading) {
    ASSERT_EQ(guestHeading(bridge()), 0);
    const std::array<std::int32_t, 3> guestAt = guestPosition(bridge());

    // Round 1: engage at body heading 0, look 3 x 100 to the right, release.
    for (int step = 0; step < 3; ++step) {
        play({.aim = true, .aimDeltaX = 100.0});
        EXPECT_TRUE(session().hostAimEngaged());
        EXPECT_EQ(session().savedBodyHeading(), 0);
        EXPECT_EQ(session().locomotion().heading, 0);
        EXPECT_EQ(session().locomotion().aimHeading, 100 * (step + 1));
    }
    EXPECT_TRUE(session().hostAimActive());
    EXPECT_EQ(guestAimSwitches(bridge()), (std::array<std::uint32_t, 2>{1, 1}));
    // Looking moves nothing: the guest player stays where the guest put it.
    EXPECT_EQ(guestPosition(bridge()), guestAt);

    session().updateFirstPersonMovement({});
    EXPECT_EQ(session().restoredHeading(), std::optional<std::int32_t>(300));
    EXPECT_EQ(session().locomotion().heading, 300);
    EXPECT_EQ(session().locomotion().aimSteering, 0);
    EXPECT_EQ(guestHeading(bridge()), 300);
    session().applyInputToGuest({});
    EXPECT_EQ(guestAimSwitches(bridge()), (std::array<std::uint32_t, 2>{2, 0}));

    // Round 2: the body now faces 300, which engaging saves; looking back 250 and releasing gives the guest the
    // aim heading 50, not the saved 300.
    play({.aim = true, .aimDeltaX = -150.0});
    EXPECT_EQ(session().savedBodyHeading(), 300);
    play({.aim = true, .aimDeltaX = -100.0});
    EXPECT_EQ(session().savedBodyHeading(), 300);
    EXPECT_EQ(session().locomotion().heading, 300);
    play({});
    EXPECT_EQ(guestHeading(bridge()), 50);
    EXPECT_EQ(session().locomotion().heading, 50);
    EXPECT_FALSE(session().faulted());
    EXPECT_TRUE(bridge().running);
}

TEST_F(FirstPersonMovement, TheBodyStaysOutOfAimUnlessTheGuestLetsTheHostSteer) {
    // Before the player has control nothing happens.
    bridge().playerControlReady = false;
    session().updateFirstPersonMovement({.aim = true, .aimDeltaX = 100.0});
    EXPECT_FALSE(session().hostAimEngaged());
    EXPECT_EQ(session().locomotion().aimSteering, 0);
    bridge().playerControlReady = true;

    // Engaged, then the guest makes the player busy: the body leaves aim facing where it aimed, and host aim
    // disengages.
    play({.aim = true, .aimDeltaX = 100.0});
    ASSERT_TRUE(session().hostAimEngaged());
    const auto frame = bridge().currentFrame();
    ASSERT_TRUE(frame && frame->snapshot && frame->status);
    LegacyMissionSnapshot busy = frame->snapshot->snapshot;
    busy.playerBusyA = true;
    test::publishTestFrame(bridge(), busy, frame->status->status);
    session().updateFirstPersonMovement({.aim = true, .aimDeltaX = 100.0});
    EXPECT_FALSE(session().hostAimEngaged());
    EXPECT_EQ(session().locomotion().aimSteering, 0);
    EXPECT_EQ(session().locomotion().heading, 100);

    // Still busy: aim held does nothing more.
    session().updateFirstPersonMovement({.aim = true, .aimDeltaX = 100.0});
    EXPECT_FALSE(session().hostAimEngaged());
    EXPECT_EQ(session().locomotion().heading, 100);
    EXPECT_FALSE(session().faulted());
}

TEST_F(FirstPersonMovement, ARefusedHeadingRestoreFaultsAndStopsTheSession) {
    play({.aim = true, .aimDeltaX = 100.0});
    ASSERT_TRUE(session().hostAimEngaged());
    // The guest loses its player record, so the heading has nowhere to go.
    test::writeWord(bridge(), kProfile.playerActor, 0);
    session().updateFirstPersonMovement({});
    EXPECT_TRUE(session().faulted());
    EXPECT_TRUE(session().stopped());
    EXPECT_EQ(session().sessionFaultReason(), "host-heading-restore");
    EXPECT_FALSE(bridge().running);
}

TEST_F(FirstPersonMovement, ABodyPositionReachesTheGuestPlayerInWholeUnitsWithItsYTurnedUp) {
    ASSERT_TRUE(bridge().writePlayerPosition(playerPositionRequest({120.5, -40.5, 299.4}, {100.0, 0.0, 300.0})));
    EXPECT_EQ(guestPosition(bridge()), (std::array<std::int32_t, 3>{121, 41, 299}));
    EXPECT_EQ(guestPosition(bridge(), 64), (std::array<std::int32_t, 3>{100, 0, 300})); // the previous position
}

// Aim held while a roll runs: the roll carries the body (aim steers only once it ends), 18 units along +x from
// where the guest keeps its player, and the move goes to the guest. Unless the guest has lost its player.
TEST_F(FirstPersonMovement, AMoveUnderAimReachesTheGuestPlayerOrFaultsTheSession) {
    for (const bool playerLost : {false, true}) {
        SCOPED_TRACE(playerLost);
        if (playerLost) {
            startSession();
        }
        PlayerLocomotion& body = GameplaySessionTestAccess::locomotion(session());
        body.x = RETAIL_MISSION_PLAYER_START_X;
        body.y = 0.0;
        body.z = RETAIL_MISSION_PLAYER_Z;
        body.heading = 1024;
        body.rootMotion.roll.clear();
        body.actionState = PlayerLocomotion::Roll;
        body.actionTimer = 5;
        if (playerLost) {
            test::writeWord(bridge(), kProfile.playerActor, 0);
        }
        session().updateFirstPersonMovement({.aim = true, .aimDeltaX = 40.0});
        EXPECT_EQ(body.x, RETAIL_MISSION_PLAYER_START_X + 18.0);
        EXPECT_EQ(body.heading, 1024); // a roll holds the view
        EXPECT_EQ(session().faulted(), playerLost);
        EXPECT_EQ(session().stopped(), playerLost);
        if (playerLost) {
            EXPECT_EQ(session().sessionFaultReason(), "host-position-write");
            EXPECT_FALSE(bridge().running);
            continue;
        }
        EXPECT_EQ(guestPosition(bridge()),
                  (std::array<std::int32_t, 3>{RETAIL_MISSION_PLAYER_START_X + 18, 0, RETAIL_MISSION_PLAYER_Z}));
        EXPECT_EQ(guestPosition(bridge(), 64),
                  (std::array<std::int32_t, 3>{RETAIL_MISSION_PLAYER_START_X, 0, RETAIL_MISSION_PLAYER_Z}));
    }
}

TEST(PlayerPositionRequest, RoundsHalvesAwayFromZeroWithinThirtyTwoBits) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        std::int32_t rounded;
    };
    const Case cases[] = {
        {0.5, 1},           {-0.5, -1},        {1.4999, 1},       {-2.5, -3},
        {2.5, 3},           {-0.4, 0},         {3e9, 2147483647}, {-3e9, -2147483647 - 1},
        {kNaN, 0},
    };
    for (const Case& c : cases) {
        const LegacyPlayerPositionRequest request = playerPositionRequest({c.value, c.value, c.value}, {1, 2, 3});
        EXPECT_EQ(request.position, (std::array{c.rounded, c.rounded, c.rounded})) << c.value;
        EXPECT_EQ(request.previousPosition, (std::array<std::int32_t, 3>{1, 2, 3}));
        EXPECT_TRUE(request.hasPreviousPosition);
    }
}

TEST_F(FirstPersonMovement, TickCountersAdvanceTheBodyTheFadeAndTheLivingActors) {
    // The guest's records carry no actor word in this build, so the frame import keeps no actor's state
    // active; the enemy's is made active here, as a skinned actor's import would leave it.
    const std::uint16_t enemy = session().definitionSlots()[RETAIL_MISSION_ENEMY_OBJECT];
    ASSERT_NE(enemy, kNoIndex);
    GameplaySessionTestAccess::runtimeState(session(), enemy).active = 1;
    const std::vector<MissionObjectRuntimeState> before(session().runtimeStates().begin(),
                                                        session().runtimeStates().end());
    ASSERT_TRUE(std::any_of(before.begin(), before.end(), [](const auto& s) { return s.active != 0; }));
    for (int tick = 0; tick < 3; ++tick) {
        session().advanceTickCounters();
    }
    const PlayerLocomotion& body = session().locomotion();
    EXPECT_EQ(body.movementCycleCounter, 3u);
    EXPECT_EQ(body.actionTickCounter, 0u); // no action runs
    EXPECT_EQ(body.subTickCounter, 0u);
    EXPECT_EQ(session().screenFadeLevel(), 240 - 3 * 15); // the restart that ends construction starts a fade
    const auto after = session().runtimeStates();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        const std::uint64_t advanced = before[i].active != 0 && before[i].poseClass != 12 ? 3 : 0;
        EXPECT_EQ(after[i].animationCounterA, before[i].animationCounterA + advanced) << i;
        EXPECT_EQ(after[i].animationCounterB, before[i].animationCounterB + advanced) << i;
    }
    // The fade ends at 0 and stays ended.
    for (int tick = 0; tick < 14; ++tick) {
        session().advanceTickCounters();
    }
    EXPECT_EQ(session().screenFadeLevel(), 0);
}

} // namespace
} // namespace cx::game
