/*
 * Turns polygon corners into a unit normal on the viewer's side. The triangle and quad entry
 * points differ in the centre they average; both pass their first three corners to one helper,
 * which takes the cross product, scales it to length 1 and flips it when it points away from
 * gFrameEyePoint. That global must therefore hold the frame's eye before the first call.
 */
#include "render/world/culling/facing_normal.h"

#include <cmath>

namespace cx::platform {

math::PrecisePoint gFrameEyePoint;

namespace {

using math::GteShortVector;
using math::PrecisePoint;

// Below this length the corners are coincident or collinear: integer corners otherwise give at least 1.
constexpr double kDegenerateLength = 1e-6;

PrecisePoint normalTowardViewer(const GteShortVector& p0, const GteShortVector& p1, const GteShortVector& p2,
                                const PrecisePoint& centre) noexcept {
    // The short coordinates are promoted to int before the subtraction, so an edge as long as
    // 65535 does not wrap.
    const double ax = p1.x - p0.x;
    const double ay = p1.y - p0.y;
    const double az = p1.z - p0.z;
    const double bx = p2.x - p0.x;
    const double by = p2.y - p0.y;
    const double bz = p2.z - p0.z;
    PrecisePoint n{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!std::isfinite(length) || length <= kDegenerateLength) {
        return {};
    }
    n = {n.x / length, n.y / length, n.z / length};
    const PrecisePoint& eye = gFrameEyePoint;
    // Corners (0,0,0), (1,0,0), (0,1,0) give n = (0,0,1); with the eye at z = -5 the product is
    // -5, so the normal becomes (0,0,-1).
    if (n.x * (eye.x - centre.x) + n.y * (eye.y - centre.y) + n.z * (eye.z - centre.z) < 0.0) {
        n = {-n.x, -n.y, -n.z};
    }
    return n;
}

} // namespace

PrecisePoint faceNormalTowardViewer(const GteShortVector& p0, const GteShortVector& p1,
                                    const GteShortVector& p2) noexcept {
    const PrecisePoint centre{(p0.x + p1.x + p2.x) / 3.0, (p0.y + p1.y + p2.y) / 3.0,
                              (p0.z + p1.z + p2.z) / 3.0};
    return normalTowardViewer(p0, p1, p2, centre);
}

PrecisePoint quadFaceNormalTowardViewer(const GteShortVector& p0, const GteShortVector& p1,
                                        const GteShortVector& p2, const GteShortVector& p3) noexcept {
    const PrecisePoint centre{(p0.x + p1.x + p2.x + p3.x) / 4.0, (p0.y + p1.y + p2.y + p3.y) / 4.0,
                              (p0.z + p1.z + p2.z + p3.z) / 4.0};
    return normalTowardViewer(p0, p1, p2, centre);
}

} // namespace cx::platform
