#include "culling_fixture.h"
#include "math/gte_matrix.h"
#include "platform/hal/gte/pgxp.h"
#include "render/world/camera/camera_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/culling/view_volume.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <vector>

namespace cx::platform::test {
namespace {

using math::GteMatrix;
using math::PrecisePoint;

// With the identity camera and H = 320 a point is right of the widened pyramid when x > 0.9 z and below it
// when y > 0.6 z; with the near distance 34 it is near the eye when z < 2. The cases sit on both sides of
// each of those lines.
TEST_F(CullingTest, PointSetsAgainstTheNearRegionAndTheSides) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<PrecisePoint> points;
        bool outside;
    } cases[] = {
        {"empty", {}, false},
        {"in the middle of the view", {{0, 0, 100}}, false},
        {"all nearer than the near distance less 32", {{0, 0, 1.9}, {0, 0, -500}, {5000, 0, 0}}, true},
        {"all exactly at the near distance less 32", {{0, 0, 2}, {0, 0, 2}}, false},
        {"one near the eye, the others far and off to the right",
         {{0, 0, 1}, {2000, 0, 100}, {900, 0, 50}},
         false},
        {"wholly right of the view", {{1000, 0, 500}, {601, 0, 600}, {4000, 300, 4000}}, true},
        {"right, one point on the side plane", {{1000, 0, 500}, {900, 0, 1000}}, false},
        {"right, one point just past the side plane", {{1000, 0, 500}, {901, 0, 1000}}, true},
        {"wholly left of the view", {{-901, 0, 1000}, {-3000, 50, 100}}, true},
        {"spanning from left to right", {{-1000, 0, 500}, {1000, 0, 500}}, false},
        {"wholly below the view", {{0, 601, 1000}, {500, 2000, 40}}, true},
        {"wholly above the view", {{0, -601, 1000}, {-500, -2000, 40}}, true},
        {"on the lower side plane", {{0, 600, 1000}}, false},
        {"right and above, but on no one side together", {{1000, 0, 500}, {0, -1000, 500}}, false},
        {"a point that is not a number", {{1000, 0, 500}, {nan, 0, 500}}, false},
    };
    const ViewVolume view = buildViewVolume(kIdentityCamera, 320);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isPointSetOutsideView(view, c.points), c.outside);
    }
}

// Boxes take the same test on their eight corners. An axis-aligned box in front of an identity camera has
// four corners at its nearest depth, so "kept with some corners near" is four corners there.
TEST_F(CullingTest, BoxesByTheirCorners) {
    const struct {
        const char* name;
        game::Box16 box;
        bool outside;
    } cases[] = {
        {"every corner more than 32 nearer than the near distance", {-100, -100, -400, 100, 100, 1}, true},
        {"the far face at the limit", {-100, -100, -400, 100, 100, 2}, false},
        {"near corners with far ones, all off to the right", {3000, -10, 0, 4000, 10, 3000}, false},
        {"wholly right of the view", {3000, -10, 100, 4000, 10, 3000}, true},
        {"around the view axis", {-10, -10, 100, 10, 10, 200}, false},
        {"wholly below the view", {-10, 700, 100, 10, 800, 1000}, true},
        {"wholly left of the view", {-4000, -10, 100, -3000, 10, 3000}, true},
        {"across the left side plane", {-1000, -10, 500, 0, 10, 500}, false},
        {"wholly above the view", {-10, -800, 100, 10, -700, 1000}, true},
        {"right, its nearest edge on the side plane", {900, -10, 1000, 1000, 10, 1000}, false},
        {"right, its nearest edge just past the side plane", {901, -10, 1000, 1000, 10, 1000}, true},
        {"above, its lowest edge on the side plane", {-10, -700, 1000, 10, -600, 1000}, false},
        {"minimum above maximum, taken as it stands", {4000, 10, 3000, 3000, -10, 100}, true},
    };
    const ViewVolume view = buildViewVolume(kIdentityCamera, 320);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isBoxOutsideView(view, c.box), c.outside);
    }
}

// The player's close-up drawing lowers the near distance to 1: points at the eye are then no longer skipped
// as near, and a set the default distance skips is kept.
TEST_F(CullingTest, TheNearRegionFollowsTheNearDistance) {
    const std::vector<PrecisePoint> atTheEye{{0, 0, 0}, {0, 0, 1}, {1, 1, 1.5}};
    const ViewVolume view = buildViewVolume(kIdentityCamera, 320);
    EXPECT_TRUE(isPointSetOutsideView(view, atTheEye));
    worldNearDistance = 1.0;
    EXPECT_FALSE(isPointSetOutsideView(view, atTheEye));
    EXPECT_TRUE(isPointSetOutsideView(view, std::vector<PrecisePoint>{{0, 0, -31.5}, {0, 0, -40}}));
}

// A projection distance of 0 or less would make every side test compare 0 with the depth, and nothing would
// ever lie beside the view; it is taken as 1. With H = 1 a point at depth 3 is right of the view once x >
// 864.
TEST_F(CullingTest, ProjectionDistanceBelowOneIsOne) {
    const std::vector<PrecisePoint> right{{1000, 0, 3}};
    for (const std::int32_t h : {0, -5, std::numeric_limits<std::int32_t>::min(), 1}) {
        SCOPED_TRACE(h);
        const ViewVolume view = buildViewVolume(kIdentityCamera, h);
        EXPECT_EQ(view.projectionDistance, 1.0);
        EXPECT_TRUE(isPointSetOutsideView(view, right));
    }
}

// The volume of a registered camera is its precise basis and translation; a copy of the matrix elsewhere, or
// the matrix once its integers change, falls back to the integer terms. The eye lies 0.4 off the integers, so
// the two depths of a point differ by 0.4, which moves a point across the near limit.
TEST_F(CullingTest, PreciseCameraAgainstTheIntegerOne) {
    const CameraPose pose{.eye = {0, 0, -100.4}, .target = {0, 0, 100}};
    GteMatrix camera = buildGteCameraMatrix(pose);
    registerPreciseCamera(&camera, pose);
    const CameraBasis basis = buildLookAtBasis(pose);

    const ViewVolume precise = buildViewVolume(camera, 320);
    const double expectedRotation[9] = {basis.right.x,   basis.right.y,   basis.right.z,
                                        basis.up.x,      basis.up.y,      basis.up.z,
                                        basis.forward.x, basis.forward.y, basis.forward.z};
    for (int i = 0; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(precise.rotation[i], expectedRotation[i]) << i;
    }
    EXPECT_NEAR(precise.translation[2], 100.4, 1e-9);

    const GteMatrix copy = camera;
    const ViewVolume integer = buildViewVolume(copy, 320);
    EXPECT_EQ(integer.rotation, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(integer.translation, (std::array<double, 3>{0, 0, 100}));

    // World z -98.2: precise depth 2.2 (kept), integer depth 1.8 (near the eye, skipped).
    const std::vector<PrecisePoint> point{{0, 0, -98.2}};
    EXPECT_FALSE(isPointSetOutsideView(precise, point));
    EXPECT_TRUE(isPointSetOutsideView(integer, point));

    camera.t[2] = 101;
    EXPECT_EQ(buildViewVolume(camera, 320).translation, (std::array<double, 3>{0, 0, 101}));
}

// The two volumes differ only by the matrix terms' rounding (at most 1/8192) and the eye's fraction, so over
// a turning camera and a ring of boxes, none of which lies that close to a side, they give the same answers;
// a transposed or misscaled integer volume would not.
TEST_F(CullingTest, PreciseAndIntegerVolumesAgreeAwayFromTheEdges) {
    int outside = 0;
    int kept = 0;
    for (int step = 0; step < 64; ++step) {
        resetAll();
        const double angle = step * 0.1;
        const CameraPose pose{
            .eye = {10.3, -20.7, 5.5},
            .target = {10.3 + 100 * std::sin(angle), -20.7 + 30, 5.5 + 100 * std::cos(angle)}};
        GteMatrix camera = buildGteCameraMatrix(pose);
        registerPreciseCamera(&camera, pose);
        const ViewVolume precise = buildViewVolume(camera, 320);
        const GteMatrix copy = camera;
        const ViewVolume integer = buildViewVolume(copy, 320);
        ASSERT_NE(precise, integer);
        for (int b = 0; b < 16; ++b) {
            const double a = b * 0.4;
            const auto cx = static_cast<std::int16_t>(std::lround(2000 * std::sin(a)));
            const auto cz = static_cast<std::int16_t>(std::lround(2000 * std::cos(a)));
            const game::Box16 box{
                static_cast<std::int16_t>(cx - 50), -50, static_cast<std::int16_t>(cz - 50),
                static_cast<std::int16_t>(cx + 50), 50,  static_cast<std::int16_t>(cz + 50)};
            const bool answer = isBoxOutsideView(precise, box);
            EXPECT_EQ(isBoxOutsideView(integer, box), answer) << "step " << step << " box " << b;
            (answer ? outside : kept) += 1;
        }
    }
    // Both answers occur, so the comparison says something.
    EXPECT_GT(outside, 100);
    EXPECT_GT(kept, 100);
}

// A model box placed by a turned pose: the same bar is beside the view, in front of it or behind the eye by
// its pose alone. Poses store the y translation negated, so t[1] = 1000 lifts the object to world y -1000.
TEST_F(CullingTest, ModelBoxesPlacedByTheirPose) {
    const game::Box16 bar{300, -10, -10, 1000, 10, 10};  // along model +x
    const game::Box16 post{-10, 0, 300, 10, 1400, 1000}; // model y 0..1400, along model +z
    const game::Box16 reach{0, -10, -10, 1200, 10, 10};  // along model +x from its origin
    const struct {
        const char* name;
        game::Box16 box;
        GteMatrix pose;
        bool outside;
    } cases[] = {
        {"unturned: the bar lies right of the view",
         bar,
         {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {0, 0, 200}},
         true},
        {"turned a quarter so that model x is world +z: in front",
         bar,
         {{{0, 0, -4096}, {0, 4096, 0}, {4096, 0, 0}}, {0, 0, 200}},
         false},
        {"turned the other way: behind the eye",
         bar,
         {{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}, {0, 0, 200}},
         true},
        {"lifted by its negated y translation: spans the view",
         post,
         {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {0, 1000, 200}},
         false},
        {"lowered by it: below the view",
         post,
         {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {0, -1000, 200}},
         true},
        {"turned half about y: the bar reaches across the left side into view",
         reach,
         {{{-4096, 0, 0}, {0, 4096, 0}, {0, 0, -4096}}, {0, 0, 1000}},
         false},
        {"turned half about y, further out: wholly left",
         reach,
         {{{-4096, 0, 0}, {0, 4096, 0}, {0, 0, -4096}}, {-1500, 0, 1000}},
         true},
        {"turned half about z and lowered: the post hangs up into view",
         post,
         {{{-4096, 0, 0}, {0, -4096, 0}, {0, 0, 4096}}, {0, -1000, 200}},
         false},
    };
    const ViewVolume view = buildViewVolume(kIdentityCamera, 320);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isModelBoxOutsideView(view, c.box, c.pose), c.outside);
    }
}

} // namespace
} // namespace cx::platform::test

namespace cx::platform::test {
namespace {

// The boxes are decided from their ranges rather than corner by corner; over turned objects and a turned
// camera the answer is the one the eight corners give as a point set, placed one by one.
TEST_F(CullingTest, BoxesAnswerAsTheirCornersDo) {
    const CameraPose pose{.eye = {120.5, -300.25, -40.75}, .target = {900, -100, 1500}};
    GteMatrix camera = buildGteCameraMatrix(pose);
    registerPreciseCamera(&camera, pose);
    const ViewVolume view = buildViewVolume(camera, 320);
    std::uint32_t seed = 12345;
    const auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(2 * range + 1)) - range;
    };
    int outside = 0;
    int kept = 0;
    for (int i = 0; i < 2000; ++i) {
        const double yaw = next(2048) * std::numbers::pi / 2048;
        const double pitch = next(2048) * std::numbers::pi / 2048;
        const auto term = [](double v) { return static_cast<std::int16_t>(std::lround(v * 4096)); };
        const GteMatrix objectPose{{{term(std::cos(yaw)), 0, term(std::sin(yaw))},
                                    {term(std::sin(yaw) * std::sin(pitch)), term(std::cos(pitch)),
                                     term(-std::cos(yaw) * std::sin(pitch))},
                                    {term(-std::sin(yaw) * std::cos(pitch)), term(std::sin(pitch)),
                                     term(std::cos(yaw) * std::cos(pitch))}},
                                   {next(3000), next(1000), next(3000)}};
        const auto a = static_cast<std::int16_t>(next(400));
        const auto b = static_cast<std::int16_t>(next(400));
        const auto c = static_cast<std::int16_t>(next(400));
        const game::Box16 box{a,
                              b,
                              c,
                              static_cast<std::int16_t>(a + 1 + next(300) + 300),
                              static_cast<std::int16_t>(b + 1 + next(300) + 300),
                              static_cast<std::int16_t>(c + 1 + next(300) + 300)};
        std::vector<PrecisePoint> corners;
        std::vector<PrecisePoint> placed;
        for (int corner = 0; corner < 8; ++corner) {
            const double x = (corner & 1) != 0 ? box.maxX : box.minX;
            const double y = (corner & 2) != 0 ? box.maxY : box.minY;
            const double z = (corner & 4) != 0 ? box.maxZ : box.minZ;
            corners.push_back({x, y, z});
            placed.push_back(math::transformPoint(x, y, z, objectPose));
        }
        const bool answer = isPointSetOutsideView(view, placed);
        EXPECT_EQ(isModelBoxOutsideView(view, box, objectPose), answer) << "case " << i;
        EXPECT_EQ(isBoxOutsideView(view, box), isPointSetOutsideView(view, corners)) << "case " << i;
        (answer ? outside : kept) += 1;
    }
    EXPECT_GT(outside, 400);
    EXPECT_GT(kept, 400);
}

} // namespace
} // namespace cx::platform::test
