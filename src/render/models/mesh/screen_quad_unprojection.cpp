/*
 * Turns two screen rectangles into world-space quads parallel to the view's right and up axes. The
 * public function checks the view and both rectangles once, then placeRect handles each rectangle
 * with its own point, writing straight into the pair. The pair is marked valid only after both
 * placements succeed.
 */
#include "render/models/mesh/screen_quad_unprojection.h"

#include <array>
#include <cmath>

namespace cx::platform {

namespace {

using math::PrecisePoint;

bool finitePoint(const PrecisePoint& p) noexcept {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool finiteRect(const ScreenRect& r) noexcept {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

PrecisePoint along(const PrecisePoint& from, const PrecisePoint& direction, double amount) noexcept {
    return {from.x + direction.x * amount, from.y + direction.y * amount, from.z + direction.z * amount};
}

// One rectangle at its point's depth; false when the point is not beyond the near distance.
bool placeRect(const ScreenRect& rect, const PrecisePoint& point, const ScreenQuadView& view,
               std::array<PrecisePoint, 2>& corners, PrecisePoint& centre, double& depth) noexcept {
    if (!finitePoint(point)) {
        return false;
    }
    const PrecisePoint offset{point.x - view.origin.x, point.y - view.origin.y, point.z - view.origin.z};
    // Distance along the forward axis, not straight-line distance to the point; it is in world
    // units only if forward has unit length, which is not checked here.
    depth = offset.x * view.forward.x + offset.y * view.forward.y + offset.z * view.forward.z;
    if (!std::isfinite(depth) || !(depth > view.nearDistance)) {
        return false;
    }
    // The point supplies only its depth: the rectangle is offset from the view axis, so its
    // coordinates must be relative to the projection centre.
    const PrecisePoint onAxis = along(view.origin, view.forward, depth);
    // With depth 2000 and projection distance 500 the scale is 4, so x0 = -10 and x1 = 30 become
    // -40 and 120 along right, with the centre at 40.
    const double scale = depth / view.projectionDistance;
    centre = along(along(onAxis, view.right, (rect.x0 + rect.x1) / 2.0 * scale), view.up,
                   (rect.y0 + rect.y1) / 2.0 * scale);
    // Only two opposite corners are stored, (x0, y0) then (x1, y1).
    corners[0] = along(along(onAxis, view.right, rect.x0 * scale), view.up, rect.y0 * scale);
    corners[1] = along(along(onAxis, view.right, rect.x1 * scale), view.up, rect.y1 * scale);
    return true;
}

} // namespace

ScreenQuadPair unprojectScreenQuadPair(const ScreenRect& first, const ScreenRect& second,
                                       const PrecisePoint& firstPoint, const PrecisePoint& secondPoint,
                                       const ScreenQuadView& view) noexcept {
    ScreenQuadPair pair;
    if (!finitePoint(view.origin) || !finitePoint(view.right) || !finitePoint(view.up) ||
        !finitePoint(view.forward) || !std::isfinite(view.projectionDistance) ||
        !(view.projectionDistance > 0.0) || !std::isfinite(view.nearDistance) || !finiteRect(first) ||
        !finiteRect(second)) {
        return pair;
    }
    if (!placeRect(first, firstPoint, view, pair.corners[0], pair.centres[0], pair.depths[0]) ||
        !placeRect(second, secondPoint, view, pair.corners[1], pair.centres[1], pair.depths[1])) {
        // A fresh pair is returned because the first rectangle may already have been written when
        // the second fails.
        return {};
    }
    pair.valid = true;
    return pair;
}

} // namespace cx::platform
