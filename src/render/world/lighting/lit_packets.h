#pragma once

// Vertex lighting applied where the model drawing needs it: lit vertices of the near-plane path, and finished
// Gouraud textured packets whose vertex colours are lit again at their world positions. All of it lights with
// the frame's scene set (gSceneLightSet). Main thread only; nothing allocates.

#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packets.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/submit/clip_vertex.h"

#include <array>
#include <cstdint>

namespace cx::platform {

// A near-plane vertex at `position` with texel coordinates from `texcoord` (u in the low byte, v in the
// high) and `colour`, lit first when `lit` is set; `normal` takes part only when it is not (nearly) zero.
ClipVertex makeLitClipVertex(const math::GteShortVector& position, std::uint16_t texcoord,
                             game::VertexColour colour, bool lit, const math::PrecisePoint& normal) noexcept;

// Lights each of the triangle's vertex colours at its position with its own normal.
void relightTrianglePacket(GouraudTexturedTrianglePacket& packet,
                           const std::array<math::GteShortVector, 3>& positions,
                           const std::array<math::PrecisePoint, 3>& normals) noexcept;

// Lights each of the quad's vertex colours at its position with the quad's one face normal, turned toward
// the viewer by the caller; a zero normal (a degenerate quad) lets only the flashlight and lamp spots light
// it.
void relightQuadPacket(GouraudTexturedQuadPacket& packet,
                       const std::array<math::GteShortVector, 4>& positions,
                       const math::PrecisePoint& faceNormal) noexcept;

// The same with the face normal of the quad's positions turned toward the frame's eye
// (quadFaceNormalTowardViewer), as the EMD model drawing lights its quads.
void relightQuadPacket(GouraudTexturedQuadPacket& packet,
                       const std::array<math::GteShortVector, 4>& positions) noexcept;

} // namespace cx::platform
