// Screen rectangles placed in the world at their points' depths.

#include "render/models/mesh/screen_quad_unprojection.h"

#include <gtest/gtest.h>
#include <limits>

namespace cx::platform::test {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Looking along +x from (100, 0, 0): right is -z... any orthonormal basis does.
ScreenQuadView sideView() {
    return {{100, 0, 0}, {0, 0, -1}, {0, -1, 0}, {1, 0, 0}, 200.0, 34.0};
}

TEST(ScreenQuadUnprojection, RectanglesStandAtTheirPointsDepthsScaledByDepthOverTheProjectionDistance) {
    const ScreenRect first{-10, -20, 30, 40};
    const ScreenRect second{0, 0, 100, 50};
    const ScreenQuadPair pair = unprojectScreenQuadPair(first, second, {500, 7, 9}, {300, 0, 0}, sideView());
    ASSERT_TRUE(pair.valid);
    EXPECT_DOUBLE_EQ(pair.depths[0], 400.0);
    EXPECT_DOUBLE_EQ(pair.depths[1], 200.0);
    // Scale 2 at depth 400: corner x0 = -10 along right (-z) is z = 20, y0 = -20 along up (-y) is y = 40.
    EXPECT_EQ(pair.corners[0][0], (math::PrecisePoint{500, 40, 20}));
    EXPECT_EQ(pair.corners[0][1], (math::PrecisePoint{500, -80, -60}));
    EXPECT_EQ(pair.centres[0], (math::PrecisePoint{500, -20, -20}));
    // Scale 1 at depth 200; the point's own offset from the view axis does not move the rectangle.
    EXPECT_EQ(pair.corners[1][1], (math::PrecisePoint{300, -50, -100}));
    EXPECT_EQ(pair.centres[1], (math::PrecisePoint{300, -25, -50}));
}

TEST(ScreenQuadUnprojection, ANearOrBehindPointOrAValueThatIsNotFiniteGivesNoQuads) {
    struct Case {
        const char* name;
        ScreenRect first;
        math::PrecisePoint firstPoint;
        math::PrecisePoint secondPoint;
        ScreenQuadView view;
    };
    ScreenQuadView flat = sideView();
    flat.projectionDistance = 0.0;
    ScreenQuadView nanBasis = sideView();
    nanBasis.up.y = kNan;
    ScreenQuadView nanNear = sideView();
    nanNear.nearDistance = kNan;
    const ScreenRect rect{0, 0, 1, 1};
    const std::vector<Case> cases{
        {"at the near distance", rect, {134, 0, 0}, {300, 0, 0}, sideView()},
        {"behind the eye", rect, {300, 0, 0}, {0, 0, 0}, sideView()},
        {"a projection distance of 0", rect, {300, 0, 0}, {300, 0, 0}, flat},
        {"a basis that is not finite", rect, {300, 0, 0}, {300, 0, 0}, nanBasis},
        {"a near distance that is not finite", rect, {300, 0, 0}, {300, 0, 0}, nanNear},
        {"a point that is not finite", rect, {300, kInfinity, 0}, {300, 0, 0}, sideView()},
        {"a rectangle that is not finite", {0, kNan, 1, 1}, {300, 0, 0}, {300, 0, 0}, sideView()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenQuadPair pair =
            unprojectScreenQuadPair(c.first, rect, c.firstPoint, c.secondPoint, c.view);
        EXPECT_EQ(pair, ScreenQuadPair{});
    }
    EXPECT_TRUE(unprojectScreenQuadPair(rect, rect, {134.5, 0, 0}, {300, 0, 0}, sideView()).valid);
}

} // namespace
} // namespace cx::platform::test
