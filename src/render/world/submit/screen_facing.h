#pragma once

// Tests on a projected triangle's screen positions: which way it faces, and whether it lies wholly beyond one
// edge of the guard band (the 384 x 240 guest picture widened by 96 on every side), where no pass draws it.

#include <array>
#include <cstdint>
#include <span>

namespace cx::platform {

struct TerrainVertexProjection;

// Whether the triangle of three screen xy words (half floats, x in the low half) winds front-facing:
// (y2 - y0)(x1 - x0) - (y1 - y0)(x2 - x0) > 1e-8. With a count n of 3 or more, and the frame's precise-vertex
// list holding at least n entries and the last projection's vertices all taken (filledThisFrame), the precise
// screen positions of the three entries starting n before the
// list's end are used in place of the words, in the same order. A zero-area triangle is not front-facing.
bool isScreenTriangleFrontFacing(std::uint32_t xy0, std::uint32_t xy1, std::uint32_t xy2,
                                 std::uint32_t preciseCount) noexcept;

// The same test on three terrain vertices, each by its precise screen position when it has one, else by its
// xy word.
bool isProjectedTriangleFrontFacing(const TerrainVertexProjection& a, const TerrainVertexProjection& b,
                                    const TerrainVertexProjection& c) noexcept;

// True when all three x (truncated to whole units) lie left of -96 or all right of 480, or all three y above
// -96 or all below 336. A NaN coordinate lies nowhere, so it never makes the triangle outside.
bool isTriangleOutsideGuardBand(std::uint32_t xy0, std::uint32_t xy1, std::uint32_t xy2) noexcept;

// The same test on any number of screen points (x, y), for a quad or precise positions. An empty set is
// outside.
bool arePointsOutsideGuardBand(std::span<const std::array<float, 2>> points) noexcept;

} // namespace cx::platform
