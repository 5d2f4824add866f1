#pragma once

// Every packet of a world build, and the per-frame working arrays of its passes, in one object that the
// gameplay loop keeps for a mission. The ordering tables link packets by address, so each kind of packet has
// a buffer whose capacity is counted and reserved before emission and never moves during it; a frame key
// tells the build when the counts must be taken again, and between such frames the capacities are reused, so
// a steady frame allocates nothing here. Main thread only.

#include "game/session/models/mission_models.h"
#include "math/gte_matrix.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/effects/gr_object_shadows.h"
#include "platform/hal/render/effects/gr_volumetric_effect.h"
#include "platform/hal/render/parse/packets.h"
#include "render/world/submit/packet_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <vector>

namespace cx::platform {

inline constexpr std::size_t kWorldPacketBufferCount = 27;

// One terrain vertex of the section being drawn, projected once and shared by its polygons.
struct TerrainVertexProjection {
    std::uint32_t xy = 0;     // two half floats, x in the low half
    std::int32_t otDepth = 0; // the vertex's GTE SZ / 4
    PGXP_ProjectedVertex precise{};
    bool present = false; // the precise vertex was captured
};

// The sizes of the inputs a count depends on that can change without a new guest frame: the flying glass
// shards (they break loose between guest steps), whether the SCRIM is drawn, the presentation's camera lists,
// the snapshot's effect light and dropped item records and the night-vision trails. A budget counted without them would be outgrown
// by the next frame of the same guest frame.
struct WorldFrameSizes {
    std::uint64_t glassShards = 0;
    std::uint64_t cameraSprites = 0;
    std::uint64_t cameraPrimitives = 0;
    std::uint64_t effectLights = 0;
    std::uint64_t itemRecords = 0;
    std::uint64_t opticTrailTriangles = 0; // what the night-vision history holds before the frame's push
    bool scrimVisible = false;

    bool operator==(const WorldFrameSizes&) const = default;
};

// What decides that a frame needs its buffers counted and reserved again.
struct WorldFrameKey {
    std::uint64_t guestFrame = 0;
    std::uint16_t room = 0;
    std::uint8_t opticMode = 0;
    std::vector<std::uint16_t> visibleRooms; // in the order given
    bool opticView = false;
    bool scannerView = false;
    WorldFrameSizes sizes;
    bool valid = false;
};

// A prop or terrain chunk the object shadow pass considers.
struct ObjectShadowCandidate {
    std::int64_t object = -1; // -1 for a terrain chunk
    const game::MissionModelEntry* model = nullptr;
    const game::EmdSection* chunk = nullptr;
    math::PrecisePoint centre;
    double radius = 0.0;
    double distanceSquared = 0.0;
    bool visible = false;
    // The object index for props; (room << 32) | chunk index | 2^63 for chunks.
    std::uint64_t key = 0;
    double score = 0.0; // the order's distance measure, worked out once before sorting
};

// The object shadow pass's arrays: the four lists are the frame's, the rest says which casters the previous
// frame chose, so that the choice holds steady between guest updates.
struct ObjectShadowState {
    std::vector<float> casterVertices; // three floats a corner, as GR_DrawObjectShadows reads them
    std::vector<GR_ShadowCaster> casters;
    std::vector<ObjectShadowCandidate> candidates;
    std::vector<math::PrecisePoint> worldPoints;

    std::int32_t lastLoggedRoom = -1; // every 16-bit room, and -1 before the first line
    std::vector<std::uint64_t> previousCasterKeys;
    std::int32_t previousMissionIndex = -1;
    std::uint64_t previousGuestFrame = 0;
    bool previousValid = false;

    void beginFrame() noexcept;
};

// Where the ground lies under one caster vertex of an actor's shadow.
struct ShadowGroundSample {
    math::PrecisePoint point;
    math::PrecisePoint normal;
    std::uint8_t kind = 0;
    bool hit = false;
};

// The model passes' scratch, overwritten actor by actor.
struct ModelScratch {
    std::vector<math::PrecisePoint> skinnedVertices;
    std::vector<math::PrecisePoint> skinnedNormals;
    std::vector<math::PrecisePoint> casterVertices;
    std::vector<std::array<std::uint64_t, 3>> casterTriangles;
    std::vector<ShadowGroundSample> shadowVertices;
    // The shadow vertices' points side by side, for their projection once per shadow.
    std::vector<math::PrecisePoint> shadowPoints;
    // The skinned model being drawn, one entry per vertex: its packed vector, whether the packing kept it,
    // its view depth and its projection, each worked out once for all the faces that share the vertex.
    std::vector<math::GteShortVector> vertexVectors;
    std::vector<std::uint8_t> vertexFits;
    std::vector<double> vertexDepths;
    std::vector<TerrainVertexProjection> vertexProjections;

    void beginFrame() noexcept;
};

class WorldPacketStore {
public:
    WorldPacketStore();
    WorldPacketStore(const WorldPacketStore&) = delete;
    WorldPacketStore& operator=(const WorldPacketStore&) = delete;

    // Empties every buffer (capacity kept) and unlocks it, gives the player table back and empties the
    // per-frame arrays. The frame key, the capacities and what the shadow pass keeps across frames stay.
    void beginFrame() noexcept;

    // True when the key differs from the stored valid one, which it then becomes; the rooms count in order.
    bool updateFrameKey(std::uint64_t guestFrame, std::uint16_t room,
                        std::span<const std::uint16_t> visibleRooms, bool opticView, std::uint8_t opticMode,
                        bool scannerView);
    // The world build's form of updateFrameKey in two steps: whether the key differs from the stored valid one
    // (the counted sizes too), and storing it once the buffers were reserved for it, so that a count that
    // failed is taken again by the next frame.
    bool frameKeyDiffers(std::uint64_t guestFrame, std::uint16_t room,
                         std::span<const std::uint16_t> visibleRooms, bool opticView, std::uint8_t opticMode,
                         bool scannerView, const WorldFrameSizes& sizes) const noexcept;
    void commitFrameKey(std::uint64_t guestFrame, std::uint16_t room, std::span<const std::uint16_t> visibleRooms,
                        bool opticView, std::uint8_t opticMode, bool scannerView, const WorldFrameSizes& sizes);
    // The next updateFrameKey answers true: the room changed and what was counted for it is stale.
    void invalidateFrameKey() noexcept { frameKey_.valid = false; }
    const WorldFrameKey& frameKey() const noexcept { return frameKey_; }

    // Every buffer is locked and has not moved since.
    bool isStorageStable() const noexcept;

    // The translucent player draws only its nearest surface, so its table is drawn through a depth prepass;
    // exactly while it is in use.
    bool wantsDepthPrepass() const noexcept { return playerOrderingTableInUse; }

private:
    // The one list of the buffers in their order, for a store and a const store alike.
    template <typename Store>
    static auto buffersOf(Store& s) {
        return std::tie(s.terrainTriangles, s.terrainQuads, s.objectTriangles, s.objectQuads,
                        s.dynamicActorShadows, s.fallbackPlayerTriangles, s.opticSubjectSilhouettes,
                        s.opticMotionTrails, s.effectLines, s.combatEffectLines, s.combatEffectTriangles,
                        s.effectSpriteQuads, s.retailWorldDecals, s.park2FlamethrowerRibbons,
                        s.retailPickupSprites, s.projectileSprites, s.retailGuestSprites, s.retailGuestLines,
                        s.retailGuestLineModes, s.retailRawTiles, s.retailRawFlatLines,
                        s.retailRawFlatTriangles, s.retailRawFlatQuads, s.retailTexturedGlassFragments,
                        s.retailRawGouraudLines, s.retailRawGouraudTriangles, s.retailRawDrawModes);
    }

public:
    // Calls `visit(buffer)` for each of the 27 buffers in their fixed order (terrain first, the retail raw
    // draw modes last): the order in which the world build reserves and locks them.
    template <typename Visit>
    void forEachBuffer(Visit&& visit) {
        std::apply([&](auto&... buffer) { (visit(buffer), ...); }, buffersOf(*this));
    }
    template <typename Visit>
    void forEachBuffer(Visit&& visit) const {
        std::apply([&](auto&... buffer) { (visit(buffer), ...); }, buffersOf(*this));
    }

    PacketBuffer<GouraudTexturedTrianglePacket> terrainTriangles{"Terrain triangles"};
    PacketBuffer<GouraudTexturedQuadPacket> terrainQuads{"Terrain quads"};
    PacketBuffer<GouraudTexturedTrianglePacket> objectTriangles{"Object triangles"};
    // The player model's own table when it draws translucent in near view; drawn after the world tables,
    // from its last entry, while the flag is set.
    std::array<PacketTag, kOrderingTableEntries> playerOrderingTable{};
    bool playerOrderingTableInUse = false;
    PacketBuffer<GouraudTexturedQuadPacket> objectQuads{"Object quads"};
    PacketBuffer<FlatTrianglePacket> dynamicActorShadows{"Dynamic actor shadows"};
    PacketBuffer<FlatTrianglePacket> fallbackPlayerTriangles{"Fallback player triangles"};
    PacketBuffer<FlatTrianglePacket> opticSubjectSilhouettes{"Optic subject silhouettes"};
    PacketBuffer<FlatTrianglePacket> opticMotionTrails{"Optic motion trails"};
    PacketBuffer<GouraudLinePacket> effectLines{"Effect lines"};
    PacketBuffer<FlatLinePacket> combatEffectLines{"Combat effect lines"};
    PacketBuffer<FlatTrianglePacket> combatEffectTriangles{"Combat effect triangles"};
    PacketBuffer<GouraudTexturedQuadPacket> effectSpriteQuads{"Effect sprite quads"};
    // The flame volumes the flame drawing adds while volumetric effects are on.
    std::vector<GR_VolumetricEffect> flameSprites;
    ObjectShadowState objectShadowState;
    PacketBuffer<FlatTexturedQuadPacket> retailWorldDecals{"Retail world decals"};
    PacketBuffer<FlatTexturedQuadPacket> park2FlamethrowerRibbons{"PARK2 flamethrower ribbons"};
    PacketBuffer<FlatTexturedQuadPacket> retailPickupSprites{"Retail pickup sprites"};
    PacketBuffer<FlatTexturedQuadPacket> projectileSprites{"Projectile sprites"};
    PacketBuffer<FlatTexturedQuadPacket> retailGuestSprites{"Retail guest sprites"};
    PacketBuffer<GouraudLinePacket> retailGuestLines{"Retail guest lines"};
    PacketBuffer<DrawModePacket> retailGuestLineModes{"Retail guest line modes"};
    PacketBuffer<TilePacket> retailRawTiles{"Retail raw tiles"};
    PacketBuffer<FlatLinePacket> retailRawFlatLines{"Retail raw flat lines"};
    PacketBuffer<FlatTrianglePacket> retailRawFlatTriangles{"Retail raw flat triangles"};
    PacketBuffer<FlatQuadPacket> retailRawFlatQuads{"Retail raw flat quads"};
    PacketBuffer<FlatTexturedTrianglePacket> retailTexturedGlassFragments{"Retail textured glass fragments"};
    PacketBuffer<GouraudLinePacket> retailRawGouraudLines{"Retail raw Gouraud lines"};
    PacketBuffer<GouraudTrianglePacket> retailRawGouraudTriangles{"Retail raw Gouraud triangles"};
    PacketBuffer<DrawModePacket> retailRawDrawModes{"Retail raw draw modes"};
    ModelScratch modelScratch;
    // The terrain section being drawn, one entry per vertex.
    std::vector<double> terrainVertexDepths;
    std::vector<std::uint32_t> terrainVertexFog;
    std::vector<TerrainVertexProjection> terrainVertexProjections;

private:
    WorldFrameKey frameKey_;
};

} // namespace cx::platform
