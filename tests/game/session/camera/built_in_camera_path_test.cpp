#include "game/session/camera/built_in_camera_path.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace cx::game {
namespace {

double distance(const WorldPoint& a, const WorldPoint& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

TEST(BuiltInCameraPath, StartsBesideTheFirstPointAndRestsOnTheLastFromTick194) {
    const CameraEyeTarget end{{4849, -2301, 2812}, {4793, -2298, 2849}};
    const struct {
        std::uint32_t ticks;
        CameraEyeTarget pose;
    } cases[] = {
        {0, {{2372, -3206, 5977}, {3559, -2425, 4482}}},
        // The first step reaches the first point's neighbourhood and already heads for the second.
        {1, {{2378, -3205, 5981}, {3559, -2426, 4480}}},
        {194, end},
        {300, end},
        {0xFFFFFFFF, end},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(builtInCameraPath(c.ticks), c.pose) << "tick " << c.ticks;
    }
    EXPECT_NE(builtInCameraPath(193), end);
    EXPECT_EQ(kBuiltInCameraPathTicks, 194u);
}

// The eye moves on every step until the path ends, by at most 30 units (a little over where the PSX
// normalisation leaves its unit vector a few parts in a thousand long), and the target, slid along its chain
// in step with the eye, never leaves the chain's bounds: no step of the flight pauses, jumps or overshoots.
TEST(BuiltInCameraPath, EveryStepMovesTheEyeAtMost30AndKeepsTheTargetOnItsChain) {
    CameraEyeTarget previous = builtInCameraPath(1);
    for (std::uint32_t tick = 2; tick <= kBuiltInCameraPathTicks; ++tick) {
        const CameraEyeTarget pose = builtInCameraPath(tick);
        const double step = distance(pose.eye, previous.eye);
        EXPECT_LE(step, 30.1) << "tick " << tick;
        EXPECT_GT(step, 0.0) << "tick " << tick;
        EXPECT_GE(pose.target.x, 3546) << "tick " << tick;
        EXPECT_LE(pose.target.x, 4793) << "tick " << tick;
        EXPECT_GE(pose.target.y, -2426) << "tick " << tick;
        EXPECT_LE(pose.target.y, -2298) << "tick " << tick;
        EXPECT_GE(pose.target.z, 2849) << "tick " << tick;
        EXPECT_LE(pose.target.z, 4482) << "tick " << tick;
        previous = pose;
    }
}

} // namespace
} // namespace cx::game
