// The near-plane clipper on its own: what it keeps, where it cuts, and that nothing writes past its record.

#include "render/world/submit/near_plane_clip.h"
#include "submit_fixture.h"
#include "support/expect_error.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace cx::platform::test {
namespace {

using cx::test::invalidData;
using cx::test::thrownError;

ClipVertex at(double x, double y, double z, double u = 0.0, double v = 0.0) {
    return {x, y, z, u, v, 100.0, 150.0, 200.0};
}

class NearPlaneClip : public SubmitTest {};

TEST_F(NearPlaneClip, LerpSnapsThePositionToTheFixedGridAndInterpolatesTheRest) {
    const ClipVertex a{0.0, 0.0, 0.0, 10.0, 20.0, 0.0, 255.0, 30.0};
    const ClipVertex b{1.0, -3.0, 1.0 / 8192.0 * 3.0, 20.0, 40.0, 100.0, 0.0, 31.0};
    const ClipVertex m = lerpClipVertex(a, b, 0.3);
    EXPECT_EQ(m.x, std::nearbyint(0.3 * 4096.0) / 4096.0); // 1229/4096, not 0.3
    EXPECT_EQ(m.y, std::nearbyint(-0.9 * 4096.0) / 4096.0);
    // 3/8192 at t = 1 lies halfway between two grid points: it goes to the even one, 2/4096.
    EXPECT_EQ(lerpClipVertex(a, b, 1.0).z, 2.0 / 4096.0);
    EXPECT_DOUBLE_EQ(m.u, 13.0);
    EXPECT_DOUBLE_EQ(m.v, 26.0);
    EXPECT_DOUBLE_EQ(m.r, 30.0);
    EXPECT_DOUBLE_EQ(m.g, 178.5);
    EXPECT_DOUBLE_EQ(m.b, 30.3);
    // The blend is exact at t = 1.
    const ClipVertex end = lerpClipVertex(a, b, 1.0);
    EXPECT_EQ(end.x, b.x);
    EXPECT_EQ(end.u, b.u);
    EXPECT_EQ(end.b, b.b);
}

TEST_F(NearPlaneClip, KeepsWhatLiesAtOrBeyondTheNearPlaneAndCutsTheEdgesThatCross) {
    struct Case {
        const char* name;
        std::vector<ClipVertex> polygon;
        std::vector<std::array<double, 3>> expected; // positions in order
    };
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"wholly in front",
         {at(0, 0, 100), at(10, 0, 100), at(0, 10, 50)},
         {{0, 0, 100}, {10, 0, 100}, {0, 10, 50}}},
        {"wholly behind", {at(0, 0, 10), at(10, 0, 20), at(0, 10, 33.9)}, {}},
        // The first vertex behind: the cut on the edge from the last vertex comes first, then the one after
        // it.
        {"one behind",
         {at(0, 0, 14), at(10, 0, 54), at(0, 10, 54)},
         {{0, 5, 34}, {5, 0, 34}, {10, 0, 54}, {0, 10, 54}}},
        {"two behind", {at(0, 0, 14), at(10, 0, 14), at(0, 40, 54)}, {{0, 20, 34}, {5, 20, 34}, {0, 40, 54}}},
        {"a vertex on the plane",
         {at(0, 0, 34), at(10, 0, 100), at(0, 10, 20)},
         {{0, 0, 34}, {10, 0, 100}, {1.75, 8.25, 34}}},
        {"an edge on the plane, the rest behind",
         {at(0, 0, 34), at(10, 0, 34), at(0, 10, 20)},
         {{0, 0, 34}, {10, 0, 34}}},
    };
    // "a vertex on the plane": only the edge from (10, 0, 100) to (0, 10, 20) crosses, at t = 66/80; the grid
    // snap takes the rounding of that t off the cut.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ClippedPolygon<4> clipped = clipTriangleToNearPlane(c.polygon, camera_);
        ASSERT_EQ(clipped.count, c.expected.size());
        for (std::size_t i = 0; i < clipped.count; ++i) {
            const ClipVertex& v = clipped.vertices[i];
            const std::array<double, 3>& e = c.expected[i];
            EXPECT_EQ(v.x, e[0]) << i;
            EXPECT_EQ(v.y, e[1]) << i;
            EXPECT_EQ(v.z, e[2]) << i;
        }
    }
}

TEST_F(NearPlaneClip, CutVerticesCarryTheirEdgesTextureAndColour) {
    const std::array<ClipVertex, 3> triangle{ClipVertex{0, 0, 14, 0, 0, 0, 0, 0},
                                             ClipVertex{10, 0, 54, 64, 0, 255, 0, 0},
                                             ClipVertex{0, 10, 54, 0, 64, 0, 255, 0}};
    const ClippedPolygon<4> clipped = clipTriangleToNearPlane(triangle, camera_);
    ASSERT_EQ(clipped.count, 4u);
    // Halfway along (0,10,54) -> (0,0,14) and (0,0,14) -> (10,0,54).
    EXPECT_DOUBLE_EQ(clipped.vertices[0].v, 32.0);
    EXPECT_DOUBLE_EQ(clipped.vertices[0].g, 127.5);
    EXPECT_DOUBLE_EQ(clipped.vertices[1].u, 32.0);
    EXPECT_DOUBLE_EQ(clipped.vertices[1].r, 127.5);
}

TEST_F(NearPlaneClip, TheNearDistanceIsReadAtEveryCall) {
    const std::array<ClipVertex, 3> triangle{at(0, 0, 10), at(10, 0, 10), at(0, 10, 10)};
    EXPECT_EQ(clipTriangleToNearPlane(triangle, camera_).count, 0u);
    worldNearDistance = 1.0; // the player's close-up lowers it
    EXPECT_EQ(clipTriangleToNearPlane(triangle, camera_).count, 3u);
}

TEST_F(NearPlaneClip, AQuadClipsToAtMostFiveAndANonConvexOneFailsRatherThanOverrunItsRecord) {
    const std::array<ClipVertex, 4> quad{at(0, 0, 10), at(10, 0, 100), at(10, 10, 100), at(0, 10, 100)};
    EXPECT_EQ(clipPolygonToNearPlane(quad, camera_).count, 5u);
    // Alternately in front and behind: four crossings and two kept vertices need six places.
    const std::array<ClipVertex, 4> bowTie{at(0, 0, 100), at(10, 0, 10), at(10, 10, 100), at(0, 10, 10)};
    EXPECT_EQ(thrownError([&] { clipPolygonToNearPlane(bowTie, camera_); }),
              invalidData("Clipped polygon exceeds its fixed capacity"));
    // A triangle cannot cross more than twice, whatever its depths; a NaN depth counts as behind.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::array<ClipVertex, 3> broken{at(0, 0, nan), at(10, 0, 100), at(0, 10, 100)};
    EXPECT_EQ(clipTriangleToNearPlane(broken, camera_).count, 4u);
}

} // namespace
} // namespace cx::platform::test
