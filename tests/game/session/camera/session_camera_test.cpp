#include "game/bridge/snapshot/legacy_camera_projection.h"
#include "game/session/gameplay_session.h"
#include "support/session/box_level.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_models.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;
using test::boxFloor;
using test::boxWall;

// Lanes of one room, each a player spot at (x, 0, 0) facing +z with its own obstacle:
constexpr double kWallBehind100 = 0;   // a wall across z = -100
constexpr double kWallBehind30 = 1000; // a wall across z = -30
constexpr double kOpen = 2000;         // nothing but a blocking post at z = -300
constexpr double kWallAhead54 = 3000;  // a wall across z = 54, 20 ahead of the aim eye
constexpr double kPostAhead54 = 4000;  // a blocking post whose face is at z = 54
constexpr double kWallAtEye20 = 5000;  // a wall across z = 20, between the body and the aim eye

std::int16_t i16(double v) {
    return static_cast<std::int16_t>(v);
}

test::BoxPolygon wallAcrossZ(double laneX, std::int16_t z) {
    return boxWall(i16(laneX - 150), z, i16(laneX + 150), z, -400, 0);
}

test::BoxLevel laneLevel() {
    test::BoxRoom room;
    room.sections = {
        {{boxFloor(-500, 5500, -1000, 2000, 0)}},
        {{wallAcrossZ(kWallBehind100, -100), wallAcrossZ(kWallBehind30, -30)}},
        {{wallAcrossZ(kWallAhead54, 54), wallAcrossZ(kWallAtEye20, 20)}},
    };
    test::BoxLevel level;
    level.rooms = {room};
    level.templates.push_back({47, "POST.GMD", ""});
    level.models = {{"POST.GMD", test::syntheticBoxGmd(20, 300)}};
    level.objects.push_back(
        {.templateIndex = 1, .room = 0, .position = {static_cast<std::int32_t>(kOpen), 0, -300}});
    level.objects.push_back(
        {.templateIndex = 1, .room = 0, .position = {static_cast<std::int32_t>(kPostAhead54), 0, 74}});
    return level;
}

class SessionCamera : public ::testing::Test {
protected:
    SessionCamera()
        : package_(laneLevel().package())
        , session_(package_, false) {}

    PlayerLocomotion& body() { return Access::locomotion(session_); }

    // The body in a lane with its follow camera level with the target, 672 behind: the eye's distance from
    // the pivot is its distance along the ground.
    void followIn(double laneX) {
        Access::placeBody(session_, {laneX, 0, 0}, 0, false, {laneX, -185, -672}, {laneX, -185, 0});
    }

    // The stored eye's distance from the target it turns about.
    double followDistance() {
        const GameplayCameraPose& pose = session_.followCameraPose();
        return std::hypot(pose.eyeX - pose.targetX, pose.eyeY - pose.targetY, pose.eyeZ - pose.targetZ);
    }

    // The body in a lane in first-person aim, looking along +z: eye 34 ahead and 50 up, target 1600 ahead.
    void aimIn(double laneX) {
        Access::placeBody(session_, {laneX, 0, 0}, 0, true, {laneX, -50, 34}, {laneX, -50, 1634});
        body().cameraAnimationState = 6;
        Access::setAim(session_, true, 0.0);
    }

    MissionPackage package_;
    GameplaySession session_;
};

TEST_F(SessionCamera, FollowPullsInAgainstAWallKeeping18AndNeverCloserThan40AndIgnoresObjects) {
    const struct {
        double lane;
        double distance;
    } cases[] = {
        {kWallBehind100, 82},
        {kWallBehind30, 40},
        {kOpen, 672}, // the post behind is an object: the follow camera does not see it
    };
    for (const auto& c : cases) {
        followIn(c.lane);
        body().cameraEyeZ = 0; // a camera on its pivot leaves nothing to smooth from
        session_.updateFollowCameraPose();
        EXPECT_EQ(session_.followCameraSmoothing().valid, 0);
        followIn(c.lane);
        session_.updateFollowCameraPose();
        EXPECT_NEAR(followDistance(), c.distance, 1e-9) << "lane " << c.lane;
        // Straight back from the target, which the stored pose copies.
        const GameplayCameraPose& pose = session_.followCameraPose();
        EXPECT_EQ(pose.eyeX, c.lane);
        EXPECT_EQ(pose.eyeY, -185);
        EXPECT_NEAR(pose.eyeZ, -c.distance, 1e-9);
        EXPECT_EQ(pose.targetZ, 0);
    }
}

TEST_F(SessionCamera, FollowMovesBackOutByAtMost60PerUpdateButJumpsWhenAimChanges) {
    followIn(kWallBehind100);
    session_.updateFollowCameraPose();
    ASSERT_NEAR(followDistance(), 82, 1e-9);
    // The wall is gone from behind the body: out again at 60 per update, then the full distance.
    std::vector<double> distances;
    for (int update = 0; update < 11; ++update) {
        followIn(kOpen);
        session_.updateFollowCameraPose();
        distances.push_back(followDistance());
    }
    const std::vector<double> expected{142, 202, 262, 322, 382, 442, 502, 562, 622, 672, 672};
    ASSERT_EQ(distances.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(distances[i], expected[i], 1e-9) << "update " << i;
    }
    // Pulled in at once.
    followIn(kWallBehind100);
    session_.updateFollowCameraPose();
    EXPECT_NEAR(followDistance(), 82, 1e-9);
    // In aim the pivot is the body at eye height, and no growth limit holds; the target is still copied.
    followIn(kOpen);
    body().aimSteering = 1;
    body().cameraEyeZ = -500;
    session_.updateFollowCameraPose();
    const GameplayCameraPose& pose = session_.followCameraPose();
    EXPECT_NEAR(std::hypot(pose.eyeX - kOpen, pose.eyeZ), 500, 1e-9);
    EXPECT_EQ(session_.followCameraSmoothing().aimFlag, 1);
    EXPECT_EQ(pose.targetY, -185);
}

TEST_F(SessionCamera, FirstPersonBacksAwayFromWallsAndObjectsAndKeepsTheEyeOnTheBodysSide) {
    const struct {
        double lane;
        double eyeZ;
        double targetZ;
    } cases[] = {
        {kOpen, 34, 1634},
        // 20 ahead of the eye: back by (1 - 20/38) * 38 + 2 = 20.
        {kWallAhead54, 14, 1614},
        {kPostAhead54, 14, 1614},
        // The wall between body and eye pulls the eye to 18 short of it (z = 2, the target by as much), and
        // the wall now 18 ahead backs it away by (1 - 18/38) * 38 + 2 = 22.
        {kWallAtEye20, -20, 1580},
    };
    for (const auto& c : cases) {
        aimIn(c.lane);
        const GameplayCameraPose pose = session_.cameraPose();
        EXPECT_EQ(pose.eyeX, c.lane);
        EXPECT_EQ(pose.eyeY, -50);
        EXPECT_NEAR(pose.eyeZ, c.eyeZ, 1e-9) << "lane " << c.lane;
        EXPECT_EQ(pose.targetX, c.lane);
        EXPECT_EQ(pose.targetY, -50);
        EXPECT_NEAR(pose.targetZ, c.targetZ, 1e-9) << "lane " << c.lane;
        EXPECT_EQ(pose.animationState, 6);
    }
}

TEST_F(SessionCamera, FirstPersonNeedsTheAimRequestAndTheSteeringBodyElseShowsTheGuestCamera) {
    ASSERT_TRUE(session_.bridge().running);
    const auto snapshot = session_.bridge().currentSnapshot();
    ASSERT_TRUE(snapshot);
    GameplayCameraPose guest;
    guest.eyeX = snapshot->cameraEye[0];
    guest.eyeY = snapshot->cameraEye[1];
    guest.eyeZ = snapshot->cameraEye[2];
    guest.targetX = snapshot->cameraTarget[0];
    guest.targetY = -snapshot->cameraTarget[1]; // kept negated
    guest.targetZ = snapshot->cameraTarget[2];
    guest.projectionDistance =
        legacyCameraProjectionDistance(snapshot->projectionDistance, snapshot->fieldOfView);
    EXPECT_EQ(session_.cameraPose(), guest);

    aimIn(kOpen);
    EXPECT_EQ(session_.cameraPose().eyeZ, 34);
    Access::setAim(session_, false, 0.0);
    EXPECT_EQ(session_.cameraPose(), guest);
    aimIn(kOpen);
    body().aimSteering = 0;
    EXPECT_EQ(session_.cameraPose(), guest);
}

// The lean applies only with a sideways aim step and an engaged anchor: then eye and target move across the
// view by the guest camera's drift since the anchor.
TEST_F(SessionCamera, FirstPersonLeansWithTheGuestCameraOnlyWhileStrafingFromAnEngagedAnchor) {
    const auto snapshot = session_.bridge().currentSnapshot();
    ASSERT_TRUE(snapshot && snapshot->hasPlayerPose);
    const WorldPoint eye{double(snapshot->cameraEye[0]), 0, double(snapshot->cameraEye[2])};
    const WorldPoint target{double(snapshot->cameraTarget[0]), 0, double(snapshot->cameraTarget[2])};
    const WorldPoint player{double(snapshot->playerTranslation[0]), 0,
                            double(snapshot->playerTranslation[2])};
    // At the anchor the guest camera stood 12 further towards -x relative to its player.
    const GuestCameraPlacement anchor{{eye.x - 12, 0, eye.z}, {target.x - 12, 0, target.z}, player};

    aimIn(kOpen);
    Access::setAim(session_, true, 0.5);
    EXPECT_EQ(session_.cameraPose().eyeX, kOpen); // no anchor yet
    Access::engageAimAnchor(session_, anchor);
    const GameplayCameraPose leaning = session_.cameraPose();
    EXPECT_NEAR(leaning.eyeX, kOpen + 12, 1e-9);
    EXPECT_NEAR(leaning.targetX, kOpen + 12, 1e-9);
    EXPECT_NEAR(leaning.eyeZ, 34, 1e-9);
    Access::setAim(session_, true, 1e-5);
    EXPECT_EQ(session_.cameraPose().eyeX, kOpen);
}

TEST_F(SessionCamera, WithoutAGuestFrameTheModeChoosesPathOrbitOrTheStoredFollowPose) {
    session_.bridge().running = false;

    Access::setMode(session_, GameplayMode::Intro, 0);
    GameplayCameraPose pose = session_.cameraPose();
    EXPECT_EQ(pose, (GameplayCameraPose{2372, -3206, 5977, 3559, -2425, 4482, 320, 0}));
    Access::setMode(session_, GameplayMode::Intro, 250);
    pose = session_.cameraPose();
    EXPECT_EQ(pose, (GameplayCameraPose{4849, -2301, 2812, 4793, -2298, 2849, 320, 0}));

    Access::setMode(session_, GameplayMode::EndOrbit, 7);
    pose = session_.cameraPose();
    EXPECT_NEAR(std::hypot(pose.eyeX + 309, pose.eyeZ - 426), 1300, 1e-9);
    EXPECT_NEAR(pose.eyeX, 1300 * std::cos(2.35) - 309, 1e-9);
    EXPECT_EQ(pose.eyeY, 198);
    EXPECT_EQ(pose.targetX, -309);
    EXPECT_EQ(pose.targetY, 958);
    EXPECT_EQ(pose.targetZ, 426);
    EXPECT_EQ(pose.projectionDistance, 320);

    // In gameplay: the stored follow pose, all four words, even with first-person aim asked for. The restart
    // that ends construction has computed it already.
    Access::setMode(session_, GameplayMode::Gameplay, 0);
    EXPECT_NE(session_.followCameraPose(), GameplayCameraPose{});
    EXPECT_EQ(session_.cameraPose(), session_.followCameraPose());
    followIn(kWallBehind100);
    body().cameraAnimationState = 11;
    body().cameraProjectionDistance = 320;
    session_.updateFollowCameraPose();
    aimIn(kOpen);
    pose = session_.cameraPose();
    EXPECT_EQ(pose, session_.followCameraPose());
    EXPECT_NEAR(pose.eyeZ, -82, 1e-9);
    EXPECT_EQ(pose.animationState, 11);
}

// The eye alone, which the texture residency asks for every frame, is the eye of the whole pose in each of the
// pose's cases: the guest camera, first-person aim with and without a lean, and the cameras without a frame.
TEST_F(SessionCamera, TheEyeAloneIsThePosesEyeInEveryCase) {
    const auto expectEyeOfPose = [&](const char* situation) {
        const GameplayCameraPose pose = session_.cameraPose();
        const WorldPoint eye = session_.cameraEye();
        EXPECT_EQ(eye.x, pose.eyeX) << situation;
        EXPECT_EQ(eye.y, pose.eyeY) << situation;
        EXPECT_EQ(eye.z, pose.eyeZ) << situation;
    };
    const auto snapshot = session_.bridge().currentSnapshot();
    ASSERT_TRUE(snapshot && snapshot->hasPlayerPose);
    expectEyeOfPose("guest camera");
    EXPECT_EQ(session_.cameraEye().x, snapshot->cameraEye[0]);

    aimIn(kWallAtEye20);
    expectEyeOfPose("aim pulled in and backed away from walls");
    EXPECT_NEAR(session_.cameraEye().z, -20, 1e-9);
    const GuestCameraPlacement anchor{{double(snapshot->cameraEye[0]) - 12, 0, double(snapshot->cameraEye[2])},
                                      {double(snapshot->cameraTarget[0]) - 12, 0, double(snapshot->cameraTarget[2])},
                                      {double(snapshot->playerTranslation[0]), 0,
                                       double(snapshot->playerTranslation[2])}};
    aimIn(kOpen);
    Access::setAim(session_, true, 0.5);
    Access::engageAimAnchor(session_, anchor);
    expectEyeOfPose("aim leaning");
    EXPECT_NEAR(session_.cameraEye().x, kOpen + 12, 1e-9);

    session_.bridge().running = false;
    Access::setMode(session_, GameplayMode::Intro, 250);
    expectEyeOfPose("intro path");
    Access::setMode(session_, GameplayMode::EndOrbit, 7);
    expectEyeOfPose("end orbit");
    Access::setMode(session_, GameplayMode::Gameplay, 0);
    followIn(kWallBehind100);
    session_.updateFollowCameraPose();
    expectEyeOfPose("stored follow pose");
    EXPECT_NEAR(session_.cameraEye().z, -82, 1e-9);
}

} // namespace
} // namespace cx::game
