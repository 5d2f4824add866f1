/*
 * Runs a table of points against single triangles and checks the colour and height that
 * sampleTriangleAtXz finds at each point's x and z. The point's own y does not affect a hit,
 * though it must be a number. Rows without an expected sample must give an empty result.
 */
#include "lighting_fixture.h"
#include "render/world/lighting/ground_sample.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>

namespace cx::game::test {
namespace {

using math::PrecisePoint;

TEST(SampleTriangleAtXz, HeightAndColourUnderAPoint) {
    // A sloping red-green-blue triangle over x and z 0..100.
    const std::array<PrecisePoint, 3> slope = {PrecisePoint{0, 10, 0}, {100, 20, 0}, {0, 30, 100}};
    // Each vertex weighs in by its share of the point: at (25, 25) the weights are 0.5, 0.25 and
    // 0.25, so red is 127.5, rounded to 128, green and blue are 63.75, rounded to 64, and the
    // height is 5 + 5 + 7.5 = 17.5.
    const std::array<VertexColour, 3> colours = {VertexColour{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // All three vertices have z 0, so seen along y the triangle has no area to weigh a point in.
    const std::array<PrecisePoint, 3> wall = {PrecisePoint{0, 0, 0}, {0, 100, 0}, {100, 0, 0}};
    const struct {
        const char* name;
        std::array<PrecisePoint, 3> triangle;
        PrecisePoint point;
        std::optional<TriangleXzSample> expected;
    } cases[] = {
        {"vertex 0", slope, {0, -500, 0}, TriangleXzSample{255, 0, 0, 10}},
        {"vertex 1", slope, {100, 0, 0}, TriangleXzSample{0, 255, 0, 20}},
        {"vertex 2", slope, {0, 0, 100}, TriangleXzSample{0, 0, 255, 30}},
        {"edge midpoint rounds half away", slope, {50, 0, 0}, TriangleXzSample{128, 128, 0, 15}},
        {"inside", slope, {25, 0, 25}, TriangleXzSample{128, 64, 64, 17.5}},
        // Just outside an edge still counts, as the seam between two triangles must find one of them.
        {"1e-7 outside the edge", slope, {50, 0, -1e-7}, TriangleXzSample{128, 128, 0, 15}},
        {"1e-3 outside the edge", slope, {50, 0, -1e-3}, std::nullopt},
        {"far outside", slope, {200, 0, 200}, std::nullopt},
        {"a wall is edge-on from above", wall, {0, 0, 0}, std::nullopt},
        {"NaN point", slope, {kNan, 0, 10}, std::nullopt},
        {"NaN height", slope, {10, kNan, 10}, std::nullopt},
        {"infinite vertex",
         {PrecisePoint{0, 10, 0}, {kInfinity, 20, 0}, {0, 30, 100}},
         {10, 0, 10},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<TriangleXzSample> got = sampleTriangleAtXz(c.triangle, colours, c.point);
        // Stops before the fields are read if only one side holds a sample.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(got->r, c.expected->r);
            EXPECT_EQ(got->g, c.expected->g);
            EXPECT_EQ(got->b, c.expected->b);
            EXPECT_NEAR(got->height, c.expected->height, 1e-6);
        }
    }
}

} // namespace
} // namespace cx::game::test
