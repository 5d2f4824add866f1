/*
 * Tests projected triangles for winding and for lying wholly past one edge of the guard band.
 * Positions arrive as packed half-float words or as precise coordinates, and both facing tests
 * reduce them to three points for one signed-area comparison. The word form of the guard-band test
 * unpacks its points and hands them to the span form. The one piece of shared state read is the
 * precise-vertex list, indexed from its end, so a facing test must run before another projection
 * appends to it.
 */
#include "render/world/submit/screen_facing.h"

#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/gte/pgxp.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace cx::platform {

namespace {

constexpr double kFrontFacingArea = 1e-8;
constexpr float kGuardLeft = -96.0f;
constexpr float kGuardTop = -96.0f;
constexpr float kGuardRight = 480.0f;
constexpr float kGuardBottom = 336.0f;

struct ScreenPoint {
    double x;
    double y;
};

ScreenPoint pointOf(std::uint32_t xy) noexcept {
    return {Hal_HalfToFloat(static_cast<std::uint16_t>(xy)),
            Hal_HalfToFloat(static_cast<std::uint16_t>(xy >> 16))};
}

// For (0,0), (10,0), (0,10) this gives 10 * 10 - 0 = 100, front-facing; swapping the last two
// gives -100. A NaN in the sum fails the comparison, so such a triangle counts as not
// front-facing.
bool windsFrontFacing(const ScreenPoint& p0, const ScreenPoint& p1, const ScreenPoint& p2) noexcept {
    return (p2.y - p0.y) * (p1.x - p0.x) - (p1.y - p0.y) * (p2.x - p0.x) > kFrontFacingArea;
}

} // namespace

bool isScreenTriangleFrontFacing(std::uint32_t xy0, std::uint32_t xy1, std::uint32_t xy2,
                                 std::uint32_t preciseCount) noexcept {
    const PGXP_VertexList& list = PGXP_GetVertexList();
    // Passes fill the list themselves, so its count is held to the entries it indexes.
    const std::size_t listed = std::min<std::size_t>(list.count, list.entries.size());
    // The entries are the projection's own only while the list took all of its vertices.
    if (preciseCount >= 3 && list.filledThisFrame && listed >= preciseCount) {
        // With 10 entries listed and a count of 4, entries 6, 7 and 8 are read and 9 is left out.
        // The test above keeps this subtraction from wrapping.
        const std::size_t first = listed - preciseCount;
        std::array<ScreenPoint, 3> points{};
        for (std::size_t i = 0; i < 3; ++i) {
            const PGXP_ProjectedVertex& entry = list.entries[first + i];
            points[i] = {entry.preciseScreenX, entry.preciseScreenY};
        }
        return windsFrontFacing(points[0], points[1], points[2]);
    }
    return windsFrontFacing(pointOf(xy0), pointOf(xy1), pointOf(xy2));
}

bool isProjectedTriangleFrontFacing(const TerrainVertexProjection& a, const TerrainVertexProjection& b,
                                    const TerrainVertexProjection& c) noexcept {
    // The choice is made per vertex, so one triangle may mix precise and half-float positions.
    const auto pointOfVertex = [](const TerrainVertexProjection& vertex) {
        return vertex.present ? ScreenPoint{vertex.precise.preciseScreenX, vertex.precise.preciseScreenY}
                              : pointOf(vertex.xy);
    };
    return windsFrontFacing(pointOfVertex(a), pointOfVertex(b), pointOfVertex(c));
}

bool isTriangleOutsideGuardBand(std::uint32_t xy0, std::uint32_t xy1, std::uint32_t xy2) noexcept {
    const std::array<std::uint32_t, 3> words{xy0, xy1, xy2};
    std::array<std::array<float, 2>, 3> points{};
    for (std::size_t i = 0; i < 3; ++i) {
        points[i] = {Hal_HalfToFloat(static_cast<std::uint16_t>(words[i])),
                     Hal_HalfToFloat(static_cast<std::uint16_t>(words[i] >> 16))};
    }
    return arePointsOutsideGuardBand(points);
}

// All points must be past the same edge: one left of the band and two above it do not make a
// triangle outside. Truncation goes toward zero, so -96.9 becomes -96 and still counts as inside,
// while -97 is outside.
bool arePointsOutsideGuardBand(std::span<const std::array<float, 2>> points) noexcept {
    const auto all = [&](auto beyond) {
        return std::all_of(points.begin(), points.end(), [&](const std::array<float, 2>& point) {
            return beyond(std::trunc(point[0]), std::trunc(point[1]));
        });
    };
    return all([](float x, float) { return x < kGuardLeft; }) ||
           all([](float x, float) { return x > kGuardRight; }) ||
           all([](float, float y) { return y < kGuardTop; }) ||
           all([](float, float y) { return y > kGuardBottom; });
}

} // namespace cx::platform
