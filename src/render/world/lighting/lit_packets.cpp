/*
 * Applies the scene light set to vertex colours, either while building a clip vertex or in place
 * in a finished packet. The packet functions read the stored colours, light them and write them
 * back, so a second call on the same packet would light already lit colours. gSceneLightSet has to
 * be filled for the frame before any of this runs.
 */
#include "render/world/lighting/lit_packets.h"

#include "render/world/culling/facing_normal.h"

#include <optional>

namespace cx::platform {

namespace {

using game::VertexColour;
using math::PrecisePoint;

PrecisePoint pointOf(const math::GteShortVector& v) noexcept {
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

// Passes the normal on as it is, even when zero, unlike makeLitClipVertex, which replaces a tiny
// one with no normal.
VertexColour litAt(std::uint8_t r, std::uint8_t g, std::uint8_t b, const math::GteShortVector& position,
                   const PrecisePoint& normal) noexcept {
    return lightVertexColour({r, g, b}, pointOf(position), game::gSceneLightSet, normal);
}

void store(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b, VertexColour colour) noexcept {
    r = colour.r;
    g = colour.g;
    b = colour.b;
}

} // namespace

ClipVertex makeLitClipVertex(const math::GteShortVector& position, std::uint16_t texcoord,
                             VertexColour colour, bool lit, const PrecisePoint& normal) noexcept {
    const PrecisePoint point = pointOf(position);
    if (lit) {
        // The limit applies to the squared length, so normals shorter than about 0.001 count as
        // absent: (0.0005, 0, 0) gives 2.5e-7 and is dropped. A NaN also fails the comparison.
        const double lengthSquared = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
        const std::optional<PrecisePoint> usedNormal =
            lengthSquared > 1e-6 ? std::optional<PrecisePoint>(normal) : std::nullopt;
        colour = lightVertexColour(colour, point, game::gSceneLightSet, usedNormal);
    }
    // A texcoord of 0x1234 gives u = 52 and v = 18. An unlit vertex keeps the colour it was given.
    return {.x = point.x,
            .y = point.y,
            .z = point.z,
            .u = static_cast<double>(texcoord & 0xFF),
            .v = static_cast<double>(texcoord >> 8),
            .r = static_cast<double>(colour.r),
            .g = static_cast<double>(colour.g),
            .b = static_cast<double>(colour.b)};
}

void relightTrianglePacket(GouraudTexturedTrianglePacket& p,
                           const std::array<math::GteShortVector, 3>& positions,
                           const std::array<PrecisePoint, 3>& normals) noexcept {
    // Every vertex is lit from the packet's colours as they came in, then all three are written together.
    const VertexColour c0 = litAt(p.r0, p.g0, p.b0, positions[0], normals[0]);
    const VertexColour c1 = litAt(p.r1, p.g1, p.b1, positions[1], normals[1]);
    const VertexColour c2 = litAt(p.r2, p.g2, p.b2, positions[2], normals[2]);
    store(p.r0, p.g0, p.b0, c0);
    store(p.r1, p.g1, p.b1, c1);
    store(p.r2, p.g2, p.b2, c2);
}

void relightQuadPacket(GouraudTexturedQuadPacket& p, const std::array<math::GteShortVector, 4>& positions,
                       const PrecisePoint& faceNormal) noexcept {
    // All four corners share the face normal, so their results differ only through their positions
    // and their own stored colours.
    const VertexColour c0 = litAt(p.r0, p.g0, p.b0, positions[0], faceNormal);
    const VertexColour c1 = litAt(p.r1, p.g1, p.b1, positions[1], faceNormal);
    const VertexColour c2 = litAt(p.r2, p.g2, p.b2, positions[2], faceNormal);
    const VertexColour c3 = litAt(p.r3, p.g3, p.b3, positions[3], faceNormal);
    store(p.r0, p.g0, p.b0, c0);
    store(p.r1, p.g1, p.b1, c1);
    store(p.r2, p.g2, p.b2, c2);
    store(p.r3, p.g3, p.b3, c3);
}

void relightQuadPacket(GouraudTexturedQuadPacket& p,
                       const std::array<math::GteShortVector, 4>& positions) noexcept {
    // The normal is derived once from the four corners in their packet order, then the overload
    // above does the lighting.
    relightQuadPacket(p, positions,
                      quadFaceNormalTowardViewer(positions[0], positions[1], positions[2], positions[3]));
}

} // namespace cx::platform
