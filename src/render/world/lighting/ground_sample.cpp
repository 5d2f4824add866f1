/*
 * Interpolates a triangle's height and vertex colours at a point seen straight down the y axis.
 * The corners are projected onto the xz plane, the point's three barycentric weights decide
 * whether it lies inside, and those same weights then blend y and each colour channel.
 */
#include "render/world/lighting/ground_sample.h"

#include "render/world/lighting/light_vector.h"

#include <algorithm>
#include <cmath>

namespace cx::game {

namespace {

// Weights 0.25, 0.25 and 0.5 over 10, 20 and 30 give 22.5, which rounds to 23.
std::uint8_t blendChannel(double c0, double c1, double c2, double a, double b, double c) noexcept {
    return static_cast<std::uint8_t>(std::clamp(std::lround(c1 * b + c0 * a + c2 * c), 0L, 255L));
}

} // namespace

std::optional<TriangleXzSample> sampleTriangleAtXz(const std::array<math::PrecisePoint, 3>& triangle,
                                                   const std::array<VertexColour, 3>& colours,
                                                   const math::PrecisePoint& q) noexcept {
    if (!light_vector::isFinite(q) || !light_vector::isFinite(triangle[0]) ||
        !light_vector::isFinite(triangle[1]) || !light_vector::isFinite(triangle[2])) {
        return std::nullopt;
    }
    const math::PrecisePoint& p0 = triangle[0];
    const math::PrecisePoint& p1 = triangle[1];
    const math::PrecisePoint& p2 = triangle[2];
    const double det = (p0.z - p2.z) * (p2.x - p1.x) + (p0.x - p2.x) * (p1.z - p2.z);
    // Twice the signed projected area: either winding passes, and the negated test also rejects
    // NaN.
    if (!(std::fabs(det) > 1e-8)) {
        return std::nullopt;
    }
    const double a = ((q.z - p2.z) * (p2.x - p1.x) + (q.x - p2.x) * (p1.z - p2.z)) / det;
    const double b = ((p2.z - p0.z) * (q.x - p2.x) + (q.z - p2.z) * (p0.x - p2.x)) / det;
    // The weights sum to 1, so a point beyond any edge makes one negative.
    const double c = 1.0 - a - b;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || a < -1e-6 || b < -1e-6 || c < -1e-6) {
        return std::nullopt;
    }
    const VertexColour& c0 = colours[0];
    const VertexColour& c1 = colours[1];
    const VertexColour& c2 = colours[2];
    return TriangleXzSample{blendChannel(c0.r, c1.r, c2.r, a, b, c), blendChannel(c0.g, c1.g, c2.g, a, b, c),
                            blendChannel(c0.b, c1.b, c2.b, a, b, c), p1.y * b + p0.y * a + p2.y * c};
}

} // namespace cx::game
