#pragma once

// Camera-facing world quads from rectangles measured on the screen around two world points: the flame
// ribbons are authored that way, and drawn as quads standing at their points' view depths.

#include "math/gte_matrix.h"
#include "render/models/screen_quad_pair.h"

namespace cx::platform {

// Each rectangle placed at its point's depth: the view ray's point at that depth, moved along the view's
// right and up by the rectangle's offsets scaled by depth / projection distance. Invalid when a value of the
// view, the rectangles or the points is not finite, the projection distance is not above 0, or a point's
// depth is not beyond the near distance.
ScreenQuadPair unprojectScreenQuadPair(const ScreenRect& first, const ScreenRect& second,
                                       const math::PrecisePoint& firstPoint,
                                       const math::PrecisePoint& secondPoint,
                                       const ScreenQuadView& view) noexcept;

} // namespace cx::platform
