#pragma once

// Clipping of convex polygons against the near plane of the camera, in double precision, before the GTE
// projects them: the GTE divides by the view depth, so a point behind or at the eye would land anywhere on
// screen. The plane is the one where viewDepth under the camera matrix equals worldNearDistance; the side at
// or beyond it is kept.

#include "math/gte_matrix.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/clip_vertex.h"

#include <span>

namespace cx::platform {

// The point a fraction t of the way from a to b. The position is snapped to 1/4096 of a unit (halves to
// even), so that an intersection lies on the fixed-point grid the precise tables record exactly; the texture
// coordinates and the colour are interpolated as they are.
ClipVertex lerpClipVertex(const ClipVertex& a, const ClipVertex& b, double t) noexcept;

// Clips a triangle (or any convex polygon of at most three vertices) against the near plane: the vertices in
// front in their order, with an intersection wherever an edge crosses the plane. A vertex exactly on the
// plane adds no intersection; a NaN depth counts as behind. A triangle crosses the plane at most twice, so it
// never needs more than four vertices; the clipper still checks every write, and would throw cx::core::Error
// (InvalidData, "Clipped polygon exceeds its fixed capacity") rather than pass its record.
ClippedPolygon<4> clipTriangleToNearPlane(std::span<const ClipVertex> polygon, const math::GteMatrix& camera);

// The same for a quad: at most five vertices. A non-convex quad can need more, which throws as above.
ClippedPolygon<5> clipPolygonToNearPlane(std::span<const ClipVertex> polygon, const math::GteMatrix& camera);

// clipTriangleToNearPlane with the camera's depth row already looked up, for callers that measure the same
// vertices again.
ClippedPolygon<4> clipTriangleToNearPlane(std::span<const ClipVertex> polygon, const ViewDepthRow& depthRow);

} // namespace cx::platform
