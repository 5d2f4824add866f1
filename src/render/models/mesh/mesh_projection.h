#pragma once

// What the mesh and EMD drawing share between their faces: a world point as the GTE's short vector, the
// fourth corner of a quad projected after its first three, the projection's depth base, and the linking of a
// finished packet into its bucket with its precise reference and statistics. The camera is in the GTE as the
// world build leaves it for its passes. Main thread only.

#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/submit/clip_vertex.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <array>
#include <cstdint>
#include <span>

namespace cx::platform::mesh {

// A world point rounded to whole units (halves away from zero) and cut to 16 bits, as the GTE's input
// registers take it; what makePreciseSvector packs, without recording anything. A point beyond any integer
// (or not finite) gives 0 on that axis.
math::GteShortVector packedVertex(const math::PrecisePoint& point) noexcept;

// The packed vector's coordinates as doubles.
constexpr math::PrecisePoint pointOf(const math::GteShortVector& v) noexcept {
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

// The camera's depth row applied in fixed point, as the GTE's third row sees a packed vertex, without the
// translation: (m20 x + m21 y + m22 z) >> 12.
std::int32_t fixedDepthRow(const math::GteMatrix& camera, const math::GteShortVector& v) noexcept;

// Projects one world point with RTPS from input slot 0, its exact value recorded and loaded beside its
// integers as projectTriangle does, and answers its screen word. After projectTriangle of a quad's first
// three corners this leaves the precise list with the four corners in order and SZ3 the fourth corner's
// depth.
std::uint32_t projectFourthCorner(const math::PrecisePoint& point) noexcept;

// A stored 15-bit vertex colour (red in bits 0-4, green 5-9, blue 10-14) widened to bytes, c << 3.
constexpr game::VertexColour widenedColour(std::uint16_t packed) noexcept {
    return {static_cast<std::uint8_t>((packed & 31) << 3),
            static_cast<std::uint8_t>(((packed >> 5) & 31) << 3),
            static_cast<std::uint8_t>(((packed >> 10) & 31) << 3)};
}

// The vertices of a model that its faces share, each projected once: for `count` vertices with their world
// points and view depths, those at or beyond the near distance are projected (projectFourthCorner) and keep
// their screen word, depth base and precise entry; the others, and any whose projection appended no entry of
// its own, are left without (present false). Only when the precise list has room for the vertices, `perFace`
// entries for each of `faces` and a reserve: answers whether it had.
bool projectSharedVertices(std::span<const math::PrecisePoint> world, std::span<const double> depths,
                           std::uint64_t faces, std::uint64_t perFace,
                           std::span<TerrainVertexProjection> projections) noexcept;

// Appends the corners' precise entries again, all of them or none, so that the packet linked next refers
// just past its own corners.
void appendCornerEntries(std::span<const TerrainVertexProjection* const> corners) noexcept;

// SZ3 / 4 of the last projection.
std::int32_t projectedDepthBase() noexcept;

// Links a packet at bucket min(depth, 4095) (depth at least 1), gives it the precise reference of the
// vertices just projected and records it in the statistics.
void linkPacket(PacketTag& tag, std::span<PacketTag, kOrderingTableEntries> table, std::int32_t depth,
                std::span<const std::uint32_t> xy, WorldFrameStats& stats) noexcept;

// The determinant of a placement's fixed-point rotation is negative: the model is mirrored, and its faces
// wind the other way on screen.
bool isMirroredPlacement(const math::GteMatrix& placement) noexcept;

} // namespace cx::platform::mesh
