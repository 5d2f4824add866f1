/*
 * Draws the textured polygons of an EMD model under a slot's placement as packets linked into the
 * ordering table. Each section's vertices are first placed, measured and projected once if they
 * fit a fixed buffer; each polygon then resolves its texture page and counts its corners closer
 * than the near distance. That count decides whether it is dropped, clipped as triangles, or
 * emitted as a single packet. A direct packet takes its screen corners from the shared projections
 * or from a fresh one, and is then lit, depth cued and linked. The buffer is reused from section
 * to section, so it must be prepared before that section's polygons are drawn.
 */
#include "render/models/mesh/emd_model_drawing.h"

#include "platform/hal/gte/pgxp.h"
#include "platform/hal/hal_log.h"
#include "render/models/mesh/mesh_projection.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/culling/facing_normal.h"
#include "render/world/lighting/lit_packets.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/screen_facing.h"
#include "render/world/submit/textured_packet_builders.h"

#include <algorithm>
#include <array>

namespace cx::platform {

namespace {

using math::GteMatrix;
using math::GteShortVector;
using math::PrecisePoint;

// Bit 1 of a GPU primitive's code byte, which turns on blending with what is already drawn.
constexpr std::uint8_t kEmdSemiTransparentBit = 0x02;
// Sections up to this many vertices place and project each vertex once for all their polygons; larger ones
// (rooms drawn as objects) place each polygon's corners as they come.
constexpr std::size_t kSharedSectionVertices = 256;
// What a section may add to the precise list besides its vertices: each polygon re-appends its corners.
constexpr std::uint64_t kEmdPreciseEntriesPerPolygon = 4;

// One section's vertices placed, packed, measured and (in front of the near plane, while the precise list has
// room) projected, once for all its polygons.
struct SectionVertices {
    // Unrounded positions, used for projection. Only the entries of the current section are
    // meaningful; those beyond its vertex count may still hold an earlier section's values.
    std::array<PrecisePoint, kSharedSectionVertices> world;
    // The short-integer form of the same positions, used by the near test, the lighting and the
    // depth cue.
    std::array<GteShortVector, kSharedSectionVertices> packed;
    std::array<double, kSharedSectionVertices> depth;
    std::array<TerrainVertexProjection, kSharedSectionVertices> projections;
    // False for a section over the limit: no array is filled for it and each polygon places its
    // own corners.
    bool shared = false;
    // May be false while `shared` is true; the positions and depths are then still valid, but
    // `projections` must not be read.
    bool projected = false;
};
// Selectors already named in the log, with the masks they failed under. A mission has few; past the bound a
// selector is named again rather than remembered.
constexpr std::size_t kLoggedSelectorLimit = 64;

// Names a selector that resolves to no page once: the world build of every frame would repeat it. The
// selector with both masks decides the failure, so that is what is remembered, not where the model lives.
void logUnresolvedSelector(std::uint16_t selector, std::uint32_t pageMask, std::uint32_t vlfPageMask) {
    // Both statics last for the whole run of the program, so a selector named in one mission stays
    // quiet in the next if the masks are the same.
    static std::array<std::array<std::uint32_t, 3>, kLoggedSelectorLimit> logged{};
    static std::size_t count = 0;
    // Only the low five bits of the selector enter the key: 0x0025 and 0x0005 both give 5, so
    // under the same masks only the first of them is logged, printed with its full value.
    const std::array<std::uint32_t, 3> key{selector & 31u, pageMask, vlfPageMask};
    const auto end = logged.begin() + static_cast<std::ptrdiff_t>(count);
    if (std::find(logged.begin(), end, key) != end) {
        return;
    }
    // With the table full the key is not stored, but the warning below still goes out.
    if (count < logged.size()) {
        logged[count++] = key;
    }
    Hal_Log_Warning(
        "[ModelDraw] EMD texture selector 0x%04X has ambiguous source-page ownership (model pages "
        "0x%08X, mission pages 0x%08X); its polygons are not drawn\n",
        static_cast<unsigned>(selector), static_cast<unsigned>(pageMask), static_cast<unsigned>(vlfPageMask));
}

// One drawing of one model. It keeps references to the model, the slot's pose, the camera, the
// store and the statistics, so it must not outlive the arguments it was built from.
class EmdDraw {
public:
    // Any bank but 0 becomes 1, so 5 is stored as 1. The mirroring of the placement and the
    // camera's depth row are worked out here once, because neither the pose nor the camera changes
    // during the run.
    EmdDraw(const game::EmdModel& model, const game::MissionObjectSlot& slot, std::uint32_t bank,
            const GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store, WorldFrameStats& stats,
            bool unlit, bool semiTransparent, std::uint32_t vlfPageMask) noexcept
        : model_(model)
        , placement_(slot.pose)
        , bank_(bank == 0 ? 0u : 1u)
        , camera_(camera)
        , table_(table)
        , store_(store)
        , stats_(stats)
        , unlit_(unlit)
        , semiTransparent_(semiTransparent)
        , vlfPageMask_(vlfPageMask)
        , mirrored_(mesh::isMirroredPlacement(slot.pose))
        , depthRow_(viewDepthRow(camera)) {}

    void run() {
        // One buffer serves every section, which keeps the drawing free of allocation; prepare
        // resets its flags each time.
        SectionVertices vertices;
        for (const game::EmdSection& section : model_.sections) {
            prepare(section, vertices);
            for (const game::EmdPolygon& polygon : section.polygons) {
                if (!polygon.textured || polygon.degenerate) {
                    continue; // not drawn, or hidden
                }
                // The selector is cut to its low byte for the lookup, while the log call below
                // gets it uncut.
                const std::optional<std::uint8_t> page = game::resolveEmdTextureSelector(
                    static_cast<std::uint8_t>(polygon.selector), model_.pageMask, vlfPageMask_);
                if (!page) {
                    // The count rises for every such polygon in every frame, even when the log
                    // stays silent.
                    ++stats_.rejected;
                    logUnresolvedSelector(polygon.selector, model_.pageMask, vlfPageMask_);
                    continue;
                }
                if (polygon.isQuad) {
                    drawPolygon<4>(section, polygon, *page, vertices);
                } else {
                    drawPolygon<3>(section, polygon, *page, vertices);
                }
            }
        }
    }

private:
    // Fills the buffer for a section of up to 256 vertices. For a larger one it only clears the
    // flags and leaves old data in the arrays, so drawPolygon has to test `shared` before it reads
    // them.
    void prepare(const game::EmdSection& section, SectionVertices& v) {
        const std::size_t count = section.vertices.size();
        v.shared = count <= kSharedSectionVertices;
        v.projected = false;
        if (!v.shared) {
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const game::EmdVertex& vertex = section.vertices[i];
            v.world[i] = math::transformPoint(vertex.x, vertex.y, vertex.z, placement_);
            v.packed[i] = mesh::packedVertex(v.world[i]);
            // The depth is measured from the packed position, not the precise one. drawPolygon
            // does the same for large sections, so a vertex falls on the same side of the near
            // distance on either path.
            const PrecisePoint p = mesh::pointOf(v.packed[i]);
            v.depth[i] = depthRow_(p.x, p.y, p.z);
        }
        // The polygon count is passed so that the room needed for re-appended corners is counted
        // too: 100 vertices and 80 polygons may need 100 + 80 * 4 = 420 entries.
        v.projected =
            mesh::projectSharedVertices(std::span(v.world).first(count), std::span(v.depth).first(count),
                                        section.polygons.size(), kEmdPreciseEntriesPerPolygon, v.projections);
    }

    // Gathers the K corners (3 or 4), counts those closer than the near distance and chooses the
    // path. For a quad, a count of 4 drops it, 1 to 3 sends it to the clipper and 0 to the direct
    // packet.
    template <std::size_t K>
    void drawPolygon(const game::EmdSection& section, const game::EmdPolygon& polygon, std::uint8_t page,
                     const SectionVertices& v) {
        std::array<PrecisePoint, K> world{};
        std::array<GteShortVector, K> packed{};
        std::size_t near = 0;
        for (std::size_t k = 0; k < K; ++k) {
            const std::size_t index = polygon.vertexIndices[k];
            if (index >= section.vertices.size()) {
                ++stats_.rejected; // the reader holds indices to the section; a model built elsewhere may not
                return;
            }
            if (v.shared) {
                world[k] = v.world[index];
                packed[k] = v.packed[index];
                near += v.depth[index] < worldNearDistance ? 1 : 0;
                continue;
            }
            const game::EmdVertex& vertex = section.vertices[index];
            world[k] = math::transformPoint(vertex.x, vertex.y, vertex.z, placement_);
            packed[k] = mesh::packedVertex(world[k]);
            const PrecisePoint p = mesh::pointOf(packed[k]);
            near += depthRow_(p.x, p.y, p.z) < worldNearDistance ? 1 : 0;
        }
        // The comparison is strict, so a corner exactly at the near distance counts as in front of
        // the plane. With every corner behind it, clipping would leave nothing.
        if (near == K) {
            ++stats_.rejected;
            return;
        }
        if (near > 0) {
            submitNear<K>(section, polygon, page, packed);
        } else {
            submitDirect<K>(section, polygon, page, world, packed, v);
        }
    }

    // Hands the polygon to the clipper as one or two triangles, with the packed positions that the
    // near count was based on.
    template <std::size_t K>
    void submitNear(const game::EmdSection& section, const game::EmdPolygon& polygon, std::uint8_t page,
                    const std::array<GteShortVector, K>& packed) {
        std::array<ClipVertex, K> corners{};
        for (std::size_t k = 0; k < K; ++k) {
            const game::EmdVertex& v = section.vertices[polygon.vertexIndices[k]];
            // u goes in the low byte and v in the high one: u 0x10 and v 0x20 give 0x2010.
            const auto uv = static_cast<std::uint16_t>(polygon.uv[k].u | (polygon.uv[k].v << 8));
            corners[k] = makeLitClipVertex(packed[k], uv,
                                           mesh::widenedColour(static_cast<std::uint16_t>(v.w)), !unlit_, {});
        }
        // Page from bit 56, bank from bit 48, translucency at bit 32, CLUT from bit 16 and
        // selector below. Page 3, bank 1, opaque, CLUT 0x7800 and selector 5 give
        // 0x0301000078000005.
        const TexturedPacketAttributes attributes = (std::uint64_t{page} << 56) |
                                                    (std::uint64_t{bank_} << 48) |
                                                    (std::uint64_t{semiTransparent_ ? 1u : 0u} << 32) |
                                                    (std::uint64_t{polygon.clut} << 16) | polygon.selector;
        // The same condition as in submitDirect. If the two differed, a polygon would change
        // colour on reaching the near plane.
        const bool cued = !unlit_ && !semiTransparent_;
        const auto submit = [&](const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
            const std::array<ClipVertex, 3> triangle{a, b, c};
            submitNearClippedTriangle(triangle, attributes, false, mirrored_, camera_, table_,
                                      store_.objectTriangles, stats_, identityDepth, false, cued, 0, false);
        };
        submit(corners[0], corners[1], corners[2]);
        if constexpr (K == 4) {
            // The shared edge runs from 1 to 2 in the first triangle and from 2 to 1 here, so both
            // halves wind the same way and pass or fail the facing test alike.
            submit(corners[1], corners[3], corners[2]);
        }
    }

    // The polygon's corners from their vertices' own projections: false when it faces away.
    template <std::size_t K>
    bool takeProjectedCorners(const game::EmdPolygon& polygon, const SectionVertices& v,
                              std::array<std::uint32_t, K>& xy, std::int32_t& depth) const noexcept {
        for (std::size_t k = 0; k < K; ++k) {
            xy[k] = v.projections[polygon.vertexIndices[k]].xy;
        }
        // The last corner's depth places the whole polygon, as in projectCorners, so both paths
        // sort it alike.
        depth = v.projections[polygon.vertexIndices[K - 1]].otDepth;
        // A depth of 0 rejects the polygon. A mirrored placement reverses the winding on screen,
        // so there the polygon is visible exactly when the facing test says it is not.
        return depth != 0 &&
               isProjectedTriangleFrontFacing(v.projections[polygon.vertexIndices[0]],
                                              v.projections[polygon.vertexIndices[1]],
                                              v.projections[polygon.vertexIndices[2]]) != mirrored_;
    }

    // Projects the polygon's corners afresh, 0 to 2 with RTPT and a quad's fourth with RTPS, so that SZ3 is
    // the last corner's depth: false when it faces away.
    template <std::size_t K>
    bool projectCorners(const std::array<PrecisePoint, K>& world, std::array<std::uint32_t, K>& xy,
                        std::int32_t& depth) const noexcept {
        // Only this polygon's projections may give its packet a precise reference.
        PGXP_GetVertexList().filledThisFrame = false;
        const auto corner = [&](std::size_t k) { return ClipVertex{world[k].x, world[k].y, world[k].z}; };
        projectTriangle(corner(0), corner(1), corner(2));
        // These words must be copied out before a fourth corner is projected, because RTPS pushes
        // its result into the GTE's screen FIFO and moves the first three along.
        const std::array<std::uint32_t, 3> first = projectedScreenWords();
        std::copy(first.begin(), first.end(), xy.begin());
        if constexpr (K == 4) {
            xy[3] = mesh::projectFourthCorner(world[3]);
        }
        depth = mesh::projectedDepthBase();
        return depth != 0 && isScreenTriangleFrontFacing(xy[0], xy[1], xy[2], K) != mirrored_;
    }

    // Emits one packet. The facing test comes before the store is asked for space, so a polygon
    // facing away uses up none of it.
    template <std::size_t K>
    void submitDirect(const game::EmdSection& section, const game::EmdPolygon& polygon, std::uint8_t page,
                      const std::array<PrecisePoint, K>& world, const std::array<GteShortVector, K>& packed,
                      const SectionVertices& v) {
        bool shared = v.shared && v.projected;
        // One corner without a stored projection sends the whole polygon to projectCorners, so a
        // packet never mixes corners from the two sources.
        for (std::size_t k = 0; k < K && shared; ++k) {
            shared = v.projections[polygon.vertexIndices[k]].present;
        }
        std::array<std::uint32_t, K> xy{};
        std::int32_t depth = 0;
        if (!(shared ? takeProjectedCorners<K>(polygon, v, xy, depth)
                     : projectCorners<K>(world, xy, depth))) {
            ++stats_.rejected;
            return;
        }
        auto* packet = [&] {
            if constexpr (K == 4) {
                return store_.objectQuads.emplace();
            } else {
                return store_.objectTriangles.emplace();
            }
        }();
        // The store has no packet to give; the polygon is counted and nothing has been linked yet.
        if (packet == nullptr) {
            ++stats_.rejected;
            return;
        }
        if constexpr (K == 4) {
            buildEmdQuadPacket(*packet, section, polygon, bank_, page, {});
        } else {
            buildEmdTrianglePacket(*packet, section, polygon, bank_, page, {});
        }
        if (semiTransparent_) {
            packet->code |= kEmdSemiTransparentBit;
        }
        // Lighting has to come before the depth cue, which works on the colours already in the
        // packet. An unlit polygon skips both and keeps the colours the builder wrote.
        if (!unlit_) {
            if constexpr (K == 4) {
                relightQuadPacket(*packet, packed);
            } else {
                // A triangle is lit with one face normal at all three corners, since EMD vertices
                // carry colours instead of normals.
                const PrecisePoint normal = faceNormalTowardViewer(packed[0], packed[1], packed[2]);
                relightTrianglePacket(*packet, packed, {normal, normal, normal});
            }
            if (!semiTransparent_) {
                cueCorner(packet->r0, packet->g0, packet->b0, packed[0]);
                cueCorner(packet->r1, packet->g1, packet->b1, packed[1]);
                cueCorner(packet->r2, packet->g2, packet->b2, packed[2]);
                if constexpr (K == 4) {
                    cueCorner(packet->r3, packet->g3, packet->b3, packed[3]);
                }
            }
        }
        // A screen word holds x in its low half and y in its high half: 0x00780040 is x 64, y 120.
        packet->x0 = static_cast<std::uint16_t>(xy[0]), packet->y0 = static_cast<std::uint16_t>(xy[0] >> 16);
        packet->x1 = static_cast<std::uint16_t>(xy[1]), packet->y1 = static_cast<std::uint16_t>(xy[1] >> 16);
        packet->x2 = static_cast<std::uint16_t>(xy[2]), packet->y2 = static_cast<std::uint16_t>(xy[2] >> 16);
        if constexpr (K == 4) {
            packet->x3 = static_cast<std::uint16_t>(xy[3]),
            packet->y3 = static_cast<std::uint16_t>(xy[3] >> 16);
        }
        // Shared projections were recorded for the section as a whole, so this polygon's corners
        // are entered again just before linking. The fresh path has just recorded its own.
        if (shared) {
            std::array<const TerrainVertexProjection*, K> corners{};
            for (std::size_t k = 0; k < K; ++k) {
                corners[k] = &v.projections[polygon.vertexIndices[k]];
            }
            mesh::appendCornerEntries(corners);
        }
        // A depth past the table is held to its last entry, so distant polygons are still linked
        // rather than written out of range.
        mesh::linkPacket(packet->tag, table_, std::min(depth, kOrderingTableEntries - 1), xy, stats_);
    }

    // Fades one corner's colour by its own view depth: the camera's rotated depth of the packed
    // vertex plus the camera's z translation. A factor of 0 or less leaves the colour alone.
    void cueCorner(std::uint8_t& r, std::uint8_t& g, std::uint8_t& b,
                   const GteShortVector& v) const noexcept {
        const std::int32_t factor =
            depthCueFactor(static_cast<double>(mesh::fixedDepthRow(camera_, v) + camera_.t[2]));
        if (factor > 0) {
            applyDepthCue(r, g, b, factor);
        }
    }

    const game::EmdModel& model_;
    const GteMatrix& placement_;
    std::uint32_t bank_;
    const GteMatrix& camera_;
    OrderingTableSpan table_;
    WorldPacketStore& store_;
    WorldFrameStats& stats_;
    bool unlit_;
    bool semiTransparent_;
    std::uint32_t vlfPageMask_;
    bool mirrored_;
    ViewDepthRow depthRow_;
};

} // namespace

// The drawer lives only for this one expression, so the references it holds stay valid throughout.
void drawEmdModel(const game::EmdModel& model, const game::MissionObjectSlot& slot, std::uint32_t textureBank,
                  const GteMatrix& camera, OrderingTableSpan table, WorldPacketStore& store,
                  WorldFrameStats& stats, bool unlit, bool semiTransparent, std::uint32_t vlfPageMask) {
    EmdDraw(model, slot, textureBank, camera, table, store, stats, unlit, semiTransparent, vlfPageMask).run();
}

} // namespace cx::platform
