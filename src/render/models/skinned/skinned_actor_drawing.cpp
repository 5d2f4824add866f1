#include "render/models/skinned/skinned_actor_drawing.h"

#include "core/error.h"
#include "formats/hmd_model.h"
#include "game/session/objects/mission_object_slot.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/parse/packets.h"
#include "psx/cpu/gte.h"
#include "render/models/mesh/mesh_projection.h"
#include "render/textures/residency/mission_texture_residency.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/culling/facing_normal.h"
#include "render/world/lighting/lit_packets.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/screen_facing.h"
#include "render/world/submit/textured_packet_builders.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

namespace cx::platform {

namespace {

using math::GteShortVector;
using math::PrecisePoint;

constexpr std::uint8_t kOpaqueCode = 0x34;
constexpr std::uint8_t kSemiTransparentCode = 0x36;
constexpr std::uint8_t kTriangleWords = 9;
constexpr std::int32_t kLastBucket = kOrderingTableEntries - 1;
constexpr std::int32_t kMaxCueFactor = 5376;
constexpr double kDegenerateSquare = 1e-6;
constexpr std::uint64_t kPreciseEntriesPerFace = 3;

// A world vertex rounded half away from zero, cut to the GTE's 16 bits, and whether the cut kept every
// coordinate (only then is the packed vector the vertex).
struct PackedVertex {
    GteShortVector vector;
    bool fits = false;
};

PackedVertex packVertex(const PrecisePoint& p) noexcept {
    // Rounded by truncation and the exact remainder, as std::round would, without its library call: three
    // coordinates of every corner of every triangle of every actor pass here.
    const auto cut = [](double value, bool& fits) {
        if (!(std::fabs(value) < 2147483647.0)) {
            fits = false;
            return std::int16_t{0};
        }
        auto whole = static_cast<std::int32_t>(value);
        const double remainder = value - static_cast<double>(whole);
        whole += static_cast<std::int32_t>(remainder >= 0.5) - static_cast<std::int32_t>(remainder <= -0.5);
        const auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(whole));
        fits = fits && low == whole;
        return low;
    };
    PackedVertex packed;
    packed.fits = true;
    packed.vector = {cut(p.x, packed.fits), cut(p.y, packed.fits), cut(p.z, packed.fits), 0};
    return packed;
}

PrecisePoint pointOf(const GteShortVector& v) noexcept {
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

bool usableNormal(const PrecisePoint& n) noexcept {
    const double square = n.x * n.x + n.y * n.y + n.z * n.z;
    return std::isfinite(square) && square > kDegenerateSquare;
}

void markRed(std::uint8_t& g, std::uint8_t& b) noexcept {
    g = 0;
    b = 0;
}

// What every triangle of one model shares.
struct ActorDrawing {
    const game::HmdModel& model;
    std::span<const PrecisePoint> vertices;
    std::span<const PrecisePoint> normals;
    std::uint32_t bank;
    const math::GteMatrix& camera;
    std::span<PacketTag, kOrderingTableEntries> table;
    PacketBuffer<GouraudTexturedTrianglePacket>& buffer;
    WorldFrameStats& stats;
    game::VertexColour base;
    bool semiTransparent;
    bool flat;
    const GuestVertexMarks* marks;
    ViewDepthRow depthRow;
    // Per model vertex, worked out once: the packed vector, whether packing kept it, the view depth of the
    // vertex where it fits (of the packed vector, as the GTE sees it) and its projection.
    std::span<const GteShortVector> packed;
    std::span<const std::uint8_t> fits;
    std::span<const double> depths;
    std::span<const TerrainVertexProjection> projections;
    // The vertices were projected once and faces take their corners' projections; otherwise (the precise
    // list had no room for the model) each face projects its own corners.
    bool shared = false;

    bool marked(std::uint32_t vertex) const noexcept { return marks != nullptr && marks->contains(vertex); }

    void triangle(const game::HmdFace& face) {
        const std::array<std::uint32_t, 3> index{face.vertexIndices[0], face.vertexIndices[1],
                                                 face.vertexIndices[2]};
        // The reader keeps vertex indices inside the model, and the spans were checked against it.
        assert(index[0] < vertices.size() && index[1] < vertices.size() && index[2] < vertices.size());
        std::array<GteShortVector, 3> vectors;
        bool fitting = true;
        int near = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            vectors[k] = packed[index[k]];
            fitting = fitting && fits[index[k]] != 0;
            near += depths[index[k]] < worldNearDistance ? 1 : 0;
        }
        // A vertex beyond the 16-bit range would wrap in the GTE's input registers, on the direct path and
        // in the near-plane submission alike, and draw a stray triangle across the screen: such a triangle is
        // dropped rather than drawn somewhere it is not.
        if (near == 3 || !fitting) {
            ++stats.rejected;
            return;
        }
        if (near > 0) {
            nearTriangle(face, index, vectors, chosenNormals(index, vectors));
            return;
        }
        directTriangle(face, index, vectors);
    }

    // The face normal for a flat model, else each vertex's own where it has a usable one. Asked only for a
    // triangle that is lit: half of a model faces away and is dropped before.
    std::array<PrecisePoint, 3> chosenNormals(const std::array<std::uint32_t, 3>& index,
                                              const std::array<GteShortVector, 3>& vectors) const noexcept {
        std::array<PrecisePoint, 3> chosen;
        bool needFace = flat;
        for (std::size_t k = 0; k < 3 && !flat; ++k) {
            if (index[k] < normals.size() && usableNormal(normals[index[k]])) {
                chosen[k] = normals[index[k]];
            } else {
                needFace = true;
            }
        }
        if (needFace) {
            const PrecisePoint face = faceNormalTowardViewer(vectors[0], vectors[1], vectors[2]);
            for (std::size_t k = 0; k < 3; ++k) {
                if (flat || !(index[k] < normals.size() && usableNormal(normals[index[k]]))) {
                    chosen[k] = face;
                }
            }
        }
        return chosen;
    }

    void directTriangle(const game::HmdFace& face, const std::array<std::uint32_t, 3>& index,
                        const std::array<GteShortVector, 3>& vectors) {
        const std::array<const TerrainVertexProjection*, 3> corners{
            &projections[index[0]], &projections[index[1]], &projections[index[2]]};
        const bool taken = shared && corners[0]->present && corners[1]->present && corners[2]->present;
        std::array<std::uint32_t, 3> xy;
        std::int32_t depth = 0;
        bool listed = true;
        if (taken) {
            // A vertex projected alone gives the screen word, depth and precise entry that it gives as a
            // corner of a triangle, so the face is culled and linked exactly as after its own projection.
            xy = {corners[0]->xy, corners[1]->xy, corners[2]->xy};
            depth = corners[2]->otDepth;
        } else {
            const PrecisePoint& a = vertices[index[0]];
            const PrecisePoint& b = vertices[index[1]];
            const PrecisePoint& c = vertices[index[2]];
            // Records each vertex's exact value for its integers and loads it, so the GTE projects the vertex
            // itself.
            PGXP_VertexList& list = PGXP_GetVertexList();
            const std::uint32_t before = list.count;
            projectTriangle(ClipVertex{.x = a.x, .y = a.y, .z = a.z},
                            ClipVertex{.x = b.x, .y = b.y, .z = b.z},
                            ClipVertex{.x = c.x, .y = c.y, .z = c.z});
            depth = static_cast<std::int32_t>(Hal_GetGTERegisters().data[psx::gte::SZ3] & 0xFFFF) >> 2;
            xy = projectedScreenWords();
            // A list that could not take all three corners ends in other triangles' entries: the face is then
            // faced by its own screen words, and its packet refers to no precise vertex.
            listed = list.count - before == 3;
            if (!listed) {
                list.filledThisFrame = false;
            }
        }
        if (depth == 0) {
            ++stats.rejected;
            return;
        }
        // Faced by the corners' precise screen positions wherever the list holds them (the entries just
        // projected, or the same entries kept with the shared projections), else by the screen words.
        const bool front = taken ? isProjectedTriangleFrontFacing(*corners[0], *corners[1], *corners[2])
                                 : isScreenTriangleFrontFacing(xy[0], xy[1], xy[2], listed ? 3 : 0);
        if (!front || isTriangleOutsideGuardBand(xy[0], xy[1], xy[2])) {
            ++stats.rejected;
            return;
        }
        GouraudTexturedTrianglePacket* packet = buffer.emplace();
        if (packet == nullptr) {
            ++stats.rejected; // the budget is spent; the buffer has said so once
            return;
        }
        packet->tag.length = kTriangleWords;
        packet->r0 = packet->r1 = packet->r2 = base.r;
        packet->g0 = packet->g1 = packet->g2 = base.g;
        packet->b0 = packet->b1 = packet->b2 = base.b;
        packet->code = semiTransparent ? kSemiTransparentCode : kOpaqueCode;
        packet->u0 = face.uv[0][0];
        packet->v0 = face.uv[0][1];
        packet->u1 = face.uv[1][0];
        packet->v1 = face.uv[1][1];
        packet->u2 = face.uv[2][0];
        packet->v2 = face.uv[2][1];
        packet->clut = game::remapClutWord(face.clut, bank);
        packet->tpage = game::remapTexturePageWord(face.texturePage, bank);
        relightTrianglePacket(*packet, vectors, chosenNormals(index, vectors));
        packet->x0 = static_cast<std::uint16_t>(xy[0]);
        packet->y0 = static_cast<std::uint16_t>(xy[0] >> 16);
        packet->x1 = static_cast<std::uint16_t>(xy[1]);
        packet->y1 = static_cast<std::uint16_t>(xy[1] >> 16);
        packet->x2 = static_cast<std::uint16_t>(xy[2]);
        packet->y2 = static_cast<std::uint16_t>(xy[2] >> 16);
        if (!semiTransparent) {
            cue(packet->r0, packet->g0, packet->b0, vectors[0]);
            cue(packet->r1, packet->g1, packet->b1, vectors[1]);
            cue(packet->r2, packet->g2, packet->b2, vectors[2]);
        }
        if (marked(index[0])) {
            markRed(packet->g0, packet->b0);
        }
        if (marked(index[1])) {
            markRed(packet->g1, packet->b1);
        }
        if (marked(index[2])) {
            markRed(packet->g2, packet->b2);
        }
        if (taken) {
            // The packet's reference points just past copies of its own corners' entries.
            mesh::appendCornerEntries(corners);
        }
        PacketTag& bucket = table[static_cast<std::size_t>(std::min(depth, kLastBucket))];
        setNextTag(packet->tag, nextTag(bucket));
        setNextTag(bucket, &packet->tag);
        packet->tag.preciseReference = takePacketPreciseReference();
        stats.recordPrimitive(depth, xy);
    }

    // The depth cue of one packed vertex, its depth in the camera's integer terms as the GTE would take it.
    void cue(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b, const GteShortVector& v) const noexcept {
        const auto& m = camera.m;
        const std::int64_t sum =
            std::int64_t{m[2][0]} * v.x + std::int64_t{m[2][1]} * v.y + std::int64_t{m[2][2]} * v.z;
        const std::int64_t depth = (sum >> 12) + camera.t[2];
        const std::int32_t factor = depthCueFactor(static_cast<double>(depth));
        // A factor of 0 leaves the colour as it is: most of a frame lies in front of the fog.
        if (factor > 0) {
            applyDepthCue(r, g, b, factor);
        }
    }

    void nearTriangle(const game::HmdFace& face, const std::array<std::uint32_t, 3>& index,
                      const std::array<GteShortVector, 3>& vectors,
                      const std::array<PrecisePoint, 3>& chosen) {
        std::array<ClipVertex, 3> clip;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint16_t uv = static_cast<std::uint16_t>(face.uv[k][0] | (face.uv[k][1] << 8));
            clip[k] = makeLitClipVertex(vectors[k], uv, base, true, chosen[k]);
            const PrecisePoint& p = vertices[index[k]];
            clip[k].x = p.x;
            clip[k].y = p.y;
            clip[k].z = p.z;
            if (!semiTransparent) {
                auto channel = [](double value) {
                    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
                };
                std::uint8_t r = channel(clip[k].r), g = channel(clip[k].g), b = channel(clip[k].b);
                const std::int32_t factor =
                    std::clamp(depthCueFactor(depthRow(p.x, p.y, p.z)), 0, kMaxCueFactor);
                if (factor > 0) {
                    applyDepthCue(r, g, b, factor);
                }
                clip[k].r = r;
                clip[k].g = g;
                clip[k].b = b;
            }
            if (marked(index[k])) {
                clip[k].g = 0.0;
                clip[k].b = 0.0;
            }
        }
        const TexturedPacketAttributes key = makeTexturedPacketAttributes(
            face.texturePage, face.clut, semiTransparent ? 1 : 0, bank != 0 ? 1u : 0u);
        submitNearClippedTriangle(clip, key, false, false, camera, table, buffer, stats, identityDepth, false,
                                  false, 0, false);
    }
};

// Packs every model vertex, takes its view depth and, while the precise list has room for the model, projects
// it once: a vertex is shared by several faces, and its projection is the costly part of each.
void placeVertices(const game::HmdModel& model, std::span<const PrecisePoint> vertices, ModelScratch& scratch,
                   ActorDrawing& drawing) {
    const std::size_t count = model.vertices.size();
    scratch.vertexVectors.resize(count);
    scratch.vertexFits.resize(count);
    scratch.vertexDepths.resize(count);
    scratch.vertexProjections.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const PackedVertex packed = packVertex(vertices[i]);
        scratch.vertexVectors[i] = packed.vector;
        scratch.vertexFits[i] = packed.fits ? 1 : 0;
        // A wrapped vector says nothing of where its vertex is; the vertex itself does.
        const PrecisePoint p = packed.fits ? pointOf(packed.vector) : vertices[i];
        scratch.vertexDepths[i] = drawing.depthRow(p.x, p.y, p.z);
    }
    drawing.packed = scratch.vertexVectors;
    drawing.fits = scratch.vertexFits;
    drawing.depths = scratch.vertexDepths;
    drawing.projections = scratch.vertexProjections;
    drawing.shared =
        mesh::projectSharedVertices(vertices.first(count), scratch.vertexDepths, model.faces.size(),
                                    kPreciseEntriesPerFace, scratch.vertexProjections);
}

} // namespace

void drawSkinnedActorModel(const game::HmdModel& model, const game::MissionObjectSlot& slot,
                           const HmdPoseFrames* pose, std::uint32_t textureBank, HmdPoseWorkspace& workspace,
                           const math::GteMatrix& camera, std::span<PacketTag, kOrderingTableEntries> table,
                           WorldPacketStore& store, WorldFrameStats& stats, std::uint32_t colourOverride,
                           std::span<const PrecisePoint> vertices, std::span<const PrecisePoint> normals,
                           bool semiTransparent, const GuestVertexMarks* marks) {
    if (vertices.empty()) {
        skinHmdModel(model, slot, pose, workspace, store.modelScratch.skinnedVertices,
                     &store.modelScratch.skinnedNormals);
        vertices = store.modelScratch.skinnedVertices;
        normals = store.modelScratch.skinnedNormals;
    }
    if (vertices.size() < model.vertices.size()) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Skinned vertices do not cover the model");
    }
    if (model.faces.empty()) {
        return;
    }
    game::VertexColour base;
    if ((colourOverride >> 24) != 0) {
        base = {static_cast<std::uint8_t>(colourOverride), static_cast<std::uint8_t>(colourOverride >> 8),
                static_cast<std::uint8_t>(colourOverride >> 16)};
    } else {
        const std::array<std::uint8_t, 3> own = objectAmbientColour(slot);
        base = {own[0], own[1], own[2]};
    }
    ActorDrawing drawing{.model = model,
                         .vertices = vertices,
                         .normals = normals,
                         .bank = textureBank != 0 ? 1u : 0u,
                         .camera = camera,
                         .table = table,
                         .buffer = store.objectTriangles,
                         .stats = stats,
                         .base = base,
                         .semiTransparent = semiTransparent,
                         .flat = (model.identifier & kHmdFlatShadingFlag) != 0,
                         .marks = marks,
                         .depthRow = viewDepthRow(camera)};
    placeVertices(model, vertices, store.modelScratch, drawing);
    for (const game::HmdFace& face : model.faces) {
        drawing.triangle(face);
    }
}

} // namespace cx::platform
