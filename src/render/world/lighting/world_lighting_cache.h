#pragma once

// The lit corner colours of every terrain polygon of the visible rooms, kept from one presented frame to the
// next. Lighting a vertex against the world lights is costly and terrain is drawn whole every frame, yet its
// lighting only changes with the guest frame shown, the player's room, the visible-room list and the guest's
// light records: while those stay, a polygon costs one stamp comparison. Within a section the lit colour of a
// vertex is shared by the polygons that use it.
//
// The world build drives it: beginFrame once, then section by section in a fixed order either skipEntries for
// a culled section or beginModel and, per polygon, nextEntry and litQuad or litTriangle. Every polygon keeps
// its entry whether or not the sections before it were drawn, so culling never shifts the colours. Vectors
// only grow: a frame allocates only when the level's polygon or vertex count passes all earlier ones. Main
// thread only.

#include "formats/emd_model.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/submit/emd_colour_override.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cx::platform {

// The lit corners of one terrain polygon (a triangle leaves the fourth as it is) and the generation they were
// lit under. A new entry's stamp 0 never matches a live generation.
struct LightingCacheEntry {
    std::array<game::VertexColour, 4> corners{};
    std::uint64_t generation = 0;

    bool operator==(const LightingCacheEntry&) const = default;
};

// One vertex of the section being drawn, lit under `generation`.
struct VertexLightRecord {
    game::VertexColour colour;
    std::uint32_t generation = 0;

    bool operator==(const VertexLightRecord&) const = default;
};

// What the current frame cost, counted since beginFrame. A served polygon costs nothing to count.
struct WorldLightingCacheStats {
    std::uint64_t litVertices = 0; // lightVertexColour calls
    std::uint64_t litPolygons = 0; // polygons whose corners were lit; the others were served as they were

    bool operator==(const WorldLightingCacheStats&) const = default;
};

// The key of the guest's lighting: 64-bit FNV-1a over the projection distance (max(H, 1), only when there are
// records, since without records it lights nothing), the record count (8 bytes) and each record's address,
// flags, both transforms (nine 16-bit terms, three 32-bit translations) and five light values, every value
// from its lowest byte up.
std::uint64_t hashWorldLightingKey(std::span<const game::LegacyGuestLight> records,
                                   std::int32_t projectionDistance) noexcept;

class WorldLightingCache {
public:
    // The stamps count on from the given values; a cache that starts near the end of their range shows the
    // wrap without four billion frames.
    explicit WorldLightingCache(std::uint64_t generation = 0, std::uint32_t vertexGeneration = 0) noexcept
        : vertexGeneration_(vertexGeneration)
        , generation_(generation) {}

    // Starts a world build. When the guest frame, room, lighting hash and visible-room list (same values in
    // the same order) are those of the entries, they all stay valid; otherwise every entry is to be lit anew.
    void beginFrame(std::uint64_t guestFrame, std::uint16_t room, std::uint64_t lightingHash,
                    std::span<const std::uint16_t> visibleRooms);

    // Starts a section of `vertexCount` vertices that passed the view test: the vertex records lit so far
    // belong to another section and stop counting.
    void beginModel(std::size_t vertexCount);

    // The entry of the next polygon in visiting order, drawn or not. Throws cx::core::Error InvalidData
    // "World lighting cache index overflows" when the index has no room left.
    LightingCacheEntry& nextEntry() {
        if (frameIndex_ >= entries_.size()) {
            growTo(frameIndex_);
        }
        return entries_[frameIndex_++];
    }

    // Passes over the polygons of a culled section, which keep their entries for a later frame. Throws
    // cx::core::Error InvalidData "World lighting cache index overflows" when the index would wrap.
    void skipEntries(std::uint64_t polygonCount);

    // The polygon's lit corners in `entry`, which nextEntry gave for it: as they are when lit under the
    // current key, else lit now with gTerrainLightSet from the vertices' colours (`colours` when present,
    // else the section's own). With a guest frame each vertex is lit without a normal, once per section;
    // without one every corner is lit with the polygon's face normal turned toward the eye. Throws
    // cx::core::Error InvalidData when a corner's vertex lies outside the section ("EMD polygon vertex index
    // is out of range") or outside a present override ("EMD colour override does not cover the polygon's
    // vertices"), leaving the entry as it was.
    const LightingCacheEntry& litQuad(LightingCacheEntry& entry, const game::EmdSection& section,
                                      const game::EmdPolygon& quad, const EmdColourOverride& colours) {
        if (isCurrent(entry)) {
            return entry;
        }
        lightPolygon<4>(entry, section, quad, colours);
        return entry;
    }
    const LightingCacheEntry& litTriangle(LightingCacheEntry& entry, const game::EmdSection& section,
                                          const game::EmdPolygon& triangle,
                                          const EmdColourOverride& colours) {
        if (isCurrent(entry)) {
            return entry;
        }
        lightPolygon<3>(entry, section, triangle, colours);
        return entry;
    }

    const WorldLightingCacheStats& frameStats() const noexcept { return stats_; }
    std::uint64_t generation() const noexcept { return generation_; }
    std::uint32_t vertexGeneration() const noexcept { return vertexGeneration_; }
    // One entry per polygon reached so far in visiting order.
    std::span<const LightingCacheEntry> entries() const noexcept { return entries_; }
    std::size_t entryCount() const noexcept { return entries_.size(); }

private:
    bool isCurrent(const LightingCacheEntry& entry) const noexcept {
        return valid_ && entry.generation == generation_;
    }
    void growTo(std::uint64_t index);
    template <std::size_t Corners>
    void lightPolygon(LightingCacheEntry& entry, const game::EmdSection& section,
                      const game::EmdPolygon& polygon, const EmdColourOverride& colours);

    std::vector<LightingCacheEntry> entries_;
    std::vector<VertexLightRecord> vertexRecords_;
    std::uint32_t vertexGeneration_ = 0;
    std::uint64_t frameIndex_ = 0;
    std::uint64_t guestFrame_ = 0;
    std::uint64_t generation_ = 0;
    std::uint16_t room_ = 0;
    std::uint64_t lightingHash_ = 0;
    std::vector<std::uint16_t> visibleRooms_;
    bool valid_ = false;
    WorldLightingCacheStats stats_;
};

} // namespace cx::platform
