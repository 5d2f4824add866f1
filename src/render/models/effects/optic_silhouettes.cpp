/*
 * Turns models into flat, single-coloured triangles linked into the ordering table, and can keep
 * the accepted triangles in a list for later replay. The model functions choose a packet buffer
 * and the winding to keep, then hand world-space corners to one shared path that rejects,
 * projects, records and emits. Replaying a list skips projection: stored screen words and depth
 * are reused, stored precise vertices are appended again, and the packet is linked nearer than it
 * was recorded. Both paths share the process-wide precise-vertex list, where the count read just
 * after an append identifies the three newest entries, so appends and count reads must keep their
 * order.
 */
#include "render/models/effects/optic_silhouettes.h"

#include "formats/gmd_model.h"
#include "formats/hmd_model.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/parse/packets.h"
#include "render/models/effects/short_vector_range.h"
#include "render/models/mesh/mesh_projection.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/screen_facing.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>

namespace cx::platform {

namespace {

using math::PrecisePoint;

constexpr std::uint8_t kOpticTriangleCode = 0x20; // flat triangle, opaque
// One word of colour and code plus three screen words; the tag itself is not counted.
constexpr std::uint8_t kOpticTriangleWords = 4;
constexpr std::int32_t kLastOpticBucket = kOrderingTableEntries - 1;
// The trail's precise vertices are appended again only while three more fit below the none value.
constexpr std::uint32_t kTrailPreciseLimit = 0xFFFC;
// A record's first precise position beyond this (as 16 bits) points at no entry.
constexpr std::uint16_t kLastRecordablePosition = 0xFFFB;

bool isTrailKind(OpticSilhouetteKind kind) noexcept {
    return kind == OpticSilhouetteKind::TrailNewest || kind == OpticSilhouetteKind::TrailMiddle ||
           kind == OpticSilhouetteKind::TrailOldest;
}

// Held to 0xFFFF, so a list that has grown that long reads as kNoProjectedVertexCount and yields
// no precise vertices instead of a wrapped position.
std::uint32_t projectedCount() noexcept {
    return std::min<std::uint32_t>(PGXP_GetVertexList().count, kNoProjectedVertexCount);
}

// Fills everything but the link: the packet is in no ordering-table chain until the caller puts it
// there. Null means the buffer gave no packet, and the callers count that as a rejection.
FlatTrianglePacket* emplaceFlat(PacketBuffer<FlatTrianglePacket>& buffer, OpticSilhouetteKind kind,
                                const std::array<std::uint32_t, 3>& xy) {
    FlatTrianglePacket* packet = buffer.emplace();
    if (packet == nullptr) {
        return nullptr;
    }
    const std::array<std::uint8_t, 3> colour = opticSilhouetteColour(kind);
    packet->tag.length = kOpticTriangleWords;
    packet->code = kOpticTriangleCode;
    packet->r0 = colour[0];
    packet->g0 = colour[1];
    packet->b0 = colour[2];
    setTriangleScreenWords(*packet, xy);
    return packet;
}

// One triangle of world points: dropped whole when a corner is near (always counted), else projected, kept
// when it faces the way `keepFront` asks, lies at depth and inside the guard band, recorded and emitted.
struct SilhouetteTriangles {
    OpticSilhouetteKind kind;
    const math::GteMatrix& camera;
    std::span<PacketTag, kOrderingTableEntries> table;
    PacketBuffer<FlatTrianglePacket>& buffer;
    WorldFrameStats& stats;
    // Null when nothing is to be recorded; the list belongs to the caller.
    OpticSilhouetteList* list;
    bool emit;

    void draw(const std::array<PrecisePoint, 3>& p, bool keepFront) {
        for (const PrecisePoint& v : p) {
            // The depth test is a negated >= so that a NaN depth is rejected too, just as a NaN
            // coordinate already fails the range test.
            if (!fitsGteShortVector(v) || !(viewDepth(camera, v.x, v.y, v.z) >= worldNearDistance)) {
                ++stats.rejected;
                return;
            }
        }
        // Must run before the reads below: depth, screen words and vertex count are all taken from
        // the state the last projection left behind.
        projectTriangle(ClipVertex{.x = p[0].x, .y = p[0].y, .z = p[0].z},
                        ClipVertex{.x = p[1].x, .y = p[1].y, .z = p[1].z},
                        ClipVertex{.x = p[2].x, .y = p[2].y, .z = p[2].z});
        PGXP_VertexList& precise = PGXP_GetVertexList();
        std::uint32_t reference = kNoProjectedVertexCount;
        if (list != nullptr) {
            // An emitting pass takes the count as it stands and leaves the pending mark alone. A
            // record-only pass trusts the count only while the mark is set, and clears the mark
            // itself because no packet follows. Otherwise the reference stays at none and the
            // triangle is recorded without precise vertices.
            if (emit) {
                reference = projectedCount();
            } else if (precise.filledThisFrame) {
                reference = projectedCount();
                precise.filledThisFrame = false;
            }
        }
        const std::int32_t depth = mesh::projectedDepthBase();
        const std::array<std::uint32_t, 3> xy = projectedScreenWords();
        const bool front = isScreenTriangleFrontFacing(xy[0], xy[1], xy[2], 3);
        // SZ3 below 4 lies at the eye.
        if (depth == 0 || front != keepFront || isTriangleOutsideGuardBand(xy[0], xy[1], xy[2])) {
            stats.rejected += emit ? 1 : 0;
            return;
        }
        // Recorded before a packet is asked for, so a full buffer costs the drawing of this frame
        // but not the entry in the list.
        if (list != nullptr) {
            recordOpticSilhouetteTriangle(*list, xy, static_cast<std::uint32_t>(depth), reference);
        }
        if (!emit) {
            return;
        }
        FlatTrianglePacket* packet = emplaceFlat(buffer, kind, xy);
        if (packet == nullptr) {
            ++stats.rejected; // the budget is spent; the buffer has said so once
            return;
        }
        // Zero depth was turned away above. Depths past the table share its last bucket, so 5000
        // is linked at 4095.
        mesh::linkPacket(packet->tag, table, std::min(depth, kLastOpticBucket), xy, stats);
    }
};

} // namespace

std::array<std::uint8_t, 3> opticSilhouetteColour(OpticSilhouetteKind kind) noexcept {
    switch (kind) {
    case OpticSilhouetteKind::Subject:
        return {72, 255, 0};
    case OpticSilhouetteKind::Other:
        return {249, 135, 0};
    case OpticSilhouetteKind::TrailNewest:
        return {5, 26, 98};
    case OpticSilhouetteKind::TrailMiddle:
        return {7, 104, 149};
    case OpticSilhouetteKind::TrailOldest:
        return {0, 165, 171};
    }
    return {0, 0, 0};
}

void recordOpticSilhouetteTriangle(OpticSilhouetteList& list, const std::array<std::uint32_t, 3>& xy,
                                   std::uint32_t depth, std::uint32_t projectedCount) {
    OpticSilhouetteTriangle& triangle = list.triangles.emplace_back();
    triangle.xy = xy;
    triangle.depth = depth;
    // The count is one past the newest vertex: a count of 10 gives entries 7, 8 and 9. The 16-bit
    // wrap folds the bad cases into one test: the none value 0xFFFF gives 0xFFFC, and a count of 2
    // gives 0xFFFF, both above the limit. The triangle has already been appended by then and
    // simply keeps no precise vertices.
    const auto first = static_cast<std::uint16_t>(projectedCount - 3);
    if (first > kLastRecordablePosition) {
        return;
    }
    const PGXP_VertexList& precise = PGXP_GetVertexList();
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t at = std::uint32_t{first} + k;
        // Each corner is flagged on its own, so a triangle may hold one or two precise vertices;
        // the replay uses them only when all three are there.
        if (at < precise.count) {
            triangle.precise[k] = precise.entries[at];
            triangle.hasPrecise[k] = 1;
        }
    }
}

void drawOpticSilhouetteList(const OpticSilhouetteList& list, OpticSilhouetteKind kind, std::uint32_t age,
                             std::span<PacketTag, kOrderingTableEntries> table, WorldPacketStore& store,
                             WorldFrameStats& stats) {
    PGXP_VertexList& precise = PGXP_GetVertexList();
    for (const OpticSilhouetteTriangle& triangle : list.triangles) {
        FlatTrianglePacket* packet = emplaceFlat(store.opticMotionTrails, kind, triangle.xy);
        if (packet == nullptr) {
            ++stats.rejected;
            // Carries on instead of returning, so every triangle that finds no room is counted.
            continue;
        }
        // A count of at most 0xFFFB grows to at most 0xFFFE, which stays below the none value. A
        // triangle that fails this is still drawn, from its screen words alone.
        const bool withPrecise = triangle.hasPrecise[0] != 0 && triangle.hasPrecise[1] != 0 &&
                                 triangle.hasPrecise[2] != 0 && projectedCount() < kTrailPreciseLimit;
        std::uint16_t reference = kPacketNoPreciseVertex;
        if (withPrecise) {
            for (const PGXP_ProjectedVertex& vertex : triangle.precise) {
                PGXP_AppendProjectedVertex(vertex);
            }
            precise.filledThisFrame = false;
            // Read after the three appends, so it is one past the last of them, the same
            // convention the recording uses. The mark is cleared on both branches, because the
            // reference is written into this packet's tag directly.
            reference = static_cast<std::uint16_t>(projectedCount());
        } else {
            precise.filledThisFrame = false;
        }
        // Older trails sort further in front, and every trail in front of where it was recorded.
        const std::int64_t depth =
            std::max<std::int64_t>(std::int64_t{triangle.depth} - 2 * std::int64_t{age} - 2, 1);
        // Depth 100 at age 3 gives 100 - 6 - 2 = 92. Depth 3 at age 2 gives -3, raised to 1, and
        // depth 5000 at age 0 gives 4998, lowered to 4095. The signed 64-bit arithmetic keeps the
        // subtraction from wrapping for small depths.
        const auto bucket = static_cast<std::int32_t>(std::min<std::int64_t>(depth, kLastOpticBucket));
        PacketTag& head = table[static_cast<std::size_t>(bucket)];
        // The new packet takes over the head's old link before the head is pointed at it; in the
        // other order the rest of the bucket's chain would be lost.
        setNextTag(packet->tag, nextTag(head));
        setNextTag(head, &packet->tag);
        packet->tag.preciseReference = reference;
        stats.recordPrimitive(bucket, triangle.xy);
    }
}

void drawHmdOpticSilhouette(const game::HmdModel& model, std::span<const PrecisePoint> vertices,
                            OpticSilhouetteKind kind, const math::GteMatrix& camera,
                            std::span<PacketTag, kOrderingTableEntries> table, WorldPacketStore& store,
                            WorldFrameStats& stats, OpticSilhouetteList* list, bool emit) {
    // Face indices address the model's own vertices, so a span of another size cannot be matched
    // to them and nothing is drawn.
    if (vertices.size() != model.vertices.size() || model.faces.empty()) {
        return;
    }
    SilhouetteTriangles triangles{.kind = kind,
                                  .camera = camera,
                                  .table = table,
                                  .buffer = isTrailKind(kind) ? store.opticMotionTrails
                                                              : store.opticSubjectSilhouettes,
                                  .stats = stats,
                                  .list = list,
                                  .emit = emit};
    for (const game::HmdFace& face : model.faces) {
        const auto& i = face.vertexIndices;
        // The reader keeps indices inside the model; a face that does not is left out rather than read
        // beyond the span.
        if (i[0] >= vertices.size() || i[1] >= vertices.size() || i[2] >= vertices.size()) {
            ++stats.rejected;
            continue;
        }
        triangles.draw({vertices[i[0]], vertices[i[1]], vertices[i[2]]}, true);
    }
}

void drawObjectOpticSilhouette(const game::GmdModel& model, const math::GteMatrix& placement,
                               OpticSilhouetteKind kind, const math::GteMatrix& camera,
                               std::span<PacketTag, kOrderingTableEntries> table, WorldPacketStore& store,
                               WorldFrameStats& stats, OpticSilhouetteList* list, bool emit) {
    SilhouetteTriangles triangles{.kind = kind,
                                  .camera = camera,
                                  .table = table,
                                  .buffer = store.opticSubjectSilhouettes,
                                  .stats = stats,
                                  .list = list,
                                  .emit = emit};
    // Mirroring reverses the winding of each projected triangle, so the side to keep is settled
    // once for the whole placement.
    const bool keepFront = !mesh::isMirroredPlacement(placement);
    const std::size_t count = model.vertices.size();
    for (const game::GmdFace& face : model.faces) {
        const auto& i = face.vertexIndices;
        // These faces are left out on purpose and are not counted as rejected, unlike a face with
        // an index out of range.
        if (face.drawKind == 0 || face.degenerate) {
            continue;
        }
        if (i[0] >= count || i[1] >= count || i[2] >= count) {
            ++stats.rejected;
            continue;
        }
        std::array<PrecisePoint, 3> p;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& v = model.vertices[i[k]];
            // Corners are transformed face by face, so a shared vertex is worked out again for
            // each face that uses it and no scratch array is needed.
            p[k] = math::transformPoint(v[0], v[1], v[2], placement);
        }
        triangles.draw(p, keepFront);
    }
}

} // namespace cx::platform
