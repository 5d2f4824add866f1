#include "platform/hal/render/effects/gr_volumetric_effect.h"

#include <algorithm>
#include <cmath>

namespace {

// An axis this short has no direction.
constexpr float kShortestAxis = 1e-4f;
// Axes whose normalised triple product is smaller than this are too skewed to draw as given.
constexpr float kSmallestTripleProduct = 0.75f;
// The nearest depth a projected centre or near side is divided by: a little beyond the near depth, so that
// the rectangle of an effect reaching behind the camera stays finite.
constexpr double kNearestProjectedDepth = 0.251;

float length(const GR_Float3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

GR_Float3 scaled(const GR_Float3& v, float factor) {
    return {v.x * factor, v.y * factor, v.z * factor};
}

GR_Float3 cross(const GR_Float3& a, const GR_Float3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const GR_Float3& a, const GR_Float3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool finite(const GR_Float3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool drawableKind(GR_VolumeKind kind) {
    const auto value = static_cast<std::int32_t>(kind);
    return value >= static_cast<std::int32_t>(GR_VolumeKind::Fire) &&
           value <= static_cast<std::int32_t>(GR_VolumeKind::Halo);
}

bool blendedKind(GR_VolumeKind kind) {
    return kind == GR_VolumeKind::Smoke || kind == GR_VolumeKind::PaleSmoke;
}

// A pixel edge clamped to the presentation's span before it becomes an integer.
int clampedEdge(double edge, int low, int high) {
    return static_cast<int>(std::clamp(edge, static_cast<double>(low), static_cast<double>(high)));
}

} // namespace

GR_VolumeAxes GR_VolumeBasis(const GR_VolumetricEffect& effect) {
    const GR_VolumeAxes identity;
    if (!finite(effect.axisX) || !finite(effect.axisY) || !finite(effect.axisZ)) {
        return identity;
    }
    const float lengthX = length(effect.axisX);
    const float lengthY = length(effect.axisY);
    if (!(lengthX > kShortestAxis) || !(lengthY > kShortestAxis)) {
        return identity;
    }
    const float lengthZ = length(effect.axisZ);
    const GR_Float3 x = scaled(effect.axisX, 1.0f / lengthX);
    const GR_Float3 y = scaled(effect.axisY, 1.0f / lengthY);
    const GR_Float3 z = lengthZ > 0.0f ? scaled(effect.axisZ, 1.0f / lengthZ) : GR_Float3{};
    if (!(std::fabs(dot(cross(x, y), z)) >= kSmallestTripleProduct) || !(lengthZ > kShortestAxis)) {
        return identity;
    }
    return {x, y, z};
}

GR_Float3 GR_VolumeBoxExtent(const GR_VolumetricEffect& effect, const GR_VolumeAxes& axes) {
    const GR_Float3& r = effect.radius;
    return {std::fabs(axes.x.x) * r.x + std::fabs(axes.y.x) * r.y + std::fabs(axes.z.x) * r.z,
            std::fabs(axes.x.y) * r.x + std::fabs(axes.y.y) * r.y + std::fabs(axes.z.y) * r.z,
            std::fabs(axes.x.z) * r.x + std::fabs(axes.y.z) * r.y + std::fabs(axes.z.z) * r.z};
}

GR_Rect GR_VolumeScreenRect(const GR_VolumetricEffect& effect, const GR_VolumeAxes& axes,
                            float projectionDistance, const GR_Rect& presented, GR_Scale scale) {
    const GR_Float3 extent = GR_VolumeBoxExtent(effect, axes);
    const double h = projectionDistance;
    const double centreDepth = std::max(kNearestProjectedDepth, static_cast<double>(effect.centre.z));
    const double nearDepth = std::max(kNearestProjectedDepth,
                                      static_cast<double>(effect.centre.z) - static_cast<double>(extent.z));
    // Centre and half size on the PSX screen; an off-axis box grows by its depth, seen from the side.
    const double sx = effect.centre.x * h / centreDepth + kGR_VolumeScreenWidth * 0.5;
    const double sy = effect.centre.y * h / centreDepth + kGR_VolumeScreenHeight * 0.5;
    const double hx = (std::fabs(effect.centre.x) * extent.z / centreDepth + extent.x) * h / nearDepth;
    const double hy = (std::fabs(effect.centre.y) * extent.z / centreDepth + extent.y) * h / nearDepth;

    // PSX screen x to target pixels, and PSX screen y (down) to GL rows (up).
    const auto column = [&](double screenX) {
        return ((screenX / kGR_VolumeScreenWidth - 0.5) * scale.x + 0.5) * presented.width + presented.x;
    };
    const auto row = [&](double screenY) {
        return ((0.5 - screenY / kGR_VolumeScreenHeight) * scale.y + 0.5) * presented.height + presented.y;
    };
    const int right = presented.x + presented.width;
    const int top = presented.y + presented.height;
    const int x0 = clampedEdge(std::floor(column(sx - hx)), presented.x, right);
    const int x1 = clampedEdge(std::ceil(column(sx + hx)), presented.x, right);
    const int y0 = clampedEdge(std::floor(row(sy + hy)), presented.y, top);
    const int y1 = clampedEdge(std::ceil(row(sy - hy)), presented.y, top);
    if (x1 <= x0 || y1 <= y0) {
        return {x0, y0, 0, 0};
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

void GR_BuildVolumeLists(std::span<const GR_VolumetricEffect> effects, GR_VolumeLists& lists) {
    lists.blended.clear();
    lists.additive.clear();
    std::uint32_t order = 0;
    for (const GR_VolumetricEffect& effect : effects) {
        const std::uint32_t place = order++;
        if (!drawableKind(effect.kind) || !finite(effect.centre) || !finite(effect.radius)) {
            continue;
        }
        const GR_VolumeAxes axes = GR_VolumeBasis(effect);
        const float farthest = effect.centre.z + GR_VolumeBoxExtent(effect, axes).z;
        const bool positive = effect.radius.x > 0.0f && effect.radius.y > 0.0f && effect.radius.z > 0.0f &&
                              effect.density > 0.0f;
        if (!(farthest > kGR_VolumeNearDepth) || !positive) {
            continue;
        }
        (blendedKind(effect.kind) ? lists.blended : lists.additive).push_back({&effect, axes, place});
    }
    // Smoke composites over what lies behind it, so the farthest goes first; equal depths keep their order.
    std::sort(lists.blended.begin(), lists.blended.end(),
              [](const GR_VolumeEntry& a, const GR_VolumeEntry& b) {
                  if (a.effect->centre.z != b.effect->centre.z) {
                      return a.effect->centre.z > b.effect->centre.z;
                  }
                  return a.order < b.order;
              });
}
