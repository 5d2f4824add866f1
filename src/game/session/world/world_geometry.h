#pragma once

// The small pure tests on which the session's collision, floor, line-of-sight and camera queries rest. Four
// work in double precision on the host copy of the level geometry; two repeat the PSX library's 32-bit
// fixed-point square root and vector normalisation bit for bit, for the built-in camera path. None keeps
// state, allocates or throws; the double tests run for every polygon of every active room and reject as early
// as they can.
//
// World space is the guest's: y grows downwards.

#include "math/gte_matrix.h"

#include <cstdint>
#include <optional>

namespace cx::game {

using WorldPoint = cx::math::PrecisePoint;

// Bounds of a world model, one of its collision sections or an object model, in model units.
struct Box16 {
    std::int16_t minX = 0;
    std::int16_t minY = 0;
    std::int16_t minZ = 0;
    std::int16_t maxX = 0;
    std::int16_t maxY = 0;
    std::int16_t maxZ = 0;

    bool operator==(const Box16&) const = default;
};

// Three signed 32-bit components; a unit vector is 4096 long.
struct FixedVector {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    bool operator==(const FixedVector&) const = default;
};

// True when the axis-aligned bounds of the segment overlap the box. A slack of 0.001 on every side lets a
// segment that lies on a face count as overlapping.
bool segmentOverlapsBox(const WorldPoint& start, const WorldPoint& end, const Box16& box) noexcept;

// The fraction t along start -> end at which the segment crosses the triangle, seen from either side. Only
// 0.001 < t <= 1 counts, so a segment that starts on a surface is not blocked by it; a segment parallel to
// the triangle's plane never hits.
std::optional<double> intersectSegmentTriangle(const WorldPoint& start, const WorldPoint& end,
                                               const WorldPoint& v0, const WorldPoint& v1,
                                               const WorldPoint& v2) noexcept;

// The y of the triangle's plane at (x, z), for floor-like triangles only: the normal (b - a) x (c - a) must
// have a y share of at least 0.6 (the corner order decides its sign), and (x, z) must lie inside the triangle
// seen from above, within 0.001 of each barycentric weight.
std::optional<double> heightOnTriangle(const WorldPoint& a, const WorldPoint& b, const WorldPoint& c,
                                       double x, double z) noexcept;

// The distance along the normalised ray at which it enters the world-space bounds of a posed model box, at
// most maxDistance; 0 when the origin lies inside. Each axis of those bounds thinner than 24 units is widened
// to 24 about its centre, so flat objects can still be hit. A direction shorter than 1e-4 never hits.
std::optional<double> intersectRayBox(const WorldPoint& origin, const WorldPoint& direction, const Box16& box,
                                      const cx::math::GteMatrix& pose, double maxDistance) noexcept;

// The PSX library's integer square root: only the top eight significant bits (taken in pairs) of the value
// count, so the result is exact for small values and may be slightly low for large ones; never above the true
// square root.
std::int32_t fixedSquareRoot(std::uint32_t value) noexcept;

// The PSX library's normalisation to 4096 = 1.0, with its truncations; the result's length is close to 4096.
// The zero vector stays zero.
FixedVector normalizeFixedVector(const FixedVector& vector) noexcept;

} // namespace cx::game
