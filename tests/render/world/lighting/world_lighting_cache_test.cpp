#include "core/fnv1a.h"
#include "lighting_fixture.h"
#include "render/world/culling/facing_normal.h"
#include "render/world/lighting/world_lighting_cache.h"
#include "support/expect_error.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace cx::platform::test {
namespace {

using game::EmdPolygon;
using game::EmdSection;
using game::EmdVertex;
using game::VertexColour;

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// A 15-bit vertex colour of three 5-bit channels.
constexpr std::int16_t colourWord(int r, int g, int b) {
    return static_cast<std::int16_t>(r | g << 5 | b << 10);
}

EmdPolygon quad(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    EmdPolygon p;
    p.isQuad = true;
    p.vertexIndices = {a, b, c, d};
    return p;
}

EmdPolygon triangle(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    EmdPolygon p;
    p.vertexIndices = {a, b, c, 0};
    return p;
}

// A floor patch at y = 0 of six vertices in two rows, 0 1 2 over 3 4 5, drawn as two quads sharing the edge
// 1-4 and a triangle over 0 1 3: six distinct vertices under eleven corners. Each vertex has its own colour,
// red channel `redBase` + its index.
EmdSection floorSection(int redBase, std::int16_t z = 300) {
    EmdSection s;
    for (std::int16_t row = 0; row < 2; ++row) {
        for (std::int16_t column = 0; column < 3; ++column) {
            const int index = row * 3 + column;
            s.vertices.push_back({static_cast<std::int16_t>(100 * column), 0,
                                  static_cast<std::int16_t>(z + 100 * row),
                                  colourWord(redBase + index, 8, 16)});
        }
    }
    s.polygons = {quad(0, 1, 3, 4), quad(1, 2, 4, 5), triangle(0, 1, 3)};
    return s;
}

VertexColour baseColour(const EmdVertex& v) {
    const auto c = static_cast<std::uint16_t>(v.w);
    return {static_cast<std::uint8_t>((c & 31) << 3), static_cast<std::uint8_t>((c >> 5 & 31) << 3),
            static_cast<std::uint8_t>((c >> 10 & 31) << 3)};
}

// The corners a polygon shows: a triangle's fourth is left out.
std::vector<VertexColour> cornersOf(const LightingCacheEntry& entry, const EmdPolygon& polygon) {
    return {entry.corners.begin(), entry.corners.begin() + (polygon.isQuad ? 4 : 3)};
}

// Draws the sections of one frame as the terrain pass does, a culled section skipped; returns each drawn
// polygon's corners in visiting order (culled sections add none).
std::vector<std::vector<VertexColour>> drawFrame(WorldLightingCache& cache,
                                                 const std::vector<EmdSection>& sections,
                                                 const std::vector<bool>& culled = {},
                                                 const EmdColourOverride& colours = {}) {
    std::vector<std::vector<VertexColour>> drawn;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const EmdSection& section = sections[s];
        if (s < culled.size() && culled[s]) {
            cache.skipEntries(section.polygons.size());
            continue;
        }
        cache.beginModel(section.vertices.size());
        for (const EmdPolygon& p : section.polygons) {
            LightingCacheEntry& entry = cache.nextEntry();
            const LightingCacheEntry& lit = p.isQuad ? cache.litQuad(entry, section, p, colours)
                                                     : cache.litTriangle(entry, section, p, colours);
            drawn.push_back(cornersOf(lit, p));
        }
    }
    return drawn;
}

// Every corner of the drawn polygons in the base colour of its vertex.
std::vector<std::vector<VertexColour>> baseCorners(const std::vector<EmdSection>& sections) {
    std::vector<std::vector<VertexColour>> corners;
    for (const EmdSection& section : sections) {
        for (const EmdPolygon& p : section.polygons) {
            std::vector<VertexColour>& polygon = corners.emplace_back();
            for (std::size_t i = 0; i < (p.isQuad ? 4u : 3u); ++i) {
                polygon.push_back(baseColour(section.vertices[p.vertexIndices[i]]));
            }
        }
    }
    return corners;
}

// A world light straight over the floor that saturates every channel of every vertex of the patch: a lit
// corner is (255, 255, 255) where its base colour is not.
game::WorldLight saturatingLight() {
    game::WorldLight light;
    light.inverseRotation[0][0] = light.inverseRotation[1][1] = light.inverseRotation[2][2] = 4096;
    light.brightness = 100000;
    light.spreadShift = 16;
    light.colourMask = 0xFFFFFF;
    return light;
}

constexpr VertexColour kWhite{255, 255, 255};

std::vector<std::vector<VertexColour>> allWhite(const std::vector<std::vector<VertexColour>>& shape) {
    std::vector<std::vector<VertexColour>> white = shape;
    for (auto& polygon : white) {
        for (VertexColour& c : polygon) {
            c = kWhite;
        }
    }
    return white;
}

class WorldLightingCacheTest : public game::test::LightingTest {
protected:
    void SetUp() override {
        LightingTest::SetUp();
        gFrameEyePoint = {};
    }
    void TearDown() override {
        gFrameEyePoint = {};
        LightingTest::TearDown();
    }
};

constexpr std::array<std::uint16_t, 2> kRooms{3, 5};

TEST_F(WorldLightingCacheTest, AFrameWithTheSameKeyLightsNothingWhileAChangedKeyRelightsEverything) {
    gHasGuestFrame = 1;
    const std::vector<EmdSection> sections{floorSection(1)};
    const auto base = baseCorners(sections);
    const std::array<std::uint16_t, 2> reordered{5, 3};
    const std::array<std::uint16_t, 1> shorter{3};
    const struct {
        const char* name;
        std::uint64_t guestFrame;
        std::uint16_t room;
        std::uint64_t hash;
        std::span<const std::uint16_t> rooms;
        bool relit;
    } cases[] = {
        {"the same key", 10, 3, 77, kRooms, false},
        {"a new guest frame", 11, 3, 77, kRooms, true},
        {"another room", 10, 5, 77, kRooms, true},
        {"other guest lights", 10, 3, 78, kRooms, true},
        {"the visible rooms reordered", 10, 3, 77, reordered, true},
        {"a visible room less", 10, 3, 77, shorter, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorldLightingCache cache;
        gWorldLights = {saturatingLight()};
        cache.beginFrame(10, 3, 77, kRooms);
        ASSERT_EQ(drawFrame(cache, sections), allWhite(base));
        // Six vertices lit once each, though eleven corners use them.
        EXPECT_EQ(cache.frameStats(), (WorldLightingCacheStats{.litVertices = 6, .litPolygons = 3}));

        // The light goes out without the key saying so: only a relit frame can show it.
        gWorldLights.clear();
        cache.beginFrame(c.guestFrame, c.room, c.hash, c.rooms);
        const auto second = drawFrame(cache, sections);
        if (c.relit) {
            EXPECT_EQ(second, base);
            EXPECT_EQ(cache.frameStats(), (WorldLightingCacheStats{.litVertices = 6, .litPolygons = 3}));
        } else {
            EXPECT_EQ(second, allWhite(base));
            EXPECT_EQ(cache.frameStats(), WorldLightingCacheStats{});
        }
    }
}

TEST_F(WorldLightingCacheTest, VertexColoursAreSharedWithinASectionOnly) {
    gHasGuestFrame = 1;
    // The two sections use the same vertex indices for vertices of other colours: a record carried from the
    // first into the second would show the first's colours.
    const std::vector<EmdSection> sections{floorSection(1), floorSection(20, 600)};
    WorldLightingCache cache;
    cache.beginFrame(1, 0, 0, kRooms);
    EXPECT_EQ(drawFrame(cache, sections), baseCorners(sections));
    EXPECT_EQ(cache.frameStats(), (WorldLightingCacheStats{.litVertices = 12, .litPolygons = 6}));
}

TEST_F(WorldLightingCacheTest, CornersTakeTheRetailColoursWhenPresent) {
    gHasGuestFrame = 1;
    const std::vector<EmdSection> sections{floorSection(1)};
    std::vector<std::uint16_t> retail;
    std::vector<EmdSection> retailShaped = sections; // the same section with the retail colours as its own
    for (std::size_t i = 0; i < 6; ++i) {
        retail.push_back(static_cast<std::uint16_t>(colourWord(2, 30 - static_cast<int>(i), 4)));
        retailShaped[0].vertices[i].w = static_cast<std::int16_t>(retail[i]);
    }
    const struct {
        const char* name;
        EmdColourOverride colours;
        std::vector<std::vector<VertexColour>> expected;
    } cases[] = {
        {"no override", {}, baseCorners(sections)},
        {"an override", {retail, true}, baseCorners(retailShaped)},
        {"colours not marked present", {retail, false}, baseCorners(sections)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorldLightingCache cache;
        cache.beginFrame(1, 0, 0, kRooms);
        EXPECT_EQ(drawFrame(cache, sections, {}, c.colours), c.expected);
    }
}

TEST_F(WorldLightingCacheTest, ACulledSectionKeepsTheEntriesOfTheSectionsAfterIt) {
    gHasGuestFrame = 1;
    const std::vector<EmdSection> sections{floorSection(1), floorSection(20, 600)};
    const auto base = baseCorners(sections);
    const std::vector<std::vector<VertexColour>> second(base.begin() + 3, base.end());
    WorldLightingCache cache;
    cache.beginFrame(1, 0, 0, kRooms);
    ASSERT_EQ(drawFrame(cache, sections), base);

    // With the first section culled, the second is served its own entries: they stayed where they were.
    cache.beginFrame(1, 0, 0, kRooms);
    EXPECT_EQ(drawFrame(cache, sections, {true, false}), second);
    EXPECT_EQ(cache.frameStats(), WorldLightingCacheStats{});

    // A new key while the first is culled; when it comes back under that key, it alone is lit.
    cache.beginFrame(2, 0, 0, kRooms);
    EXPECT_EQ(drawFrame(cache, sections, {true, false}), second);
    cache.beginFrame(2, 0, 0, kRooms);
    EXPECT_EQ(drawFrame(cache, sections), base);
    EXPECT_EQ(cache.frameStats(), (WorldLightingCacheStats{.litVertices = 6, .litPolygons = 3}));
}

TEST_F(WorldLightingCacheTest, StampsThatWrapRestartAtOneWithNoStaleEntry) {
    gHasGuestFrame = 1;
    const std::vector<EmdSection> sections{floorSection(1)};
    const auto base = baseCorners(sections);
    const auto litOnce = [&](WorldLightingCache& cache) {
        return cache.frameStats() == WorldLightingCacheStats{.litVertices = 6, .litPolygons = 3};
    };

    // The last generation before the wrap lights and stamps every entry.
    WorldLightingCache cache(kMax64 - 1, std::numeric_limits<std::uint32_t>::max());
    cache.beginFrame(1, 0, 0, kRooms);
    EXPECT_EQ(cache.generation(), kMax64);
    // The vertex generation wraps with this section: back at 1, under which fresh records are not valid.
    EXPECT_EQ(drawFrame(cache, sections), base);
    EXPECT_EQ(cache.vertexGeneration(), 1u);
    EXPECT_TRUE(litOnce(cache));

    // The next key wraps the generation: every stamp is cleared and counting restarts at 1, so no entry
    // stamped before the wrap can pass for a current one.
    cache.beginFrame(2, 0, 0, kRooms);
    EXPECT_EQ(cache.generation(), 1u);
    for (const LightingCacheEntry& entry : cache.entries()) {
        EXPECT_EQ(entry.generation, 0u);
    }
    EXPECT_EQ(drawFrame(cache, sections), base);
    EXPECT_TRUE(litOnce(cache));
    cache.beginFrame(2, 0, 0, kRooms);
    EXPECT_EQ(drawFrame(cache, sections), base);
    EXPECT_EQ(cache.frameStats(), WorldLightingCacheStats{});
}

TEST_F(WorldLightingCacheTest,
       WithoutAGuestFrameCornersTakeTheFaceNormalTowardTheEyeAndKeepItWhileTheEyeMoves) {
    // A point light above the floor (y grows downwards) and a quad whose fourth corner is lifted out of the
    // plane of the first three: the normal is that plane's, (0, -1, 0) or (0, 1, 0).
    game::gTerrainLightSet =
        game::test::setOf({game::test::pointLight(0, {100, -150, 350}, {1, 1, 1}, 1000, 60)});
    EmdSection section = floorSection(1);
    section.vertices[4].y = -40;
    section.polygons = {quad(0, 1, 3, 4)};
    const std::vector<EmdSection> sections{section};
    const auto litWith = [&](math::PrecisePoint normal) {
        std::vector<VertexColour> corners;
        for (const std::uint16_t k : {0, 1, 3, 4}) {
            const EmdVertex& v = section.vertices[k];
            corners.push_back(lightVertexColour(baseColour(v), {double(v.x), double(v.y), double(v.z)},
                                                game::gTerrainLightSet, normal));
        }
        return std::vector<std::vector<VertexColour>>{corners};
    };
    const auto towardLight = litWith({0, -1, 0});
    const auto awayFromLight = litWith({0, 1, 0});
    ASSERT_NE(towardLight, awayFromLight);

    WorldLightingCache cache;
    gFrameEyePoint = {100, -1000, 350}; // above the floor
    cache.beginFrame(0, 0, 0, kRooms);
    EXPECT_EQ(drawFrame(cache, sections), towardLight);
    // No vertex record without a guest frame: each corner is lit.
    EXPECT_EQ(cache.frameStats(), (WorldLightingCacheStats{.litVertices = 4, .litPolygons = 1}));

    gFrameEyePoint = {100, 1000, 350}; // below it, the key unchanged: the entries stay
    cache.beginFrame(0, 0, 0, kRooms);
    EXPECT_EQ(drawFrame(cache, sections), towardLight);
    cache.beginFrame(1, 0, 0, kRooms);
    EXPECT_EQ(drawFrame(cache, sections), awayFromLight);
}

TEST_F(WorldLightingCacheTest, TheEntryIndexNeverWraps) {
    const std::vector<EmdSection> sections{floorSection(1)};
    WorldLightingCache cache;
    cache.beginFrame(1, 0, 0, kRooms);
    cache.skipEntries(5);
    EXPECT_TRUE(cx::test::throwsError([&] { cache.skipEntries(kMax64 - 4); }, core::ErrorKind::InvalidData,
                                      "World lighting cache index overflows"));
    cache.skipEntries(kMax64 - 5);
    // At the last index there is no entry to give either.
    EXPECT_TRUE(cx::test::throwsError([&] { cache.nextEntry(); }, core::ErrorKind::InvalidData,
                                      "World lighting cache index overflows"));
    // The next frame starts at the first entry again.
    cache.beginFrame(1, 0, 0, kRooms);
    EXPECT_NO_THROW(drawFrame(cache, sections));
    EXPECT_EQ(cache.entryCount(), 3u);
}

TEST_F(WorldLightingCacheTest, APolygonReachingOutsideItsSectionOrItsColoursIsRefusedAndLeavesItsEntry) {
    gHasGuestFrame = 1;
    const EmdSection section = floorSection(1);
    const std::vector<std::uint16_t> fiveColours(5, 0x7FFF);
    const struct {
        const char* name;
        EmdPolygon polygon;
        EmdColourOverride colours;
        const char* message;
    } cases[] = {
        {"a quad corner past the vertices", quad(0, 1, 3, 6), {}, "EMD polygon vertex index is out of range"},
        {"a triangle corner far past them",
         triangle(0, 65535, 3),
         {},
         "EMD polygon vertex index is out of range"},
        {"an override one colour short",
         quad(0, 1, 3, 5),
         {fiveColours, true},
         "EMD colour override does not cover the polygon's vertices"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WorldLightingCache cache;
        cache.beginFrame(1, 0, 0, kRooms);
        cache.beginModel(section.vertices.size());
        LightingCacheEntry& entry = cache.nextEntry();
        EXPECT_TRUE(cx::test::throwsError(
            [&] {
                c.polygon.isQuad ? cache.litQuad(entry, section, c.polygon, c.colours)
                                 : cache.litTriangle(entry, section, c.polygon, c.colours);
            },
            core::ErrorKind::InvalidData, c.message));
        EXPECT_EQ(entry, LightingCacheEntry{});
    }
}

// 64-bit FNV-1a of the key bytes as a few lines of Python lay them out and hash them, one line per key of the
// input: the projection distance, the record count, then each record's 31 values.
std::vector<std::uint64_t> pythonHashes(const std::string& keys) {
    const cx::test::TempDir folder;
    cx::test::writeFile(folder / "keys.txt", keys);
    cx::test::writeFile(folder / "hash.py", R"(import struct, sys
out = open(sys.argv[2], "w")
for line in open(sys.argv[1]):
    values = [int(v) for v in line.split()]
    h, count, records = values[0], values[1], values[2:]
    data = b""
    if count:
        data += struct.pack("<i", max(h, 1))
    data += struct.pack("<Q", count)
    for r in range(count):
        v = records[31 * r:31 * (r + 1)]
        data += struct.pack("<II9h3i9h3iiIIiI", *v)
    x = 0xCBF29CE484222325
    for b in data:
        x = ((x ^ b) * 0x100000001B3) % (1 << 64)
    out.write("%d\n" % x)
)");
    cx::test::runTool({"python3", (folder / "hash.py").string(), (folder / "keys.txt").string(),
                       (folder / "hashes.txt").string()},
                      folder / "python.log");
    const std::vector<std::uint8_t> bytes = cx::test::readFile(folder / "hashes.txt");
    std::istringstream text(std::string(bytes.begin(), bytes.end()));
    std::vector<std::uint64_t> hashes;
    for (std::uint64_t h = 0; text >> h;) {
        hashes.push_back(h);
    }
    return hashes;
}

game::LegacyGuestLight guestLight(std::int32_t seed) {
    game::LegacyGuestLight light;
    light.guestAddress = 0x80100000u + static_cast<std::uint32_t>(seed) * 92;
    light.word4 = static_cast<std::uint32_t>(seed) | 0x80000001u;
    for (std::size_t i = 0; i < 9; ++i) {
        light.referencedMatrix.rotation[i] = static_cast<std::int16_t>(-4096 + seed * 977 + int(i) * 301);
        light.ownMatrix.rotation[i] = static_cast<std::int16_t>(32767 - seed * 13 - int(i) * 4099);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        light.referencedMatrix.translation[i] = -70000 * seed - int(i);
        light.ownMatrix.translation[i] = std::numeric_limits<std::int32_t>::min() + seed + int(i);
    }
    light.value12 = 900 + seed;
    light.value16 = 16;
    light.value20 = 31;
    light.value24 = std::numeric_limits<std::int32_t>::max() - seed;
    light.value28 = 0xFFFFFF - static_cast<std::uint32_t>(seed);
    return light;
}

std::string keyLine(std::int32_t h, const std::vector<game::LegacyGuestLight>& records) {
    std::ostringstream line;
    line << h << ' ' << records.size();
    for (const game::LegacyGuestLight& r : records) {
        line << ' ' << r.guestAddress << ' ' << r.word4;
        for (const game::LegacyGteMatrix* m : {&r.referencedMatrix, &r.ownMatrix}) {
            for (const std::int16_t term : m->rotation) {
                line << ' ' << term;
            }
            for (const std::int32_t t : m->translation) {
                line << ' ' << t;
            }
        }
        line << ' ' << r.value12 << ' ' << r.value16 << ' ' << r.value20 << ' ' << r.value24 << ' '
             << r.value28;
    }
    return line.str() + "\n";
}

TEST(WorldLightingKey, IsFnv1aOfTheRecordsAsPythonHashesThem) {
    const std::vector<game::LegacyGuestLight> one{guestLight(1)};
    const std::vector<game::LegacyGuestLight> three{guestLight(2), guestLight(3), guestLight(4)};
    const std::vector<game::LegacyGuestLight> swapped{guestLight(3), guestLight(2), guestLight(4)};
    const struct {
        const char* name;
        std::int32_t h;
        std::vector<game::LegacyGuestLight> records;
    } cases[] = {
        {"no records", 320, {}},
        {"no records, H 0", 0, {}},
        {"no records, H negative", -9, {}},
        {"one record", 320, one},
        {"one record, H 0", 0, one},
        {"one record, H 1", 1, one},
        {"one record, H negative", std::numeric_limits<std::int32_t>::min(), one},
        {"three records", 65535, three},
        {"three records in another order", 65535, swapped},
    };
    std::string keys;
    for (const auto& c : cases) {
        keys += keyLine(c.h, c.records);
    }
    const std::vector<std::uint64_t> expected = pythonHashes(keys);
    ASSERT_EQ(expected.size(), std::size(cases));
    std::vector<std::uint64_t> hashes;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        hashes.push_back(hashWorldLightingKey(cases[i].records, cases[i].h));
        EXPECT_EQ(hashes.back(), expected[i]);
    }
    // Without records only the eight zero count bytes are hashed, whatever H; H 0 and below hash as 1.
    EXPECT_EQ(hashes[0], core::fnv1a64(std::array<std::uint8_t, 8>{}));
    EXPECT_EQ(hashes[1], hashes[0]);
    EXPECT_EQ(hashes[2], hashes[0]);
    EXPECT_EQ(hashes[4], hashes[5]);
    EXPECT_EQ(hashes[6], hashes[5]);
    EXPECT_NE(hashes[3], hashes[5]);
    EXPECT_NE(hashes[7], hashes[8]);
}

} // namespace
} // namespace cx::platform::test
