#pragma once

// The ground under a point: the height and the lit vertex colour of a world triangle at a point's x and z,
// for the colour that models standing on it take. Nothing for numbers that are not finite, a triangle that
// is edge-on from above (a wall), or a point outside it.

#include "math/gte_matrix.h"
#include "render/world/lighting/vertex_lighting.h"

#include <array>
#include <optional>

namespace cx::game {

struct TriangleXzSample {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    double height = 0.0;

    bool operator==(const TriangleXzSample&) const = default;
};

// Points on the edges and up to about 1e-6 of the barycentric weight outside them count as inside, so that
// a point on the seam of two triangles finds one.
std::optional<TriangleXzSample> sampleTriangleAtXz(const std::array<math::PrecisePoint, 3>& triangle,
                                                   const std::array<VertexColour, 3>& colours,
                                                   const math::PrecisePoint& point) noexcept;

} // namespace cx::game
