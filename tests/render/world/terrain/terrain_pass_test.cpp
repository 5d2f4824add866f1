// The terrain pass over rooms the tests build: what reaches the main ordering table (read back with the
// ordering-table dump, as the platform will draw it), what is rejected and counted, which polygons take the
// near-plane path and which the fixed-point one, and how the retail vertex colours are found.

#include "../submit/submit_fixture.h"
#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "render/world/culling/view_volume.h"
#include "render/world/lighting/vertex_lighting.h"
#include "render/world/terrain/terrain_pass.h"
#include "support/expect_error.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/packet_builder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace cx::platform::test {
namespace {

using cx::test::DumpedPacket;
using game::EmdPolygon;
using game::EmdSection;
using game::EmdVertex;

constexpr std::int16_t kGrey = static_cast<std::int16_t>(16 | 16 << 5 | 16 << 10);

// A textured polygon drawing from page 0, each corner with its own texture coordinates so that the dump tells
// the corners apart: corner k at (10 k, 20 + k).
EmdPolygon polygon(std::array<std::uint16_t, 4> indices, bool quad) {
    EmdPolygon p;
    p.isQuad = quad;
    p.textured = true;
    p.vertexIndices = indices;
    for (std::size_t k = 0; k < 4; ++k) {
        p.uv[k] = {static_cast<std::uint8_t>(10 * k), static_cast<std::uint8_t>(20 + k)};
    }
    p.clut = 0x7A00;
    return p;
}

EmdPolygon quad(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d) {
    return polygon({a, b, c, d}, true);
}

EmdPolygon triangle(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return polygon({a, b, c, 0}, false);
}

// The section's bounds around its vertices.
EmdSection section(std::vector<EmdVertex> vertices, std::vector<EmdPolygon> polygons) {
    EmdSection s;
    s.boundsMin = {32767, 32767, 32767};
    s.boundsMax = {-32768, -32768, -32768};
    for (const EmdVertex& v : vertices) {
        const std::array<std::int16_t, 3> p{v.x, v.y, v.z};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            s.boundsMin[axis] = std::min(s.boundsMin[axis], p[axis]);
            s.boundsMax[axis] = std::max(s.boundsMax[axis], p[axis]);
        }
    }
    s.vertices = std::move(vertices);
    s.polygons = std::move(polygons);
    return s;
}

// A quad facing the camera with its corners on (32, 40), (352, 40), (32, 200) and (352, 200) at depth `z`
// (vertex 0 at `nearZ`, keeping its screen position where it can), drawn as (0, 1, 2) and (1, 3, 2).
EmdSection screenQuad(std::int16_t z, std::int16_t nearZ) {
    const auto at = [](int x, int y, int depth) {
        return EmdVertex{static_cast<std::int16_t>(x * depth / 100),
                         static_cast<std::int16_t>(y * depth / 100), static_cast<std::int16_t>(depth), kGrey};
    };
    return section({at(-50, -25, nearZ), at(50, -25, z), at(-50, 25, z), at(50, 25, z)}, {quad(0, 1, 2, 3)});
}

game::WorldModelEntry room(std::vector<EmdSection> sections, std::uint32_t zone = 0) {
    game::WorldModelEntry entry;
    entry.model.flagWord = zone << 4;
    entry.model.pageMask = 1; // page 0
    entry.model.sections = std::move(sections);
    return entry;
}

// One world build's terrain state: the main table, a store with every buffer reserved and locked, the
// lighting cache begun for the frame, statistics on.
struct TerrainFrame {
    cx::test::OrderingTable table;
    std::unique_ptr<WorldPacketStore> store = std::make_unique<WorldPacketStore>();
    WorldLightingCache cache;
    WorldFrameStats stats{.enabled = true};
    RenderSnapshot snapshot;
    std::vector<game::WorldModelEntry> rooms;
    std::vector<std::uint16_t> visible{0};

    explicit TerrainFrame(std::vector<game::WorldModelEntry> roomList, std::size_t budget = 64)
        : rooms(std::move(roomList)) {
        Hal_ClearOrderingTableReverse(table.data());
        store->beginFrame();
        store->forEachBuffer([&](auto& buffer) {
            buffer.reserve(budget);
            buffer.lock();
        });
    }

    void draw(const math::GteMatrix& camera) {
        cache.beginFrame(1, 0, 0, visible);
        const ViewVolume view = buildViewVolume(camera, 320);
        drawWorldTerrain({rooms, visible, snapshot, camera, view, *table.entries, cache, 0, *store, stats});
    }

    std::vector<DumpedPacket> drawn() const { return cx::test::walkOrderingTable(table.entries->data()); }
};

std::vector<std::array<std::uint8_t, 2>> uvsOf(const DumpedPacket& packet) {
    std::vector<std::array<std::uint8_t, 2>> uvs;
    for (const cx::test::DumpedVertex& v : packet.vertices) {
        uvs.push_back({v.u, v.v});
    }
    return uvs;
}

class TerrainPass : public SubmitTest {
protected:
    void SetUp() override {
        SubmitTest::SetUp();
        game::gTerrainLightSet = {};
    }
    void TearDown() override {
        game::gTerrainLightSet = {};
        SubmitTest::TearDown();
    }
};

TEST_F(TerrainPass, AQuadInFrontIsOnePacketAtTheDepthOfItsLastVertex) {
    TerrainFrame frame({room({screenQuad(100, 100)})});
    frame.draw(camera_);
    const std::vector<DumpedPacket> drawn = frame.drawn();
    ASSERT_EQ(drawn.size(), 1u) << cx::test::dumpOrderingTable(frame.table.data());
    EXPECT_EQ(drawn[0].kind, "GT4");
    EXPECT_EQ(drawn[0].bucket, 25);
    EXPECT_EQ(drawn[0].vertices[0].x, 32.0f);
    EXPECT_EQ(drawn[0].vertices[3].y, 200.0f);
    // The section's four projections, then the four corners appended again for the packet to refer to.
    EXPECT_EQ(drawn[0].preciseReference, 8);
    EXPECT_EQ(PGXP_GetVertexList().count, 8u);
    EXPECT_EQ(frame.stats.submitted, 1u);
    EXPECT_EQ(frame.stats.rejected, 0u);
}

TEST_F(TerrainPass, AQuadReachingInFrontOfTheNearPlaneIsClippedAsTwoTriangles) {
    // Vertex 0 nearer than 34: (0, 1, 2) is clipped into two pieces, (1, 3, 2) stays whole.
    TerrainFrame frame({room({screenQuad(100, 20)})});
    frame.draw(camera_);
    const std::vector<DumpedPacket> drawn = frame.drawn();
    ASSERT_EQ(drawn.size(), 3u) << cx::test::dumpOrderingTable(frame.table.data());
    for (const DumpedPacket& packet : drawn) {
        EXPECT_EQ(packet.kind, "GT3");
    }
    const std::vector<std::array<std::uint8_t, 2>> whole{{10, 21}, {30, 23}, {20, 22}};
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(),
                            [&](const DumpedPacket& packet) { return uvsOf(packet) == whole; }),
              1)
        << cx::test::dumpOrderingTable(frame.table.data());
    EXPECT_EQ(frame.store->terrainQuads.size(), 0u);
    EXPECT_EQ(frame.store->terrainTriangles.size(), 3u);
    EXPECT_EQ(frame.stats.rejected, 0u);

    // All four nearer: nothing drawn, one rejection.
    TerrainFrame behind({room({section({{-50, -25, 20, kGrey},
                                        {50, -25, 20, kGrey},
                                        {-50, 25, 20, kGrey},
                                        {50, 25, 20, kGrey},
                                        {0, 0, 500, kGrey}},
                                       {quad(0, 1, 2, 3)})})});
    behind.draw(camera_);
    EXPECT_TRUE(behind.drawn().empty()) << cx::test::dumpOrderingTable(behind.table.data());
    EXPECT_EQ(behind.stats.rejected, 1u);
}

TEST_F(TerrainPass, ACulledSectionCountsItsPolygonsOnlyWithStatisticsWhilePolygonRejectsAlwaysCount) {
    // Section 0 lies behind the camera: three polygons culled whole. Section 1 holds a quad wholly nearer
    // than the plane (rejected) beside a vertex far enough in front to keep the section.
    const EmdSection culled = section(
        {{0, 0, -5000, kGrey}, {100, 0, -5000, kGrey}, {0, 100, -5000, kGrey}, {100, 100, -5000, kGrey}},
        {quad(0, 1, 2, 3), triangle(0, 1, 2), triangle(1, 3, 2)});
    const EmdSection rejected = section({{-50, -25, 10, kGrey},
                                         {50, -25, 10, kGrey},
                                         {-50, 25, 10, kGrey},
                                         {50, 25, 10, kGrey},
                                         {0, 0, 500, kGrey}},
                                        {quad(0, 1, 2, 3)});
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        beginFrame();
        TerrainFrame frame({room({culled, rejected})});
        frame.stats.enabled = enabled;
        frame.draw(camera_);
        EXPECT_EQ(frame.stats.rejected, enabled ? 4u : 1u);
        EXPECT_TRUE(frame.drawn().empty());
        // The culled polygons kept their places: the rejected quad took the fourth entry.
        EXPECT_EQ(frame.cache.entryCount(), 4u);
    }
}

TEST_F(TerrainPass, ASkippedPolygonStillTakesItsLightingCacheEntry) {
    EmdSection s = screenQuad(100, 100);
    EmdPolygon hidden = triangle(0, 1, 2);
    hidden.degenerate = true;
    EmdPolygon untextured = triangle(1, 3, 2);
    untextured.textured = false;
    s.polygons = {hidden, untextured, quad(0, 1, 2, 3)};
    TerrainFrame frame({room({s})});
    frame.draw(camera_);
    ASSERT_EQ(frame.drawn().size(), 1u);
    EXPECT_EQ(frame.stats.rejected, 0u);
    const std::span<const LightingCacheEntry> entries = frame.cache.entries();
    ASSERT_EQ(entries.size(), 3u);
    // The skipped polygons were never lit; the quad was, in the third entry, and its packet shows it.
    EXPECT_EQ(entries[0].generation, 0u);
    EXPECT_EQ(entries[1].generation, 0u);
    EXPECT_NE(entries[2].generation, 0u);
    const DumpedPacket packet = frame.drawn()[0];
    for (std::size_t k = 0; k < 4; ++k) {
        const game::VertexColour c = entries[2].corners[k];
        EXPECT_EQ(packet.vertices[k].colour, (std::array<std::uint8_t, 3>{c.r, c.g, c.b})) << k;
    }
}

TEST_F(TerrainPass, AProjectedDepthPicksTheBucketOnBothPaths) {
    // A triangle whose last vertex lies on the line of sight at depth z, so that SZ3 = z. The near plane is
    // lowered so that the shallowest depths reach the projection.
    worldNearDistance = 1.0;
    struct Case {
        std::int16_t z;
        int bucket; // -1: rejected
    };
    const Case cases[] = {{3, -1}, {4, 1}, {16, 4}, {100, 25}, {16000, 4000}, {16383, 4095}, {20000, 4095}};
    for (const bool fixedPoint : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "z " << c.z << (fixedPoint ? " fixed point" : " precise"));
            beginFrame();
            if (fixedPoint) {
                // A list too full for the section to be drawn precisely.
                PGXP_GetVertexList().count = PGXP_VertexList::kCapacity - 32;
            }
            TerrainFrame frame({room({section(
                {{-50, -25, 100, kGrey}, {50, -25, 100, kGrey}, {0, 0, c.z, kGrey}}, {triangle(0, 1, 2)})})});
            frame.draw(camera_);
            const std::vector<DumpedPacket> drawn = frame.drawn();
            if (c.bucket < 0) {
                EXPECT_TRUE(drawn.empty());
                EXPECT_EQ(frame.stats.rejected, 1u);
                continue;
            }
            ASSERT_EQ(drawn.size(), 1u);
            EXPECT_EQ(drawn[0].bucket, c.bucket);
            EXPECT_EQ(frame.stats.rejected, 0u);
            EXPECT_EQ(drawn[0].preciseReference, PGXP_GetVertexList().count);
        }
    }
}

TEST_F(TerrainPass, APolygonFacingAwayOrBeyondTheGuardBandIsRejectedOnBothPaths) {
    // The quad seen from behind (its corners in mirrored order), and the quad moved to the left of the
    // picture, where all four corners lie left of -96, in a section that reaches the middle of the view (its
    // unused fifth vertex) and so is not culled whole.
    EmdSection away = screenQuad(100, 100);
    away.polygons = {quad(1, 0, 3, 2)};
    std::vector<EmdVertex> leftVertices = screenQuad(100, 100).vertices;
    for (EmdVertex& v : leftVertices) {
        v.x = static_cast<std::int16_t>(v.x - 200);
    }
    leftVertices.push_back({0, 0, 100, kGrey});
    const EmdSection left = section(leftVertices, {quad(0, 1, 2, 3)});
    for (const bool fixedPoint : {false, true}) {
        SCOPED_TRACE(fixedPoint ? "fixed point" : "precise");
        beginFrame();
        if (fixedPoint) {
            PGXP_GetVertexList().count = PGXP_VertexList::kCapacity - 32;
        }
        TerrainFrame frame({room({away, left, screenQuad(100, 100)})});
        frame.draw(camera_);
        EXPECT_EQ(frame.drawn().size(), 1u) << cx::test::dumpOrderingTable(frame.table.data());
        EXPECT_EQ(frame.stats.rejected, 2u);
    }
}

TEST_F(TerrainPass, TheScannerViewDrawsEveryPacketSemiTransparentInItsOwnColour) {
    TerrainFrame frame({room({screenQuad(100, 100), screenQuad(100, 20)})});
    frame.snapshot.guestScannerView = true;
    frame.draw(camera_);
    const std::vector<DumpedPacket> drawn = frame.drawn();
    ASSERT_EQ(drawn.size(), 4u) << cx::test::dumpOrderingTable(frame.table.data());
    EXPECT_EQ(frame.store->terrainQuads.size(), 1u);
    for (const DumpedPacket& packet : drawn) {
        EXPECT_TRUE(packet.semiTransparent()) << packet.line;
        for (const cx::test::DumpedVertex& v : packet.vertices) {
            EXPECT_EQ(v.colour, (std::array<std::uint8_t, 3>{249, 135, 0})) << packet.line;
        }
    }
}

TEST_F(TerrainPass, ASectionPastThePreciseBudgetIsProjectedInFixedPoint) {
    // Two sections of 5000 vertices, each drawing one quad from its first four.
    const auto large = [] {
        EmdSection s = screenQuad(100, 100);
        s.vertices.resize(5000, EmdVertex{0, 0, 100, kGrey});
        return s;
    };
    TerrainFrame frame({room({large(), large()})});
    frame.draw(camera_);
    const std::vector<DumpedPacket> drawn = frame.drawn();
    ASSERT_EQ(drawn.size(), 2u);
    // The first section projected its 5000 vertices and appended its quad's corners again; the second, past
    // the budget, appended only the four projections of its quad.
    EXPECT_EQ(PGXP_GetVertexList().count, 5008u);
    std::vector<std::uint16_t> references{drawn[0].preciseReference, drawn[1].preciseReference};
    std::sort(references.begin(), references.end());
    EXPECT_EQ(references, (std::vector<std::uint16_t>{5004, 5008}));
    // Both land where the same quad lands.
    EXPECT_EQ(drawn[0].bucket, 25);
    EXPECT_EQ(drawn[1].bucket, 25);
    EXPECT_EQ(drawn[0].vertices[1].x, drawn[1].vertices[1].x);

    // The budget is the build's: the next build draws its first section precisely again.
    beginFrame();
    TerrainFrame next({room({large()})});
    next.draw(camera_);
    EXPECT_EQ(PGXP_GetVertexList().count, 5004u);
}

TEST_F(TerrainPass, APolygonTheFullPreciseListCannotTakeWholeIsDrawnFromItsIntegers) {
    // Earlier passes left two places in the list, and entries whose winding says nothing.
    PGXP_GetVertexList().count = PGXP_VertexList::kCapacity - 2;
    TerrainFrame frame({room({screenQuad(100, 100)})});
    frame.draw(camera_);
    const std::vector<DumpedPacket> drawn = frame.drawn();
    ASSERT_EQ(drawn.size(), 1u) << "faced by its own screen corners";
    EXPECT_EQ(drawn[0].preciseReference, kPacketNoPreciseVertex);
    EXPECT_FALSE(PGXP_GetVertexList().filledThisFrame);
}

std::shared_ptr<const WorldVertexColourTable> colourTable(std::vector<game::WorldVertexColours> records) {
    return std::make_shared<const WorldVertexColourTable>(std::move(records));
}

TEST_F(TerrainPass, RetailVertexColoursAreFoundByRoomAndSection) {
    RenderSnapshot snapshot;
    EXPECT_TRUE(findRetailWorldVertexColours(snapshot, 0, 0, 4).empty()); // no table yet
    snapshot.worldVertexColours = colourTable({{0, 1, {1, 2}}, {1, 0, {3}}, {1, 2, {4, 5, 6}}, {2, 0, {7}}});
    EXPECT_TRUE(std::ranges::equal(findRetailWorldVertexColours(snapshot, 1, 2, 3),
                                   std::vector<std::uint16_t>{4, 5, 6}));
    EXPECT_TRUE(std::ranges::equal(findRetailWorldVertexColours(snapshot, 0, 1, 2),
                                   std::vector<std::uint16_t>{1, 2}));
    EXPECT_TRUE(findRetailWorldVertexColours(snapshot, 1, 1, 3).empty());
    EXPECT_TRUE(findRetailWorldVertexColours(snapshot, 3, 0, 1).empty());
    // A section beyond 16 bits is not section 2 of room 2.
    EXPECT_TRUE(findRetailWorldVertexColours(snapshot, 1, 0x10002, 3).empty());
    EXPECT_EQ(cx::test::thrownError([&] { findRetailWorldVertexColours(snapshot, 1, 2, 4); }),
              cx::test::invalidData("Retail world vertex-color layout does not match EMD"));
}

TEST_F(TerrainPass, TheRetailColoursLightTheSectionAndAWrongLengthEndsTheBuild) {
    const auto drawWith = [&](std::shared_ptr<const WorldVertexColourTable> table) {
        beginFrame();
        TerrainFrame frame({room({screenQuad(100, 100)})});
        frame.snapshot.worldVertexColours = std::move(table);
        frame.draw(camera_);
        return frame.drawn();
    };
    const std::uint16_t red = 31;
    const std::vector<DumpedPacket> own = drawWith(nullptr);
    const std::vector<DumpedPacket> retail = drawWith(colourTable({{0, 0, {red, red, red, red}}}));
    ASSERT_EQ(own.size(), 1u);
    ASSERT_EQ(retail.size(), 1u);
    EXPECT_NE(own[0].vertices[0].colour, retail[0].vertices[0].colour) << own[0].line << '\n'
                                                                       << retail[0].line;
    EXPECT_GT(retail[0].vertices[0].colour[0], retail[0].vertices[0].colour[1]) << retail[0].line;

    EXPECT_EQ(cx::test::thrownError([&] {
                  drawWith(colourTable({{0, 0, {red, red, red}}}));
              }),
              cx::test::invalidData("Retail world vertex-color layout does not match EMD"));
}

TEST_F(TerrainPass, GuestIndicesAndSelectorsAreBoundedBeforeUse) {
    EmdSection s = screenQuad(100, 100);
    s.polygons = {quad(0, 1, 2, 4)};
    TerrainFrame outside({room({s})});
    EXPECT_EQ(cx::test::thrownError([&] { outside.draw(camera_); }),
              cx::test::invalidData("EMD polygon vertex index is out of range"));

    // A visible room the table lacks draws nothing.
    TerrainFrame missing({room({screenQuad(100, 100)})});
    missing.visible = {7, 0};
    missing.draw(camera_);
    EXPECT_EQ(missing.drawn().size(), 1u);

    // A selector naming a page the room does not hold.
    EmdSection ambiguous = screenQuad(100, 100);
    ambiguous.polygons[0].selector = 3;
    TerrainFrame unresolved({room({ambiguous})});
    EXPECT_EQ(cx::test::thrownError([&] { unresolved.draw(camera_); }),
              (cx::test::ThrownError{core::ErrorKind::Unsupported,
                                     "EMD texture selector has ambiguous source-page ownership"}));
}

} // namespace
} // namespace cx::platform::test
