#include "render/world/submit/near_plane_clip.h"

#include "core/error.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace cx::platform {

namespace {

double lerpComponent(double a, double b, double t) noexcept {
    return a + t * (b - a);
}

// Rounds to the nearest 1/4096 with ties to even (the default rounding mode).
double snapToFixedGrid(double value) noexcept {
    return std::nearbyint(value * 4096.0) / 4096.0;
}

double depthPastNearPlane(const ClipVertex& vertex, const ViewDepthRow& depthRow, double near) noexcept {
    return depthRow(vertex.x, vertex.y, vertex.z) - near;
}

// One Sutherland-Hodgman pass over the near plane into a fixed array. The emitted count is checked before
// every write, so no input can write past the record.
template <std::size_t Capacity>
ClippedPolygon<Capacity> clipAgainstNearPlane(std::span<const ClipVertex> polygon,
                                              const ViewDepthRow& depthRow) {
    ClippedPolygon<Capacity> result;
    if (polygon.empty()) {
        return result;
    }
    const auto emit = [&result](const ClipVertex& vertex) {
        if (result.count == Capacity) {
            throw core::Error(core::ErrorKind::InvalidData, "Clipped polygon exceeds its fixed capacity");
        }
        result.vertices[result.count++] = vertex;
    };
    const double near = worldNearDistance;
    const ClipVertex* previous = &polygon.back();
    double previousDepth = depthPastNearPlane(*previous, depthRow, near);
    for (const ClipVertex& current : polygon) {
        const double currentDepth = depthPastNearPlane(current, depthRow, near);
        const bool currentInFront = currentDepth >= 0.0;
        if (currentInFront != (previousDepth >= 0.0) && currentDepth != 0.0 && previousDepth != 0.0) {
            const double divisor = previousDepth - currentDepth;
            const double t = divisor != 0.0 ? previousDepth / divisor : 0.0;
            // A NaN t (infinite depths) is held to 0 as well: the result then stays a point of the polygon.
            emit(lerpClipVertex(*previous, current, t >= 0.0 ? std::min(t, 1.0) : 0.0));
        }
        if (currentInFront) {
            emit(current);
        }
        previous = &current;
        previousDepth = currentDepth;
    }
    return result;
}

} // namespace

ClipVertex lerpClipVertex(const ClipVertex& a, const ClipVertex& b, double t) noexcept {
    return {snapToFixedGrid(lerpComponent(a.x, b.x, t)),
            snapToFixedGrid(lerpComponent(a.y, b.y, t)),
            snapToFixedGrid(lerpComponent(a.z, b.z, t)),
            lerpComponent(a.u, b.u, t),
            lerpComponent(a.v, b.v, t),
            lerpComponent(a.r, b.r, t),
            lerpComponent(a.g, b.g, t),
            lerpComponent(a.b, b.b, t)};
}

ClippedPolygon<4> clipTriangleToNearPlane(std::span<const ClipVertex> polygon,
                                          const math::GteMatrix& camera) {
    return clipAgainstNearPlane<4>(polygon, viewDepthRow(camera));
}

ClippedPolygon<4> clipTriangleToNearPlane(std::span<const ClipVertex> polygon, const ViewDepthRow& depthRow) {
    return clipAgainstNearPlane<4>(polygon, depthRow);
}

ClippedPolygon<5> clipPolygonToNearPlane(std::span<const ClipVertex> polygon, const math::GteMatrix& camera) {
    return clipAgainstNearPlane<5>(polygon, viewDepthRow(camera));
}

} // namespace cx::platform
