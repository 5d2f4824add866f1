#pragma once

// Camera-facing quads from rectangles measured on the screen: the flame ribbons and glows are authored as
// screen rectangles around world points and drawn as world quads at those points' depths.

#include "math/gte_matrix.h"

#include <array>

namespace cx::platform {

// x0, y0, x1, y1 in projection units: offsets from the view centre at the projection distance, x along the
// view's right and y along its up.
struct ScreenRect {
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
};

// The camera the rectangles are measured in.
struct ScreenQuadView {
    math::PrecisePoint origin;
    math::PrecisePoint right;
    math::PrecisePoint up;
    math::PrecisePoint forward;
    double projectionDistance = 0.0;
    double nearDistance = 0.0;
};

// For each rectangle its two corners and its centre in the world, at its point's view depth. `valid` is false
// when a depth is not beyond the near distance or a value is not finite.
struct ScreenQuadPair {
    std::array<std::array<math::PrecisePoint, 2>, 2> corners{};
    std::array<math::PrecisePoint, 2> centres{};
    std::array<double, 2> depths{};
    bool valid = false;

    bool operator==(const ScreenQuadPair&) const = default;
};

} // namespace cx::platform
