#include "render/world/submit/near_plane_submit.h"

#include "core/error.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/near_plane_clip.h"
#include "render/world/submit/screen_facing.h"
#include "render/world/submit/textured_packet_builders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace cx::platform {

namespace {

namespace gte = psx::gte;

constexpr std::uint32_t kRtpt = 0x280030; // RTPT with the shift flag
constexpr std::uint32_t kRtps = 0x180001; // RTPS with the shift flag
constexpr std::int32_t kFullCue = 4096;
constexpr std::int32_t kFirstBucket = 1;
constexpr std::int32_t kLastBucket = kOrderingTableEntries - 1;

// A coordinate rounded half away from zero and cut to 16 bits, as the GTE's input registers hold it, and
// whether the cut kept it (the point then rounds to the integer, and its precise value is recorded). A value
// too large for any integer (or a NaN) gives 0 rather than an undefined conversion, not recorded. Rounded by
// truncation and the exact remainder, as llround would, without its library call.
struct ShortCoordinate {
    std::int16_t value = 0;
    bool fits = false;
};

ShortCoordinate shortCoordinate(double value) noexcept {
    constexpr double kLimit = 0x1p52;
    if (!(std::fabs(value) < kLimit)) {
        return {};
    }
    auto whole = static_cast<std::int64_t>(value);
    const double remainder = value - static_cast<double>(whole);
    // Without branches: the three coordinates of a vertex take different sides at random.
    whole += static_cast<std::int64_t>(remainder >= 0.5) - static_cast<std::int64_t>(remainder <= -0.5);
    const auto cut = static_cast<std::int16_t>(static_cast<std::uint16_t>(whole));
    return {cut, cut == whole};
}

std::uint32_t packedPair(std::int16_t low, std::int16_t high) noexcept {
    return std::uint32_t{static_cast<std::uint16_t>(low)} |
           (std::uint32_t{static_cast<std::uint16_t>(high)} << 16);
}

// The UV bounds of the whole input triangle, so that every piece of it samples within the same rectangle:
// the lower bounds floored, the upper ones ceiled, as the precise list keeps them.
std::array<std::uint8_t, 4> uvBoundsOf(std::span<const ClipVertex> triangle) noexcept {
    const auto lowerByte = [](double value) {
        return static_cast<std::uint8_t>(!(value > 0.0) ? 0.0 : std::min(std::floor(value), 255.0));
    };
    const auto upperByte = [](double value) {
        return static_cast<std::uint8_t>(!(value > 0.0) ? 0.0 : std::min(std::ceil(value), 255.0));
    };
    double minU = triangle[0].u, minV = triangle[0].v, maxU = triangle[0].u, maxV = triangle[0].v;
    for (const ClipVertex& vertex : triangle.subspan(1)) {
        minU = std::min(minU, vertex.u);
        minV = std::min(minV, vertex.v);
        maxU = std::max(maxU, vertex.u);
        maxV = std::max(maxV, vertex.v);
    }
    return {lowerByte(static_cast<float>(minU)), lowerByte(static_cast<float>(minV)),
            upperByte(static_cast<float>(maxU)), upperByte(static_cast<float>(maxV))};
}

// Projects one vertex with RTPS from input slot 0, its exact value recorded and loaded as projectTriangle
// does for each of its three.
void projectVertex(const ClipVertex& vertex) noexcept {
    auto& data = Hal_GetGTERegisters().data;
    const ShortCoordinate x = shortCoordinate(vertex.x);
    const ShortCoordinate y = shortCoordinate(vertex.y);
    const ShortCoordinate z = shortCoordinate(vertex.z);
    const math::GteShortVector vector{x.value, y.value, z.value, 0};
    data[gte::VXY0] = packedPair(vector.x, vector.y);
    data[gte::VZ0] = packedPair(vector.z, 0);
    if (x.fits && y.fits && z.fits) {
        PGXP_StoreAndLoadVertex(0, x.value, y.value, z.value, vertex.x, vertex.y, vertex.z);
    } else {
        PGXP_LoadVertex(&vector, 0);
    }
    Hal_GTE_Execute(kRtps);
}

// A factor of 0 (or below, which the cue holds to 0) leaves a colour exactly as it is, so the GTE is not
// asked: most of a frame lies in front of the fog.
void cueCorner(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b, std::int32_t factor) noexcept {
    if (factor > 0) {
        applyDepthCue(r, g, b, factor);
    }
}

} // namespace

std::array<bool, 3> projectTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) noexcept {
    const std::array<const ClipVertex*, 3> corners{&a, &b, &c};
    std::array<math::GteShortVector, 3> vectors{};
    std::array<bool, 3> exact{};
    auto& data = Hal_GetGTERegisters().data;
    for (std::size_t k = 0; k < 3; ++k) {
        const ClipVertex& vertex = *corners[k];
        const ShortCoordinate x = shortCoordinate(vertex.x);
        const ShortCoordinate y = shortCoordinate(vertex.y);
        const ShortCoordinate z = shortCoordinate(vertex.z);
        math::GteShortVector& vector = vectors[k];
        vector = {x.value, y.value, z.value, 0};
        data[gte::VXY0 + 2 * k] = packedPair(vector.x, vector.y);
        data[gte::VZ0 + 2 * k] = packedPair(vector.z, 0);
        // What PGXP_StoreVertexIfExact would decide, known here already.
        exact[k] = x.fits && y.fits && z.fits;
        if (exact[k]) {
            PGXP_StoreAndLoadVertex(static_cast<int>(k), x.value, y.value, z.value, vertex.x, vertex.y,
                                    vertex.z);
        }
    }
    // Loading a slot first clears its precise flag, so a vertex without a record projects from its integers.
    for (std::size_t k = 0; k < 3; ++k) {
        if (!exact[k]) {
            PGXP_LoadVertex(&vectors[k], static_cast<int>(k));
        }
    }
    Hal_GTE_Execute(kRtpt);
    return exact;
}

std::array<std::uint32_t, 3> projectedScreenWords() noexcept {
    const auto& entries = PGXP_GetFifo().entries;
    std::array<std::uint32_t, 3> words{};
    for (std::size_t k = 0; k < 3; ++k) {
        words[k] = std::uint32_t{entries[k].screenX} | (std::uint32_t{entries[k].screenY} << 16);
    }
    return words;
}

std::uint16_t takePacketPreciseReference() noexcept {
    PGXP_VertexList& list = PGXP_GetVertexList();
    if (!list.filledThisFrame) {
        return kPacketNoPreciseVertex;
    }
    list.filledThisFrame = false;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(list.count, kPacketNoPreciseVertex));
}

void loadCameraIntoGte(const math::GteMatrix& camera) noexcept {
    auto& control = Hal_GetGTERegisters().control;
    const auto& m = camera.m;
    control[gte::RT11RT12] = packedPair(m[0][0], m[0][1]);
    control[gte::RT13RT21] = packedPair(m[0][2], m[1][0]);
    control[gte::RT22RT23] = packedPair(m[1][1], m[1][2]);
    control[gte::RT31RT32] = packedPair(m[2][0], m[2][1]);
    control[gte::RT33] = packedPair(m[2][2], 0);
    for (std::size_t i = 0; i < 3; ++i) {
        control[gte::TRX + i] = static_cast<std::uint32_t>(camera.t[i]);
    }
    PGXP_UseRotation(&camera);
    PGXP_UseTranslation(&camera);
}

namespace {

// What every piece of one submitted triangle shares: its texture word, how it is culled and cued, where it
// goes.
struct Submission {
    TexturedPacketAttributes attributes;
    bool doubleSided;
    bool culledFacing;
    std::span<PacketTag, kOrderingTableEntries> orderingTable;
    PacketBuffer<GouraudTexturedTrianglePacket>& buffer;
    WorldFrameStats& stats;
    OrderingDepthFunction depthFunction;
    bool useNativeFog;
    std::int32_t minimumFog;
    bool semiTransparent;
    bool cued;
    ViewDepthRow depthRow;
    std::array<std::uint8_t, 4> uvBounds;

    // Projects, culls, cues, builds and links one piece; `knownDepths` are its vertices' view depths when the
    // caller has them. Answers which of its vertices were exact.
    std::array<bool, 3> piece(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                              const double* knownDepths) {
        const std::array<bool, 3> exact = projectTriangle(a, b, c);
        finish(a, b, c, projectedScreenWords(), knownDepths);
        return exact;
    }

    // The second piece (c0, c2, c3) of a quad whose first piece (c0, c1, c2) was just projected, its entries
    // from `first` on in the precise list. Projecting c0 and c2 again would give their entries bit for bit
    // (both were exact, so they load as given whatever the tables hold, from the same transform and
    // registers), so only c3 is projected, with RTPS: the list gets copies of c0's and c2's entries and then
    // c3's, where a projection of all three would have appended them, and the packet's reference covers its
    // own three in order. SZ3, the depth base, is c3's either way. The screen FIFO, the depth FIFO and the
    // precise FIFO are left as the projection of all three leaves them, so that a winding test after the
    // submission sees the same triangle; FLAG holds c3's bits alone.
    void secondPiece(const ClipVertex& c0, const ClipVertex& c2, const ClipVertex& c3, std::uint32_t first) {
        auto& data = Hal_GetGTERegisters().data;
        PGXP_Fifo& fifo = PGXP_GetFifo();
        const PGXP_FifoEntry fifoC0 = fifo.entries[0];
        const std::uint32_t sxyC0 = data[gte::SXY0];
        const std::uint32_t szC0 = data[gte::SZ1];
        const std::uint32_t szC2 = data[gte::SZ3];
        const std::uint32_t xyC0 = std::uint32_t{fifoC0.screenX} | (std::uint32_t{fifoC0.screenY} << 16);
        const std::uint32_t xyC2 =
            std::uint32_t{fifo.entries[2].screenX} | (std::uint32_t{fifo.entries[2].screenY} << 16);

        PGXP_VertexList& list = PGXP_GetVertexList();
        PGXP_AppendProjectedVertex(list.entries[first]);
        PGXP_AppendProjectedVertex(list.entries[first + 2]);
        projectVertex(c3);
        fifo.entries[0] = fifoC0;
        data[gte::SXY0] = sxyC0;
        data[gte::SZ0] = szC2;
        data[gte::SZ1] = szC0;
        data[gte::SZ2] = szC2;
        finish(c0, c2, c3,
               {xyC0, xyC2,
                std::uint32_t{fifo.entries[2].screenX} | (std::uint32_t{fifo.entries[2].screenY} << 16)},
               nullptr);
    }

    // Culls, cues, builds and links a piece just projected, whose screen words are `xy`. When the precise list
    // filled up on the way, its last entries are not the piece's (the list says so): the facing, the texture
    // coordinates and the packet's reference then leave them alone and the piece is drawn from its words.
    void finish(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                const std::array<std::uint32_t, 3>& xy, const double* knownDepths) {
        const std::array<const ClipVertex*, 3> corners{&a, &b, &c};
        const auto depthBase =
            static_cast<std::int32_t>((Hal_GetGTERegisters().data[gte::SZ3] & 0xFFFF) >> 2);
        PGXP_ApplyTriangleUVs({static_cast<float>(a.u), static_cast<float>(a.v), static_cast<float>(b.u),
                               static_cast<float>(b.v), static_cast<float>(c.u), static_cast<float>(c.v)},
                              &uvBounds);
        const bool frontFacing = isScreenTriangleFrontFacing(xy[0], xy[1], xy[2], 3);
        if (depthBase == 0 || (!doubleSided && frontFacing == culledFacing)) {
            ++stats.rejected;
            return;
        }

        std::array<std::int32_t, 3> factors{};
        if (cued) {
            for (std::size_t k = 0; k < 3; ++k) {
                const ClipVertex& v = *corners[k];
                const double depth = knownDepths != nullptr ? knownDepths[k] : depthRow(v.x, v.y, v.z);
                const std::int32_t factor = useNativeFog ? nativeFogFactor(depth) : depthCueFactor(depth);
                factors[k] = std::max(factor, minimumFog);
            }
            if (semiTransparent && std::all_of(factors.begin(), factors.end(),
                                               [](std::int32_t factor) { return factor >= kFullCue; })) {
                ++stats.rejected;
                return;
            }
        }

        GouraudTexturedTrianglePacket* packet = buffer.emplace();
        if (packet == nullptr) {
            ++stats.rejected; // the buffer's budget is spent; it has said so once
            return;
        }
        buildTrianglePacketFromClipVertices(*packet, a, b, c, attributes);
        setTriangleScreenWords(*packet, xy);
        if (cued) {
            cueCorner(packet->r0, packet->g0, packet->b0, factors[0]);
            cueCorner(packet->r1, packet->g1, packet->b1, factors[1]);
            cueCorner(packet->r2, packet->g2, packet->b2, factors[2]);
        }

        PacketTag& bucket = orderingTable[static_cast<std::size_t>(
            std::clamp(depthFunction(depthBase), kFirstBucket, kLastBucket))];
        setNextTag(packet->tag, nextTag(bucket));
        setNextTag(bucket, &packet->tag);
        packet->tag.preciseReference = takePacketPreciseReference();
        stats.recordPrimitive(depthBase, xy);
    }
};

} // namespace

void submitNearClippedTriangle(std::span<const ClipVertex> triangle, TexturedPacketAttributes attributes,
                               bool doubleSided, bool culledFacing, const math::GteMatrix& camera,
                               std::span<PacketTag, kOrderingTableEntries> orderingTable,
                               PacketBuffer<GouraudTexturedTrianglePacket>& buffer, WorldFrameStats& stats,
                               OrderingDepthFunction depthFunction, bool useNativeFog, bool depthCue,
                               std::int32_t minimumFog, bool cueTranslucent) {
    if (triangle.size() != 3) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Near-plane submission expects one triangle");
    }
    const bool semiTransparent = attributeSemiTransparent(attributes);
    // One look-up of the camera's depth row serves the clip and the fog of every piece.
    Submission submission{attributes,
                          doubleSided,
                          culledFacing,
                          orderingTable,
                          buffer,
                          stats,
                          depthFunction,
                          useNativeFog,
                          minimumFog,
                          semiTransparent,
                          depthCue && (!semiTransparent || cueTranslucent),
                          viewDepthRow(camera),
                          uvBoundsOf(triangle)};

    // Most triangles lie wholly in front of the plane: then the clip would give them back as they are, and
    // their depths serve the fog as well.
    const double near = worldNearDistance;
    const ViewDepthRow& row = submission.depthRow;
    const std::array<double, 3> depths{row(triangle[0].x, triangle[0].y, triangle[0].z),
                                       row(triangle[1].x, triangle[1].y, triangle[1].z),
                                       row(triangle[2].x, triangle[2].y, triangle[2].z)};
    if (depths[0] - near >= 0.0 && depths[1] - near >= 0.0 && depths[2] - near >= 0.0) {
        submission.piece(triangle[0], triangle[1], triangle[2], depths.data());
        return;
    }
    const ClippedPolygon<4> clipped = clipTriangleToNearPlane(triangle, row);
    if (clipped.count < 3) {
        ++stats.rejected;
        return;
    }
    const auto& v = clipped.vertices;
    const std::uint32_t first = PGXP_GetVertexList().count;
    const std::array<bool, 3> exact = submission.piece(v[0], v[1], v[2], nullptr);
    if (clipped.count < 4) {
        return;
    }
    // The second piece shares c0 and c2 with the first; their entries can be copied while the first
    // projection appended them all and loaded both as given.
    if (first <= PGXP_VertexList::kCapacity - 3 && exact[0] && exact[2]) {
        submission.secondPiece(v[0], v[2], v[3], first);
    } else {
        submission.piece(v[0], v[2], v[3], nullptr);
    }
}

} // namespace cx::platform
