/*
 * Turns the visible rooms' sections into Gouraud textured packets linked into the ordering table.
 * One pass object lives for a call and walks rooms, sections and polygons in order. For each
 * section in view it first fills the store's per-vertex arrays, which the polygon steps then read
 * by vertex index, so a section must be finished before the next is transformed. A polygon that
 * can be drawn goes either to the near-plane submission or through projection and then emission.
 * The GTE registers, the projection FIFO and the PGXP vertex list are shared global state, and
 * emission takes its precise reference from what the projection just left there, so nothing may
 * project in between.
 */
#include "render/world/terrain/terrain_pass.h"

#include "core/error.h"
#include "formats/emd_model.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"
#include "render/world/submit/near_plane_submit.h"
#include "render/world/submit/screen_facing.h"
#include "render/world/submit/textured_packet_builders.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace cx::platform {

namespace {

namespace gte = psx::gte;

constexpr std::uint32_t kTerrainRtps = 0x180001; // RTPS with the shift flag
constexpr std::uint32_t kTerrainRtpt = 0x280030; // RTPT with the shift flag
// Terrain is never linked into entry 0 by this pass: smaller depths are raised to 1.
constexpr std::int32_t kTerrainFirstBucket = 1;
constexpr std::int32_t kTerrainLastBucket = kOrderingTableEntries - 1;
constexpr std::uint64_t kPreciseListLimit = PGXP_VertexList::kCapacity;
// What a precise section may add to the list besides its vertices: each polygon re-appends its corners (and
// a near-plane polygon's pieces append their own), with room to spare for the passes after the terrain.
constexpr std::uint64_t kPreciseEntriesPerPolygon = 12;
constexpr std::uint64_t kPreciseListReserve = 64;
// In the scanner view this replaces the lit and fogged colour at every corner.
constexpr game::VertexColour kScannerColour{249, 135, 0};
// Each half goes through an unsigned 16-bit cast, or a negative low value would spread its sign
// over the high half. Low -1 and high 2 give 0x0002FFFF.
std::uint32_t terrainShortPair(std::int16_t low, std::int16_t high) noexcept {
    return std::uint32_t{static_cast<std::uint16_t>(low)} |
           (std::uint32_t{static_cast<std::uint16_t>(high)} << 16);
}

// Loads a vertex into one GTE input slot. Its coordinates are whole numbers, so the integers are its exact
// value and the precise transform projects them as they are.
void loadTerrainVertex(const game::EmdVertex& vertex, int slot) noexcept {
    // A slot takes two consecutive data registers, the xy pair and then z, hence the stride of 2:
    // slot 2 writes the registers 4 and 5 past VXY0. The precise side is given the same vertex and
    // slot, so that both describe one point when the command runs.
    auto& data = Hal_GetGTERegisters().data;
    const auto index = static_cast<std::size_t>(slot);
    data[gte::VXY0 + 2 * index] = terrainShortPair(vertex.x, vertex.y);
    data[gte::VZ0 + 2 * index] = terrainShortPair(vertex.z, 0);
    const math::GteShortVector vector{vertex.x, vertex.y, vertex.z, 0};
    PGXP_LoadVertex(&vector, slot);
}

// Reads the depth of the newest projection only, which makes it the last corner's once a whole
// polygon has been projected. SZ 4099 gives 1024, and SZ 0 to 3 give 0, which the polygon tests
// treat as not drawable.
std::int32_t projectedDepthBase() noexcept {
    return static_cast<std::int32_t>((Hal_GetGTERegisters().data[gte::SZ3] & 0xFFFF) >> 2);
}

// The screen xy word (half floats) of the projection `age` steps back in the FIFO: 0 the newest.
std::uint32_t fifoScreenWord(std::size_t age) noexcept {
    // The newest entry sits at index 2, so after an RTPT age 2 is the first corner and age 0 the
    // third. An age above 2 would run outside the FIFO.
    const PGXP_FifoEntry& entry = PGXP_GetFifo().entries[2 - age];
    return std::uint32_t{entry.screenX} | (std::uint32_t{entry.screenY} << 16);
}

using ScreenPoint = std::array<float, 2>;

ScreenPoint pointOfWord(std::uint32_t xy) noexcept {
    return {Hal_HalfToFloat(static_cast<std::uint16_t>(xy)),
            Hal_HalfToFloat(static_cast<std::uint16_t>(xy >> 16))};
}

// Prefers the captured precise position and falls back to the half floats of the packed word.
ScreenPoint pointOfProjection(const TerrainVertexProjection& projection) noexcept {
    if (projection.present) {
        return {projection.precise.preciseScreenX, projection.precise.preciseScreenY};
    }
    return pointOfWord(projection.xy);
}

// The section's precise decision: its vertices within the remaining budget, and the list with room for
// them, the re-appended corners of its polygons and a reserve.
bool sectionFitsPreciseList(const game::EmdSection& section, std::uint64_t budget) noexcept {
    // A section of 100 vertices and 80 polygons asks for 100 + 960 + 64 = 1124 entries, and the
    // list must stay below its limit with all of them added. The decision covers the whole
    // section, so its polygons do not mix the two projections. The sums are 64 bits wide so that
    // they cannot wrap.
    const std::uint64_t vertices = section.vertices.size();
    const std::uint64_t listed = PGXP_GetVertexList().count;
    return vertices <= budget && listed < kPreciseListLimit &&
           listed + vertices + kPreciseEntriesPerPolygon * section.polygons.size() + kPreciseListReserve <
               kPreciseListLimit;
}

// Packet fields by corner, for the quad and the triangle alike.
template <typename Packet>
void setCorner(Packet& packet, std::size_t corner, game::VertexColour colour, std::uint32_t xy) noexcept {
    // The halves are stored as raw half-float bits, without conversion to integers.
    const auto x = static_cast<std::uint16_t>(xy);
    const auto y = static_cast<std::uint16_t>(xy >> 16);
    switch (corner) {
    case 0:
        packet.r0 = colour.r, packet.g0 = colour.g, packet.b0 = colour.b, packet.x0 = x, packet.y0 = y;
        break;
    case 1:
        packet.r1 = colour.r, packet.g1 = colour.g, packet.b1 = colour.b, packet.x1 = x, packet.y1 = y;
        break;
    case 2:
        packet.r2 = colour.r, packet.g2 = colour.g, packet.b2 = colour.b, packet.x2 = x, packet.y2 = y;
        break;
    default:
        // Lets the same template compile for triangle packets, which have no fourth corner.
        if constexpr (requires { packet.r3; }) {
            packet.r3 = colour.r, packet.g3 = colour.g, packet.b3 = colour.b, packet.x3 = x, packet.y3 = y;
        }
        break;
    }
}

// Holds a reference to the inputs, so they must outlive the object.
class TerrainPass {
public:
    explicit TerrainPass(const TerrainPassInputs& inputs) noexcept
        : in_(inputs)
        , store_(inputs.store)
        , depthRow_(viewDepthRow(inputs.camera))
        , scanner_(inputs.snapshot.guestScannerView) {}

    void run() {
        // The order of rooms and sections decides which of them get the precise budget first, and
        // also the sequence in which lighting cache entries are handed out.
        for (const std::uint16_t roomIndex : in_.visibleRooms) {
            if (roomIndex >= in_.rooms.size()) {
                continue; // the list may come from guest memory; a room the table lacks draws nothing
            }
            const game::WorldModelEntry& room = in_.rooms[roomIndex];
            for (std::size_t s = 0; s < room.model.sections.size(); ++s) {
                drawSection(roomIndex, room, s);
            }
        }
    }

private:
    void drawSection(std::uint16_t roomIndex, const game::WorldModelEntry& room, std::size_t sectionIndex) {
        const game::EmdSection& section = room.model.sections[sectionIndex];
        const game::Box16 bounds{section.boundsMin[0], section.boundsMin[1], section.boundsMin[2],
                                 section.boundsMax[0], section.boundsMax[1], section.boundsMax[2]};
        if (isBoxOutsideView(in_.view, bounds)) {
            // A culled section of 40 polygons still moves the cache on by 40 entries, just as the
            // polygon loop below would have, so the next section meets its own entries.
            in_.lightingCache.skipEntries(section.polygons.size());
            if (in_.stats.enabled) {
                in_.stats.rejected += section.polygons.size();
            }
            return;
        }
        in_.lightingCache.beginModel(section.vertices.size());
        transformVertices(section);

        const std::span<const std::uint16_t> retail =
            findRetailWorldVertexColours(in_.snapshot, roomIndex, sectionIndex, section.vertices.size());
        // An empty lookup result leaves the override flag false.
        const EmdColourOverride colours{retail, !retail.empty()};
        const std::uint32_t zone = room.zone();
        for (const game::EmdPolygon& polygon : section.polygons) {
            // Taken before the skip test, so an untextured or degenerate polygon uses up its entry
            // too. Moving this below the test would shift the entries of all later polygons.
            LightingCacheEntry& entry = in_.lightingCache.nextEntry();
            if (!polygon.textured || polygon.degenerate) {
                continue;
            }
            // Resolved only after the skip test, so a polygon that is never drawn cannot raise the
            // error below. One that is rejected later, by depth or facing, still can.
            const std::optional<std::uint8_t> page = game::resolveEmdTextureSelector(
                static_cast<std::uint8_t>(polygon.selector), room.model.pageMask, in_.vlfTexturePageMask);
            if (!page) {
                throw core::Error(core::ErrorKind::Unsupported,
                                  "EMD texture selector has ambiguous source-page ownership");
            }
            if (polygon.isQuad) {
                drawPolygon<4>(section, polygon, entry, colours, zone, *page);
            } else {
                drawPolygon<3>(section, polygon, entry, colours, zone, *page);
            }
        }
    }

    // Depth, fog and (while the section is precise) the projection of every vertex, once for the section.
    void transformVertices(const game::EmdSection& section) {
        const std::size_t count = section.vertices.size();
        store_.terrainVertexDepths.resize(count);
        store_.terrainVertexFog.resize(count);
        // Only a precise section resizes and fills the projection array. Otherwise it holds an
        // earlier section's values, and it may be read only while precise_ is true.
        precise_ = sectionFitsPreciseList(section, budget_);
        if (precise_) {
            store_.terrainVertexProjections.resize(count);
        }
        const auto& m = in_.camera.m;
        const std::int64_t tz = in_.camera.t[2];
        PGXP_VertexList& list = PGXP_GetVertexList();
        for (std::size_t i = 0; i < count; ++i) {
            const game::EmdVertex& v = section.vertices[i];
            store_.terrainVertexDepths[i] = depthRow_(v.x, v.y, v.z);
            // Three products of 16-bit values can reach about 3.2 billion, more than a signed
            // 32-bit sum holds, hence the 64-bit terms.
            const std::int64_t row =
                std::int64_t{m[2][0]} * v.x + std::int64_t{m[2][1]} * v.y + std::int64_t{m[2][2]} * v.z;
            // The shift removes the 12 fraction bits of the GTE rotation, where 4096 stands for 1,
            // before the translation is added. With a row of (0, 0, 4096), z = 500 and tz = 1000,
            // the depth is 500 + 1000 = 1500.
            store_.terrainVertexFog[i] =
                static_cast<std::uint32_t>(nativeFogFactor(static_cast<double>((row >> 12) + tz)));
            // Comes after depth and fog, since fixed-point sections need both as well.
            if (!precise_) {
                continue;
            }
            // RTPS transforms the vertex in slot 0.
            loadTerrainVertex(v, 0);
            const std::uint32_t before = list.count;
            Hal_GTE_Execute(kTerrainRtps);
            TerrainVertexProjection& projection = store_.terrainVertexProjections[i];
            projection.xy = fifoScreenWord(0);
            projection.otDepth = projectedDepthBase();
            // Only a projection that appended its own entry has a precise vertex: with the list full the last
            // entry belongs to someone else.
            projection.present = list.count == before + 1;
            // One missing precise vertex sends the whole section to fixed point. The loop still
            // runs on, because the remaining vertices need their depth and fog.
            if (!projection.present) {
                precise_ = false;
                continue;
            }
            projection.precise = list.entries[list.count - 1];
        }
        // Only a section projected precisely to its end is charged. Given room in the list,
        // sections of 5000, 4000 and 3000 vertices leave 3192 of 8192 after the first, send the
        // second to fixed point, and still fit the third, leaving 192.
        if (precise_) {
            budget_ -= count;
        }
    }

    // Sorts a polygon by how many corners lie nearer than the near distance: all of them rejects
    // it, some of them sends it to clipping, none of them lets it be projected directly. K is the
    // corner count, 3 or 4.
    template <std::size_t K>
    void drawPolygon(const game::EmdSection& section, const game::EmdPolygon& polygon,
                     LightingCacheEntry& entry, const EmdColourOverride& colours, std::uint32_t zone,
                     std::uint8_t page) {
        // Indices come from guest-shaped data: every per-vertex array is indexed by them.
        for (std::size_t k = 0; k < K; ++k) {
            if (polygon.vertexIndices[k] >= section.vertices.size()) {
                throw core::Error(core::ErrorKind::InvalidData, "EMD polygon vertex index is out of range");
            }
        }
        std::size_t behind = 0;
        for (std::size_t k = 0; k < K; ++k) {
            // The comparison is strict, so a corner exactly at the near distance counts as in
            // front of the viewer and needs no clipping.
            behind += store_.terrainVertexDepths[polygon.vertexIndices[k]] < worldNearDistance ? 1 : 0;
        }
        if (behind == K) {
            ++in_.stats.rejected;
            return;
        }
        if (behind > 0) {
            submitNearPlane<K>(section, polygon, entry, colours, zone, page);
            return;
        }
        std::array<std::uint32_t, K> xy{};
        std::int32_t depth = 0;
        // Both projections share one contract: on success they fill xy and depth and leave the
        // vertex list ready for emit to take the reference.
        if (!(precise_ ? projectPrecise<K>(polygon, xy, depth)
                       : projectFixed<K>(section, polygon, xy, depth))) {
            ++in_.stats.rejected;
            return;
        }
        emit<K>(section, polygon, entry, colours, zone, page, xy, depth);
    }

    // The section's own projections. On success the corners' precise records are appended again, so that
    // the packet's precise reference points just past its own vertices.
    template <std::size_t K>
    bool projectPrecise(const game::EmdPolygon& polygon, std::array<std::uint32_t, K>& xy,
                        std::int32_t& depth) {
        std::array<const TerrainVertexProjection*, K> corners{};
        std::array<ScreenPoint, K> points{};
        for (std::size_t k = 0; k < K; ++k) {
            corners[k] = &store_.terrainVertexProjections[polygon.vertexIndices[k]];
            xy[k] = corners[k]->xy;
            points[k] = pointOfProjection(*corners[k]);
        }
        // The last corner's depth sorts the polygon, as in projectFixed, where SZ3 belongs to the
        // corner projected last. Both paths therefore choose the bucket by the same corner.
        depth = corners[K - 1]->otDepth;
        // Facing is judged by the first three corners, for a quad too, while the guard band test
        // looks at all K.
        if (depth <= 0 || !isProjectedTriangleFrontFacing(*corners[0], *corners[1], *corners[2]) ||
            arePointsOutsideGuardBand(points)) {
            return false;
        }
        PGXP_VertexList& list = PGXP_GetVertexList();
        // Cleared first, so that a flag left by an earlier polygon cannot give this packet a
        // reference when the append below is skipped.
        list.filledThisFrame = false;
        // All corners or none: a reference past a partial run would give the packet another's vertices.
        if (std::uint64_t{list.count} + K <= kPreciseListLimit) {
            for (const TerrainVertexProjection* corner : corners) {
                PGXP_AppendProjectedVertex(corner->precise);
            }
        }
        // A full list is still a success: the polygon is drawn from its xy words, without new
        // precise records.
        return true;
    }

    // The GTE's fixed-point projection, corners 0 to 2 with RTPT and a quad's fourth with RTPS.
    template <std::size_t K>
    bool projectFixed(const game::EmdSection& section, const game::EmdPolygon& polygon,
                      std::array<std::uint32_t, K>& xy, std::int32_t& depth) {
        // Only this polygon's projections may give its packet a precise reference (the list clears the flag
        // again when it cannot take them all).
        PGXP_GetVertexList().filledThisFrame = false;
        for (std::size_t k = 0; k < 3; ++k) {
            loadTerrainVertex(section.vertices[polygon.vertexIndices[k]], static_cast<int>(k));
        }
        Hal_GTE_Execute(kTerrainRtpt);
        // The three words must be read before a quad's fourth projection, which pushes corner 0
        // out of the three-entry FIFO.
        xy[0] = fifoScreenWord(2);
        xy[1] = fifoScreenWord(1);
        xy[2] = fifoScreenWord(0);
        if constexpr (K == 4) {
            loadTerrainVertex(section.vertices[polygon.vertexIndices[3]], 0);
            Hal_GTE_Execute(kTerrainRtps);
            xy[3] = fifoScreenWord(0);
        }
        // Read after the final command, so this is corner 3's depth for a quad and corner 2's for
        // a triangle.
        depth = projectedDepthBase();
        if (depth == 0 || !isScreenTriangleFrontFacing(xy[0], xy[1], xy[2], K)) {
            return false;
        }
        if constexpr (K == 3) {
            return !isTriangleOutsideGuardBand(xy[0], xy[1], xy[2]);
        } else {
            std::array<ScreenPoint, K> points{};
            for (std::size_t k = 0; k < K; ++k) {
                points[k] = pointOfWord(xy[k]);
            }
            return !arePointsOutsideGuardBand(points);
        }
    }

    template <std::size_t K>
    const LightingCacheEntry& litCorners(LightingCacheEntry& entry, const game::EmdSection& section,
                                         const game::EmdPolygon& polygon, const EmdColourOverride& colours) {
        // Chosen at compile time by the corner count. Callers read the result with the same corner
        // index they use for vertexIndices.
        if constexpr (K == 4) {
            return in_.lightingCache.litQuad(entry, section, polygon, colours);
        } else {
            return in_.lightingCache.litTriangle(entry, section, polygon, colours);
        }
    }

    template <std::size_t K>
    void submitNearPlane(const game::EmdSection& section, const game::EmdPolygon& polygon,
                         LightingCacheEntry& entry, const EmdColourOverride& colours, std::uint32_t zone,
                         std::uint8_t page) {
        // Works from untransformed model coordinates, since a corner in front of the near plane
        // has no usable projection. Position, texture coordinates and colour travel together as
        // doubles, so that a cut edge can interpolate them all.
        const LightingCacheEntry& lit = litCorners<K>(entry, section, polygon, colours);
        std::array<ClipVertex, K> corners{};
        for (std::size_t k = 0; k < K; ++k) {
            const game::EmdVertex& v = section.vertices[polygon.vertexIndices[k]];
            const game::VertexColour colour = scanner_ ? kScannerColour : lit.corners[k];
            corners[k] = {static_cast<double>(v.x),
                          static_cast<double>(v.y),
                          static_cast<double>(v.z),
                          static_cast<double>(polygon.uv[k].u),
                          static_cast<double>(polygon.uv[k].v),
                          static_cast<double>(colour.r),
                          static_cast<double>(colour.g),
                          static_cast<double>(colour.b)};
        }
        // Packs page, low zone byte, scanner flag, CLUT and selector from the top bits down. Page
        // 3, zone 5, scanner on, CLUT 0x7800 and selector 0x21 give 0x0305000178000021.
        const TexturedPacketAttributes attributes = (std::uint64_t{page} << 56) |
                                                    (std::uint64_t{zone & 0xFF} << 48) |
                                                    (std::uint64_t{scanner_ ? 1u : 0u} << 32) |
                                                    (std::uint64_t{polygon.clut} << 16) | polygon.selector;
        // Every piece goes to the triangle buffer, even when it comes from a quad, so the
        // reservation of that buffer has to allow for clipped quads.
        const auto submit = [&](const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
            const std::array<ClipVertex, 3> triangle{a, b, c};
            submitNearClippedTriangle(triangle, attributes, false, false, in_.camera, in_.orderingTable,
                                      store_.terrainTriangles, in_.stats, identityDepth, true, true, 0,
                                      false);
        };
        submit(corners[0], corners[1], corners[2]);
        if constexpr (K == 4) {
            // The quad is split along the diagonal from corner 1 to corner 2. The order 1, 3, 2
            // keeps the same winding as 0, 1, 2.
            submit(corners[1], corners[3], corners[2]);
        }
    }

    template <std::size_t K>
    void emit(const game::EmdSection& section, const game::EmdPolygon& polygon, LightingCacheEntry& entry,
              const EmdColourOverride& colours, std::uint32_t zone, std::uint8_t page,
              const std::array<std::uint32_t, K>& xy, std::int32_t depth) {
        auto* packet = [&] {
            if constexpr (K == 4) {
                return store_.terrainQuads.emplace();
            } else {
                return store_.terrainTriangles.emplace();
            }
        }();
        // Returning here does not disturb the lighting cache, because the polygon's entry was
        // already taken in drawSection.
        if (packet == nullptr) {
            ++in_.stats.rejected; // the buffer's budget is spent; it has said so once
            return;
        }
        // The builder comes before the corner loop, which writes the final colours and positions
        // into the same packet.
        if constexpr (K == 4) {
            buildEmdQuadPacket(*packet, section, polygon, zone, page, colours);
        } else {
            buildEmdTrianglePacket(*packet, section, polygon, zone, page, colours);
        }
        const LightingCacheEntry& lit = litCorners<K>(entry, section, polygon, colours);
        for (std::size_t k = 0; k < K; ++k) {
            // A copy, so that the depth cue does not alter the cached colour, which stays free of
            // fog for later use.
            game::VertexColour colour = lit.corners[k];
            // Fog is looked up by vertex, so polygons sharing a vertex use the same factor there
            // and the fog shows no seam.
            const auto factor = static_cast<std::int32_t>(store_.terrainVertexFog[polygon.vertexIndices[k]]);
            // A factor of 0 leaves the colour as it is; most terrain lies in front of the fog.
            if (factor > 0) {
                applyDepthCue(colour.r, colour.g, colour.b, factor);
            }
            setCorner(*packet, k, scanner_ ? kScannerColour : colour, xy[k]);
        }
        if (scanner_) {
            // Bit 1 of a PlayStation primitive's command byte turns on semi-transparency; a
            // Gouraud textured quad's 0x3C becomes 0x3E.
            packet->code |= 0x02;
        }
        // Depths past the end of the table share its last entry instead of indexing beyond it.
        PacketTag& bucket = in_.orderingTable[static_cast<std::size_t>(
            std::clamp(depth, kTerrainFirstBucket, kTerrainLastBucket))];
        // The packet must take over the bucket's old link before the bucket points to it. In the
        // other order the packet would link to itself and the rest of the chain would be lost.
        // Drawing A and then B into one bucket gives bucket, B, A.
        setNextTag(packet->tag, nextTag(bucket));
        setNextTag(bucket, &packet->tag);
        // Claims the records left by this polygon's projection, so it must run before the next
        // polygon is projected.
        packet->tag.preciseReference = takePacketPreciseReference();
        // The statistics receive the depth as projected, not the clamped bucket index.
        in_.stats.recordPrimitive(depth, xy);
    }

    const TerrainPassInputs& in_;
    WorldPacketStore& store_;
    ViewDepthRow depthRow_;
    bool scanner_;
    // Precise vertices still available to this call, shared by all its sections.
    std::uint64_t budget_ = kPreciseTerrainVertexBudget;
    // Describes the section transformed last, and stays true only if each of its vertices got a
    // precise projection.
    bool precise_ = false;
};

} // namespace

std::span<const std::uint16_t> findRetailWorldVertexColours(const RenderSnapshot& snapshot,
                                                            std::uint16_t room, std::size_t section,
                                                            std::size_t vertexCount) {
    // A larger section number would spill into the room bits of the key: room 1 with section
    // 0x10002 would give 0x00010002, the key of room 1, section 2.
    if (!snapshot.worldVertexColours || section > 0xFFFF) {
        return {};
    }
    const WorldVertexColourTable& table = *snapshot.worldVertexColours;
    // Room in the high half and section in the low half make one number that sorts by room first:
    // room 2, section 5 is 0x00020005.
    const std::uint32_t key = (std::uint32_t{room} << 16) | static_cast<std::uint32_t>(section);
    const auto keyOf = [](const game::WorldVertexColours& record) {
        return (std::uint32_t{record.model} << 16) | record.section;
    };
    // The binary search relies on the table being in ascending key order; in an unsorted table it
    // could miss a record that is there. If a key occurs twice, the first record is used.
    const auto at = std::lower_bound(
        table.begin(), table.end(), key,
        [&](const game::WorldVertexColours& record, std::uint32_t wanted) { return keyOf(record) < wanted; });
    // The search stops at the first key not below the wanted one, which may be a different
    // section's record or the end of the table.
    if (at == table.end() || keyOf(*at) != key) {
        return {};
    }
    if (at->colours.size() != vertexCount) {
        throw core::Error(core::ErrorKind::InvalidData,
                          "Retail world vertex-color layout does not match EMD");
    }
    // The span does not own the colours, so the snapshot's table must stay alive and unchanged
    // while they are in use.
    return at->colours;
}

// Each call starts with a full precise budget, so the limit holds for a world build only if this
// is called once in it.
void drawWorldTerrain(const TerrainPassInputs& inputs) {
    TerrainPass(inputs).run();
}

} // namespace cx::platform
