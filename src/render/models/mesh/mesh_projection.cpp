#include "render/models/mesh/mesh_projection.h"

#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/near_plane_submit.h"

#include <algorithm>
#include <cmath>

namespace cx::platform::mesh {

namespace {

namespace gte = psx::gte;

constexpr std::uint32_t kRtps = 0x180001; // RTPS with the shift flag
constexpr std::int32_t kLastBucket = kOrderingTableEntries - 1;
// Room the shared vertices leave in the precise list for the passes after the model.
constexpr std::uint64_t kSharedListReserve = 64;

// Halves away from zero by truncation and the exact remainder, as projectTriangle rounds its corners: adding
// 0.5 first would round up values just below a half (0.49999999999999994 + 0.5 is 1 in doubles), and a vertex
// projected alone would then differ from the same vertex projected as a triangle's corner.
std::int64_t roundedAway(double value) noexcept {
    if (!(std::fabs(value) < 0x1p52)) {
        return 0;
    }
    auto whole = static_cast<std::int64_t>(value);
    const double remainder = value - static_cast<double>(whole);
    whole += static_cast<std::int64_t>(remainder >= 0.5) - static_cast<std::int64_t>(remainder <= -0.5);
    return whole;
}

std::uint32_t packedPair(std::int16_t low, std::int16_t high) noexcept {
    return std::uint32_t{static_cast<std::uint16_t>(low)} |
           (std::uint32_t{static_cast<std::uint16_t>(high)} << 16);
}

// The packed vector, and whether every coordinate kept its rounded value when cut to 16 bits: then the point
// rounds to the vector and its exact value may be recorded for it.
struct PackedVertex {
    math::GteShortVector vector;
    bool fits = true;
};

PackedVertex packWithFit(const math::PrecisePoint& point) noexcept {
    PackedVertex packed;
    const auto cut = [&](double value) {
        const bool finite = std::fabs(value) < 0x1p52;
        const std::int64_t whole = roundedAway(value);
        const auto result = static_cast<std::int16_t>(static_cast<std::uint16_t>(whole));
        packed.fits = packed.fits && finite && result == whole;
        return result;
    };
    packed.vector = {cut(point.x), cut(point.y), cut(point.z), 0};
    return packed;
}

} // namespace

math::GteShortVector packedVertex(const math::PrecisePoint& point) noexcept {
    return packWithFit(point).vector;
}

std::int32_t fixedDepthRow(const math::GteMatrix& camera, const math::GteShortVector& v) noexcept {
    const std::int64_t row = std::int64_t{camera.m[2][0]} * v.x + std::int64_t{camera.m[2][1]} * v.y +
                             std::int64_t{camera.m[2][2]} * v.z;
    return static_cast<std::int32_t>(row >> 12);
}

std::uint32_t projectFourthCorner(const math::PrecisePoint& point) noexcept {
    auto& data = Hal_GetGTERegisters().data;
    const PackedVertex packed = packWithFit(point);
    const math::GteShortVector& vector = packed.vector;
    data[gte::VXY0] = packedPair(vector.x, vector.y);
    data[gte::VZ0] = packedPair(vector.z, 0);
    if (packed.fits) {
        PGXP_StoreAndLoadVertex(0, vector.x, vector.y, vector.z, point.x, point.y, point.z);
    } else {
        PGXP_LoadVertex(&vector, 0);
    }
    Hal_GTE_Execute(kRtps);
    const PGXP_FifoEntry& newest = PGXP_GetFifo().entries[2];
    return std::uint32_t{newest.screenX} | (std::uint32_t{newest.screenY} << 16);
}

bool projectSharedVertices(std::span<const math::PrecisePoint> world, std::span<const double> depths,
                           std::uint64_t faces, std::uint64_t perFace,
                           std::span<TerrainVertexProjection> projections) noexcept {
    PGXP_VertexList& list = PGXP_GetVertexList();
    const std::uint64_t needed = std::uint64_t{world.size()} + perFace * faces + kSharedListReserve;
    if (!(std::uint64_t{list.count} + needed < PGXP_VertexList::kCapacity)) {
        return false;
    }
    for (std::size_t i = 0; i < world.size(); ++i) {
        TerrainVertexProjection& projection = projections[i];
        projection.present = false;
        if (depths[i] < worldNearDistance) {
            continue; // its faces take the near-plane path
        }
        const std::uint32_t before = list.count;
        projection.xy = projectFourthCorner(world[i]);
        projection.otDepth = projectedDepthBase();
        // Only a projection that appended its own entry has a precise vertex: with the list full the last
        // entry belongs to someone else.
        projection.present = list.count == before + 1;
        if (projection.present) {
            projection.precise = list.entries[list.count - 1];
        }
    }
    return true;
}

void appendCornerEntries(std::span<const TerrainVertexProjection* const> corners) noexcept {
    PGXP_VertexList& list = PGXP_GetVertexList();
    list.filledThisFrame = false;
    if (std::uint64_t{list.count} + corners.size() <= PGXP_VertexList::kCapacity) {
        for (const TerrainVertexProjection* corner : corners) {
            PGXP_AppendProjectedVertex(corner->precise);
        }
    }
}

std::int32_t projectedDepthBase() noexcept {
    return static_cast<std::int32_t>((Hal_GetGTERegisters().data[gte::SZ3] & 0xFFFF) >> 2);
}

void linkPacket(PacketTag& tag, std::span<PacketTag, kOrderingTableEntries> table, std::int32_t depth,
                std::span<const std::uint32_t> xy, WorldFrameStats& stats) noexcept {
    const std::int32_t bucket = std::clamp(depth, 1, kLastBucket);
    PacketTag& head = table[static_cast<std::size_t>(bucket)];
    setNextTag(tag, nextTag(head));
    setNextTag(head, &tag);
    tag.preciseReference = takePacketPreciseReference();
    stats.recordPrimitive(bucket, xy);
}

bool isMirroredPlacement(const math::GteMatrix& placement) noexcept {
    const auto& m = placement.m;
    const std::int64_t determinant =
        std::int64_t{m[0][0]} * (std::int64_t{m[1][1]} * m[2][2] - std::int64_t{m[1][2]} * m[2][1]) -
        std::int64_t{m[0][1]} * (std::int64_t{m[1][0]} * m[2][2] - std::int64_t{m[1][2]} * m[2][0]) +
        std::int64_t{m[0][2]} * (std::int64_t{m[1][0]} * m[2][1] - std::int64_t{m[1][1]} * m[2][0]);
    return determinant < 0;
}

} // namespace cx::platform::mesh
