#include "culling_fixture.h"
#include "math/gte_matrix.h"
#include "render/world/culling/facing_normal.h"

#include <cmath>
#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

using math::GteShortVector;
using math::PrecisePoint;

void expectNear(const PrecisePoint& actual, const PrecisePoint& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

// y grows downwards, so an eye above a floor has the lower y and the floor's normal toward it points to -y,
// whichever way the triangle is wound; from below it points to +y.
TEST_F(CullingTest, TriangleNormalsFaceTheEye) {
    const double r = 1.0 / std::sqrt(2.0);
    const struct {
        const char* name;
        GteShortVector p0, p1, p2;
        PrecisePoint eye;
        PrecisePoint normal;
    } cases[] = {
        {"floor seen from above", {0, 0, 0}, {100, 0, 0}, {0, 0, 100}, {30, -500, 30}, {0, -1, 0}},
        {"floor seen from above, wound the other way",
         {0, 0, 0},
         {0, 0, 100},
         {100, 0, 0},
         {30, -500, 30},
         {0, -1, 0}},
        {"floor seen from below", {0, 0, 0}, {100, 0, 0}, {0, 0, 100}, {30, 500, 30}, {0, 1, 0}},
        {"floor seen from below, wound the other way",
         {0, 0, 0},
         {0, 0, 100},
         {100, 0, 0},
         {30, 500, 30},
         {0, 1, 0}},
        {"a wall far from the origin",
         {1000, 0, 5000},
         {1000, -300, 5000},
         {1000, 0, 5400},
         {0, 0, 0},
         {-1, 0, 0}},
        {"a slope, unit length", {0, 0, 0}, {100, 0, 0}, {0, 100, 100}, {0, -1000, 1000}, {0, -r, r}},
        {"seen edge-on: the winding's direction",
         {0, 0, 0},
         {100, 0, 0},
         {0, 0, 100},
         {500, 0, 500},
         {0, -1, 0}},
        {"the widest shorts",
         {-32768, 0, -32768},
         {32767, 0, -32768},
         {-32768, 0, 32767},
         {0, 32767, 0},
         {0, 1, 0}},
        {"two coincident corners", {5, 6, 7}, {5, 6, 7}, {100, 0, 0}, {0, -500, 0}, {0, 0, 0}},
        {"all three coincident", {5, 6, 7}, {5, 6, 7}, {5, 6, 7}, {0, -500, 0}, {0, 0, 0}},
        {"collinear corners", {0, 0, 0}, {10, 20, 30}, {-20, -40, -60}, {0, -500, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gFrameEyePoint = c.eye;
        expectNear(faceNormalTowardViewer(c.p0, c.p1, c.p2), c.normal);
    }
}

// A quad's plane is that of its first three corners; the side is decided from the centre of all four. The
// bent quad's fourth corner rises 300 above the plane y = 0, so its centre lies at y -75: an eye at y -40 is
// above the first three corners but below that centre.
TEST_F(CullingTest, QuadNormalsFaceTheEyeFromTheirCentre) {
    const struct {
        const char* name;
        GteShortVector p0, p1, p2, p3;
        PrecisePoint eye;
        PrecisePoint normal;
    } cases[] = {
        {"flat floor from above",
         {0, 0, 0},
         {100, 0, 0},
         {100, 0, 100},
         {0, 0, 100},
         {50, -500, 50},
         {0, -1, 0}},
        {"flat floor from above, wound the other way",
         {0, 0, 100},
         {100, 0, 100},
         {100, 0, 0},
         {0, 0, 0},
         {50, -500, 50},
         {0, -1, 0}},
        {"bent quad, eye between the planes' centres",
         {0, 0, 0},
         {100, 0, 0},
         {0, 0, 100},
         {100, -300, 100},
         {50, -40, 50},
         {0, 1, 0}},
        {"first three corners coincident",
         {1, 1, 1},
         {1, 1, 1},
         {1, 1, 1},
         {100, 0, 0},
         {0, -500, 0},
         {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gFrameEyePoint = c.eye;
        expectNear(quadFaceNormalTowardViewer(c.p0, c.p1, c.p2, c.p3), c.normal);
    }
}

} // namespace
} // namespace cx::platform::test
