#pragma once

// Polygon normals for lighting, turned to face the viewer so that a surface is lit on the side the camera
// sees whichever way its polygon happens to be wound.

#include "math/gte_matrix.h"

namespace cx::platform {

// The eye of the presented frame in world units, which the frame lighting sets before anything asks for a
// facing normal. Main thread only.
extern math::PrecisePoint gFrameEyePoint;

// The unit normal of the triangle, pointing to the side of its plane where gFrameEyePoint lies (seen edge-on,
// it keeps the winding's direction). (0, 0, 0) for a degenerate triangle: coincident or collinear corners.
math::PrecisePoint faceNormalTowardViewer(const math::GteShortVector& p0, const math::GteShortVector& p1,
                                          const math::GteShortVector& p2) noexcept;

// The same for a quad: the plane of its first three corners, turned by the centre of all four.
math::PrecisePoint quadFaceNormalTowardViewer(const math::GteShortVector& p0, const math::GteShortVector& p1,
                                              const math::GteShortVector& p2,
                                              const math::GteShortVector& p3) noexcept;

} // namespace cx::platform
