/*
 * Lights terrain polygons on demand and reuses their corner colours while the lighting key stays
 * the same. beginFrame compares the key and, on a change, moves the generation on, so old entries
 * go stale without being touched. The header's nextEntry and skipEntries walk one running index
 * through the polygons, and a stale entry goes to lightPolygon, which stamps it with the current
 * generation. A second stamp, moved on by beginModel, shares vertex colours within a section. Both
 * stamps reserve 0 for records that were never lit.
 */
#include "render/world/lighting/world_lighting_cache.h"

#include "core/error.h"
#include "core/fnv1a.h"
#include "render/world/culling/facing_normal.h"
#include "render/world/lighting/native_light_set.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>

namespace cx::platform {

namespace {

// Shared by skipEntries and growTo, so both ways of running out of index report the same text.
constexpr const char* kIndexOverflows = "World lighting cache index overflows";

// Little-endian bytes of a key, written in order into a fixed buffer.
template <std::size_t Size>
class KeyBytes {
public:
    template <typename Value>
    void put(Value value) noexcept {
        // The unsigned copy makes the right shift bring in zeros and gives negative values fixed
        // bytes: an int16 of -2 becomes 0xFFFE and is written as FE, FF.
        static_assert(std::is_integral_v<Value>);
        auto bits = static_cast<std::make_unsigned_t<Value>>(value);
        for (std::size_t i = 0; i < sizeof(Value); ++i) {
            // There is no bounds test here: Size must cover the puts made on one object, as the
            // 12-byte head and kRecordKeyBytes (88) do.
            bytes_[size_++] = static_cast<std::uint8_t>(bits);
            bits = static_cast<decltype(bits)>(bits >> 8);
        }
    }
    void putTransform(const game::LegacyGteMatrix& matrix) noexcept {
        for (const std::int16_t term : matrix.rotation) {
            put(term);
        }
        for (const std::int32_t translation : matrix.translation) {
            put(translation);
        }
    }
    std::uint64_t hash(std::uint64_t start) const noexcept {
        // Only the bytes written so far are hashed, so a head without the projection distance
        // counts as 8 bytes, not 12.
        return core::fnv1a64(std::span<const std::uint8_t>(bytes_.data(), size_), start);
    }

private:
    std::array<std::uint8_t, Size> bytes_{};
    std::size_t size_ = 0;
};

// Address and flags, two transforms of 9 * 2 + 3 * 4 bytes, five light values.
constexpr std::size_t kRecordKeyBytes = 4 + 4 + 2 * (9 * 2 + 3 * 4) + 5 * 4;

// Widens three 5-bit channels, red lowest, by shifting them up 3: 31 becomes 248, not 255. Bit 15
// is ignored.
game::VertexColour colourOfWord(std::uint16_t c) noexcept {
    return {static_cast<std::uint8_t>((c & 0x1F) << 3), static_cast<std::uint8_t>(((c >> 5) & 0x1F) << 3),
            static_cast<std::uint8_t>(((c >> 10) & 0x1F) << 3)};
}

math::GteShortVector shortVectorOf(const game::EmdVertex& v) noexcept {
    return {v.x, v.y, v.z, 0};
}

math::PrecisePoint pointOf(const game::EmdVertex& v) noexcept {
    return {static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

} // namespace

std::uint64_t hashWorldLightingKey(std::span<const game::LegacyGuestLight> records,
                                   std::int32_t projectionDistance) noexcept {
    KeyBytes<4 + 8> head;
    if (!records.empty()) {
        // The clamp gives distances of 1 and below the same key, so a change among them relights
        // nothing.
        head.put(std::max(projectionDistance, std::int32_t{1}));
    }
    head.put(static_cast<std::uint64_t>(records.size()));
    std::uint64_t hash = head.hash(core::kFnv1a64Basis);
    for (const game::LegacyGuestLight& record : records) {
        KeyBytes<kRecordKeyBytes> bytes;
        bytes.put(record.guestAddress);
        bytes.put(record.word4);
        bytes.putTransform(record.referencedMatrix);
        bytes.putTransform(record.ownMatrix);
        bytes.put(record.value12);
        bytes.put(record.value16);
        bytes.put(record.value20);
        bytes.put(record.value24);
        bytes.put(record.value28);
        // Each record's hash starts from the one before, so the order of the records is part of
        // the key.
        hash = bytes.hash(hash);
    }
    return hash;
}

void WorldLightingCache::beginFrame(std::uint64_t guestFrame, std::uint16_t room, std::uint64_t lightingHash,
                                    std::span<const std::uint16_t> visibleRooms) {
    // Reset even when the key is unchanged, since the build visits the polygons from the first one
    // again.
    frameIndex_ = 0;
    stats_ = {};
    if (valid_ && guestFrame == guestFrame_ && room == room_ && lightingHash == lightingHash_ &&
        std::ranges::equal(visibleRooms, visibleRooms_)) {
        return;
    }
    guestFrame_ = guestFrame;
    room_ = room;
    lightingHash_ = lightingHash;
    visibleRooms_.assign(visibleRooms.begin(), visibleRooms.end());
    // Until this is set, the key's zero-initialised fields cannot pass for a real earlier frame.
    valid_ = true;
    if (++generation_ == 0) {
        // After a wrap an old stamp could equal a new generation: no entry may keep one.
        for (LightingCacheEntry& entry : entries_) {
            entry.generation = 0;
        }
        // Not 0, which is the stamp of entries that were never lit.
        generation_ = 1;
    }
}

void WorldLightingCache::beginModel(std::size_t vertexCount) {
    if (vertexRecords_.size() < vertexCount) {
        vertexRecords_.resize(vertexCount);
    }
    // Moving the stamp on retires the previous section's colours at once; only the 32-bit wrap has
    // to clear the records one by one.
    if (++vertexGeneration_ == 0) {
        for (VertexLightRecord& record : vertexRecords_) {
            record.generation = 0;
        }
        vertexGeneration_ = 1;
    }
}

void WorldLightingCache::skipEntries(std::uint64_t polygonCount) {
    // Compared by subtraction, because the sum itself could wrap and pass the test.
    if (polygonCount > std::numeric_limits<std::uint64_t>::max() - frameIndex_) {
        throw core::Error(core::ErrorKind::InvalidData, kIndexOverflows);
    }
    // The entries are added when a later polygon reaches them, so a culled section costs only the advance.
    frameIndex_ += polygonCount;
}

void WorldLightingCache::growTo(std::uint64_t index) {
    if (index >= entries_.max_size()) {
        throw core::Error(core::ErrorKind::InvalidData, kIndexOverflows);
    }
    // Polygons skipped past the end get unlit entries too: with 10 entries and 5 skipped, index 15
    // resizes to 16. The resize may move the storage, so a reference from an earlier nextEntry
    // must not be used afterwards.
    entries_.resize(static_cast<std::size_t>(index) + 1);
}

// Works in two passes: it first checks and gathers the corners, then lights them into the entry.
// The callers have already found the entry stale.
template <std::size_t Corners>
void WorldLightingCache::lightPolygon(LightingCacheEntry& entry, const game::EmdSection& section,
                                      const game::EmdPolygon& polygon, const EmdColourOverride& colours) {
    // The polygon's indices are checked before anything is lit, so a bad polygon leaves its entry untouched.
    std::array<const game::EmdVertex*, Corners> vertices{};
    std::array<game::VertexColour, Corners> bases{};
    for (std::size_t i = 0; i < Corners; ++i) {
        const std::size_t k = polygon.vertexIndices[i];
        if (k >= section.vertices.size()) {
            throw core::Error(core::ErrorKind::InvalidData, "EMD polygon vertex index is out of range");
        }
        if (colours.present && k >= colours.colours.size()) {
            throw core::Error(core::ErrorKind::InvalidData,
                              "EMD colour override does not cover the polygon's vertices");
        }
        vertices[i] = &section.vertices[k];
        bases[i] =
            colourOfWord(colours.present ? colours.colours[k] : static_cast<std::uint16_t>(vertices[i]->w));
    }

    // Without a normal the colour depends only on the vertex and the lights, so polygons sharing a
    // vertex can share its record.
    if (gHasGuestFrame != 0) {
        for (std::size_t i = 0; i < Corners; ++i) {
            // A vertex beyond the records that beginModel sized (a section drawn without it) is lit alone.
            const std::size_t k = polygon.vertexIndices[i];
            VertexLightRecord* record = k < vertexRecords_.size() ? &vertexRecords_[k] : nullptr;
            if (record == nullptr || record->generation != vertexGeneration_) {
                const game::VertexColour lit =
                    lightVertexColour(bases[i], pointOf(*vertices[i]), game::gTerrainLightSet, std::nullopt);
                ++stats_.litVertices;
                if (record == nullptr) {
                    entry.corners[i] = lit;
                    continue;
                }
                *record = {lit, vertexGeneration_};
            }
            entry.corners[i] = record->colour;
        }
    } else {
        math::PrecisePoint normal;
        // The triangle's array has no fourth vertex, so the choice must be made at compile time.
        if constexpr (Corners == 4) {
            normal = quadFaceNormalTowardViewer(shortVectorOf(*vertices[0]), shortVectorOf(*vertices[1]),
                                                shortVectorOf(*vertices[2]), shortVectorOf(*vertices[3]));
        } else {
            normal = faceNormalTowardViewer(shortVectorOf(*vertices[0]), shortVectorOf(*vertices[1]),
                                            shortVectorOf(*vertices[2]));
        }
        for (std::size_t i = 0; i < Corners; ++i) {
            entry.corners[i] =
                lightVertexColour(bases[i], pointOf(*vertices[i]), game::gTerrainLightSet, normal);
            ++stats_.litVertices;
        }
    }
    ++stats_.litPolygons;
    // Stamped last, so an entry counts as current only once its corners are written.
    entry.generation = generation_;
}

// The header's inline litQuad and litTriangle call these from other translation units, which
// cannot see the template's body.
template void WorldLightingCache::lightPolygon<3>(LightingCacheEntry&, const game::EmdSection&,
                                                  const game::EmdPolygon&, const EmdColourOverride&);
template void WorldLightingCache::lightPolygon<4>(LightingCacheEntry&, const game::EmdSection&,
                                                  const game::EmdPolygon&, const EmdColourOverride&);

} // namespace cx::platform
