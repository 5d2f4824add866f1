/*
 * Projects effect points through the GTE and links the finished packets into an ordering table. A
 * caller projects three corners, optionally a fourth, reads the last depth, fills its packet and
 * then links it. The results sit in GTE registers and in the precise list, so each must be read
 * before the next projection replaces it.
 */
#include "render/effects/combat/combat_projection.h"

#include "platform/hal/gte/hal_gte.h"
#include "psx/cpu/gte.h"
#include "render/models/mesh/mesh_projection.h"
#include "render/world/submit/clip_vertex.h"
#include "render/world/submit/near_plane_submit.h"

#include <algorithm>
#include <cmath>

namespace cx::platform::combat {

namespace {

constexpr std::int32_t kLastBucket = kOrderingTableEntries - 1;
// The summary bit and the saturation bits of FLAG that make a projection unusable: the screen and depth
// results and the divide.
constexpr std::uint32_t kProjectionErrors = 0x8000'0000u;

ClipVertex clipVertexOf(const math::PrecisePoint& p) noexcept { return ClipVertex{.x = p.x, .y = p.y, .z = p.z}; }

} // namespace

ProjectedTriple projectThree(const math::PrecisePoint& a, const math::PrecisePoint& b,
                             const math::PrecisePoint& c) noexcept {
    projectTriangle(clipVertexOf(a), clipVertexOf(b), clipVertexOf(c));
    return {.xy = projectedScreenWords(), .depth = lastDepth()};
}

std::uint32_t projectFourth(const math::PrecisePoint& point) noexcept { return mesh::projectFourthCorner(point); }

std::int32_t lastDepth() noexcept { return mesh::projectedDepthBase(); }

bool lastProjectionFailed() noexcept {
    return (Hal_GetGTERegisters().control[psx::gte::FLAG] & kProjectionErrors) != 0;
}

// Call this right after the packet's own projection, because the precise reference belongs to the
// vertices projected last. A depth of 5000 is linked and counted at 4095; a depth of 0 is linked
// at 1 but counted as 0.
void linkAt(PacketTag& tag, OrderingTableSpan table, std::int32_t bucket, std::int32_t statsDepth,
            std::span<const std::uint32_t> xy, WorldFrameStats& stats) noexcept {
    PacketTag& head = table[static_cast<std::size_t>(std::clamp(bucket, 1, kLastBucket))];
    // The packet takes over the head's successor before the head points to it. In the opposite
    // order the packet would link to itself and the rest of the bucket would be lost.
    setNextTag(tag, nextTag(head));
    setNextTag(head, &tag);
    tag.preciseReference = takePacketPreciseReference();
    stats.recordPrimitive(std::min(statsDepth, kLastBucket), xy);
}

void fillFlatTexturedQuad(FlatTexturedQuadPacket& packet, const std::array<std::uint32_t, 4>& xy,
                          const game::EffectTextureRect& texture, const game::LegacyRgb& colour) noexcept {
    // Nine words follow the tag: one for colour and code, then a position and a texture word for
    // each of four vertices.
    packet.tag.length = 9;
    packet.code = 0x2E;
    packet.r0 = colour[0];
    packet.g0 = colour[1];
    packet.b0 = colour[2];
    setQuadScreenWords(packet, xy);
    packet.u0 = texelByte(texture.left);
    packet.v0 = texelByte(texture.top);
    packet.clut = texture.clut;
    packet.u1 = texelByte(texture.right);
    packet.v1 = texelByte(texture.top);
    packet.tpage = texture.tpage;
    packet.u2 = texelByte(texture.left);
    packet.v2 = texelByte(texture.bottom);
    packet.u3 = texelByte(texture.right);
    packet.v3 = texelByte(texture.bottom);
}

bool isFinite(const math::PrecisePoint& p) noexcept {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

} // namespace cx::platform::combat
