// The screen-space facing and guard-band tests, on packed words and on the frame's precise vertices.

#include "render/world/submit/screen_facing.h"
#include "render/world/submit/world_packet_store.h"
#include "submit_fixture.h"
#include "support/render/packet_builder.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace cx::platform::test {
namespace {

using cx::test::halfXY;

class ScreenFacing : public SubmitTest {};

void appendPrecise(float x, float y) {
    PGXP_ProjectedVertex entry;
    entry.preciseScreenX = x;
    entry.preciseScreenY = y;
    ASSERT_TRUE(PGXP_AppendProjectedVertex(entry));
}

TEST_F(ScreenFacing, TheWindingOfTheWordsOrOfThePreciseVerticesDecides) {
    const std::uint32_t a = halfXY(10, 10), b = halfXY(50, 10), c = halfXY(10, 50);
    EXPECT_TRUE(isScreenTriangleFrontFacing(a, b, c, 0));
    EXPECT_FALSE(isScreenTriangleFrontFacing(a, c, b, 0));
    EXPECT_FALSE(isScreenTriangleFrontFacing(a, a, c, 0)) << "zero area";

    // The list holds the same triangle the other way round, then a front-facing one: the count says where the
    // three entries start, counted back from the list's end.
    appendPrecise(10, 10);
    appendPrecise(10, 50);
    appendPrecise(50, 10);
    appendPrecise(0, 0);
    appendPrecise(1, 0);
    appendPrecise(0, 1);
    EXPECT_TRUE(isScreenTriangleFrontFacing(a, c, b, 3)) << "the last three entries";
    EXPECT_FALSE(isScreenTriangleFrontFacing(a, b, c, 6)) << "the three entries six before the end";
    EXPECT_TRUE(isScreenTriangleFrontFacing(a, b, c, 7)) << "more than the list holds: the words";
    EXPECT_TRUE(isScreenTriangleFrontFacing(a, b, c, 2)) << "fewer than three: the words";
}

TEST_F(ScreenFacing, ProjectedTerrainVerticesUseTheirPrecisePositionWhenTheyHaveOne) {
    TerrainVertexProjection a{.xy = halfXY(10, 10)};
    TerrainVertexProjection b{.xy = halfXY(50, 10)};
    TerrainVertexProjection c{.xy = halfXY(10, 50)};
    EXPECT_TRUE(isProjectedTriangleFrontFacing(a, b, c));
    // b's precise position lies left of a: the triangle turns the other way.
    b.precise.preciseScreenX = -30.0f;
    b.precise.preciseScreenY = 10.0f;
    EXPECT_TRUE(isProjectedTriangleFrontFacing(a, b, c)) << "not present: the word";
    b.present = true;
    EXPECT_FALSE(isProjectedTriangleFrontFacing(a, b, c));
}

TEST_F(ScreenFacing, OnlyATriangleWhollyBeyondOneEdgeOfTheGuardBandIsOutside) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::array<std::array<float, 2>, 3> points;
        bool outside;
    };
    const std::vector<Case> cases{
        {"inside", {{{0, 0}, {384, 0}, {0, 240}}}, false},
        {"all left", {{{-97, 0}, {-200, 100}, {-1000, 300}}}, true},
        {"one vertex inside", {{{-97, 0}, {-200, 100}, {-50, 300}}}, false},
        {"-96.9 truncates to -96, on the band", {{{-96.9f, 0}, {-200, 100}, {-1000, 300}}}, false},
        {"all right", {{{481, 0}, {500, 100}, {60000, 300}}}, true},
        {"480.9 truncates to 480", {{{480.9f, 0}, {500, 100}, {600, 300}}}, false},
        {"all above", {{{0, -97}, {384, -100}, {100, -5000}}}, true},
        {"all below", {{{0, 337}, {384, 400}, {100, 5000}}}, true},
        {"left and above, no edge for all", {{{-100, 0}, {0, -100}, {-100, -100}}}, false},
        {"a NaN lies nowhere", {{{nan, 0}, {-200, 100}, {-1000, 300}}}, false},
    };
    for (const Case& c : cases) {
        const auto& p = c.points;
        EXPECT_EQ(isTriangleOutsideGuardBand(halfXY(p[0][0], p[0][1]), halfXY(p[1][0], p[1][1]),
                                             halfXY(p[2][0], p[2][1])),
                  c.outside)
            << c.name;
        // Any number of points, as a quad or precise positions give them: a fourth point inside keeps the
        // set.
        EXPECT_EQ(arePointsOutsideGuardBand(c.points), c.outside) << c.name;
        const std::array<std::array<float, 2>, 4> withInside{p[0], p[1], p[2], {192, 120}};
        EXPECT_FALSE(arePointsOutsideGuardBand(withInside)) << c.name;
    }
}

} // namespace
} // namespace cx::platform::test
