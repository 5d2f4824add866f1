#pragma once

// The terrain of the visible rooms: the EMD sections of each room, drawn by the world build right after its
// camera is set up, into the main ordering table and the store's terrain buffers. A section is culled whole
// against the view volume; its vertices are transformed once and shared by its polygons; polygons are
// projected exactly (with precise vertices) while the frame's precise budget lasts and in fixed point after;
// polygons reaching in front of the near plane go through the near-plane submission. Every polygon, drawn or
// not, takes its entry in the terrain lighting cache, so the cached colours stay aligned from frame to frame.
// Main thread only; a steady frame allocates nothing.

#include "game/session/models/mission_models.h"
#include "math/gte_matrix.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "render/world/culling/view_volume.h"
#include "render/world/lighting/world_lighting_cache.h"
#include "render/world/snapshot/render_snapshot.h"
#include "render/world/submit/world_frame_stats.h"
#include "render/world/submit/world_packet_store.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace cx::platform {

// The vertices a world build may project exactly; sections past it are projected in fixed point.
inline constexpr std::uint64_t kPreciseTerrainVertexBudget = 8192;

// The retail vertex colours of (room, section) in the snapshot: the record whose room and section match, the
// records being sorted by both. Empty when there is none (or the section lies beyond 16 bits, where no record
// can name it). Throws cx::core::Error InvalidData "Retail world vertex-color layout does not match EMD" when
// the record's colour count differs from `vertexCount`: the colours would light other vertices than theirs.
std::span<const std::uint16_t> findRetailWorldVertexColours(const RenderSnapshot& snapshot,
                                                            std::uint16_t room, std::size_t section,
                                                            std::size_t vertexCount);

// What the terrain pass draws with. The camera matrix is loaded into the GTE (with its precise form active,
// when registered) and the GTE's screen offset and projection distance are set; the lighting cache has begun
// the frame; the store's terrain buffers are reserved and locked.
struct TerrainPassInputs {
    std::span<const game::WorldModelEntry> rooms; // the session's room table
    std::span<const std::uint16_t> visibleRooms;  // indices into `rooms`, in drawing order
    const RenderSnapshot& snapshot;               // its scanner view and retail vertex colours
    const math::GteMatrix& camera;
    const ViewVolume& view;
    std::span<PacketTag, kOrderingTableEntries> orderingTable;
    WorldLightingCache& lightingCache;
    std::uint32_t vlfTexturePageMask; // the mission's, the fallback of the texture selectors
    WorldPacketStore& store;
    WorldFrameStats& stats;
};

// Draws the terrain. A visible room outside the table is skipped. Throws cx::core::Error: InvalidData "World
// lighting cache index overflows" from the cache, Unsupported "EMD texture selector has ambiguous source-page
// ownership" for a drawn polygon whose selector resolves to no page, the colour-layout error of
// findRetailWorldVertexColours, and the packet builders' errors for a polygon reaching outside its section.
// A packet that finds its buffer's budget spent is counted as rejected.
void drawWorldTerrain(const TerrainPassInputs& inputs);

} // namespace cx::platform
