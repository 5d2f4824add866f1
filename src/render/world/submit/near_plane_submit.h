#pragma once

// The path by which one textured triangle of world geometry reaches an ordering table: clipped at the near
// plane in double precision, fanned back into triangles, projected by the host GTE with precise vertices,
// culled by facing and depth, depth-cued, built into a Gouraud textured packet and linked at its depth. The
// caller has loaded the camera matrix into the GTE's rotation and translation registers (and made its precise
// form active) and set the GTE's screen offset and projection distance; the submission changes only the GTE's
// input, output and colour registers. Main thread only; nothing is allocated.

#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "platform/hal/render/parse/packets.h"
#include "render/world/submit/clip_vertex.h"
#include "render/world/submit/packet_buffer.h"
#include "render/world/submit/world_frame_stats.h"

#include <array>
#include <cstdint>
#include <span>

namespace cx::platform {

// Loads the camera matrix into the host GTE's rotation and translation registers and makes its precise form
// active (when registerPreciseCamera recorded one for this matrix): what the submission expects of the GTE
// before the world passes project with that camera.
void loadCameraIntoGte(const math::GteMatrix& camera) noexcept;

// Projects three vertices with RTPT: their integers into the input slots, their exact values recorded for
// those integers and loaded beside them where they round to them. The vertices live only for this projection,
// so nothing is recorded under their addresses; a vertex that does not round to its integers is loaded as any
// vector would be, after the others were recorded. Answers which of the three were exact. The camera is in the
// GTE (loadCameraIntoGte).
std::array<bool, 3> projectTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) noexcept;

// The screen xy words of the three vertices just projected, oldest first: the precise FIFO's half floats,
// which are also what the precise list holds for them.
std::array<std::uint32_t, 3> projectedScreenWords() noexcept;

// Puts three screen xy words (x in the low half) into a triangle packet's three vertex positions.
template <typename TrianglePacket>
void setTriangleScreenWords(TrianglePacket& packet, const std::array<std::uint32_t, 3>& xy) noexcept {
    packet.x0 = static_cast<std::uint16_t>(xy[0]);
    packet.y0 = static_cast<std::uint16_t>(xy[0] >> 16);
    packet.x1 = static_cast<std::uint16_t>(xy[1]);
    packet.y1 = static_cast<std::uint16_t>(xy[1] >> 16);
    packet.x2 = static_cast<std::uint16_t>(xy[2]);
    packet.y2 = static_cast<std::uint16_t>(xy[2] >> 16);
}

// The precise reference of the packet about to be linked: one past the last precise vertex, while the list
// says it was appended to since the last packet took its reference (the flag is then cleared), else
// kPacketNoPreciseVertex.
std::uint16_t takePacketPreciseReference() noexcept;

// Turns a projection's depth base (SZ3 / 4) into an ordering-table bucket before it is held to 1..4095.
using OrderingDepthFunction = std::int32_t (*)(std::int32_t depth);

// The depth as it is.
constexpr std::int32_t identityDepth(std::int32_t depth) noexcept {
    return depth;
}

// About three quarters of the depth, moved 32 buckets nearer: z - (z >> 2) - 32. Flames use it, so that they
// sort in front of the surfaces they burn on.
constexpr std::int32_t compressedDepth(std::int32_t depth) noexcept {
    return depth - (depth >> 2) - 32;
}

// Submits one triangle, which `triangle` must hold as exactly three vertices (else cx::core::Error,
// InvalidArgument, "Near-plane submission expects one triangle"). Each piece of the clipped polygon, (c0, ci,
// ci+1), is rejected (counted in stats.rejected) when its projected depth base SZ3 / 4 is 0, when it is
// single-sided and its screen facing equals `culledFacing`, when depth cue applies to it, it is semi-
// transparent and all three factors are 4096 or more, or when `buffer` is full; a polygon clipped away whole
// counts one rejection. Depth cue applies when `depthCue` is set and the packet is opaque or `cueTranslucent`
// is set; each vertex's factor is then the native fog factor (`useNativeFog`) or the frame's depth cue factor
// of its view depth, at least `minimumFog`. A drawn piece is linked at the head of bucket
// clamp(depthFunction(SZ3 / 4), 1, 4095) of `orderingTable`, refers to the precise vertices its projection
// appended, and is recorded in `stats`.
void submitNearClippedTriangle(std::span<const ClipVertex> triangle, TexturedPacketAttributes attributes,
                               bool doubleSided, bool culledFacing, const math::GteMatrix& camera,
                               std::span<PacketTag, kOrderingTableEntries> orderingTable,
                               PacketBuffer<GouraudTexturedTrianglePacket>& buffer, WorldFrameStats& stats,
                               OrderingDepthFunction depthFunction, bool useNativeFog, bool depthCue,
                               std::int32_t minimumFog, bool cueTranslucent);

} // namespace cx::platform
