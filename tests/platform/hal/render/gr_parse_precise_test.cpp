/*
 * Checks when polygons take sub-pixel positions, depth and texture coordinates from the projected
 * vertex list instead of the packet. A packet's reference is the list's count just after its last
 * vertex was appended, so a polygon of n vertices owns the n entries before it. Entries must
 * therefore be appended in packet order before the reference is read. The list, the batch and the
 * GTE registers are global state, and a packet whose entries cannot be used falls back to its own
 * positions.
 */
#include "parser_fixture.h"

#include "platform/hal/gte/hal_gte.h"
#include "psx/cpu/gte.h"

#include <cmath>

namespace cx::test {
namespace {

using ParserPreciseTest = ParserTest;

// Packet vertices 0 top left, 1 top right, 2 bottom left, 3 bottom right.
constexpr std::array<ScreenPoint, 4> kPreciseCorners = {{{40, 20}, {72, 20}, {40, 52}, {72, 52}}};
// The GTE screen offset the entries were projected with; only its remainder within the 320 x 240 display
// survives.
constexpr float kOffsetX = 330.0f;
// 330 leaves 10 over 320 and 250 leaves 10 over 240. With the 0.25 and 0.5 added to each entry,
// that is where the expected 10.25 and 10.5 come from.
constexpr float kOffsetY = 250.0f;

// Texture coordinates not set here stay 0, so the texture square runs from 0 to 32, as wide as the
// 32 pixel square on screen.
FlatTexturedQuadPacket texturedQuad() {
    FlatTexturedQuadPacket p{};
    p.tag = packetTag(kFlatTexturedQuadWords);
    setColour(p, {128, 128, 128}, 0x2C);
    setPosition(p.x0, p.y0, kPreciseCorners[0]);
    setPosition(p.x1, p.y1, kPreciseCorners[1]);
    setPosition(p.x2, p.y2, kPreciseCorners[2]);
    setPosition(p.x3, p.y3, kPreciseCorners[3]);
    p.u1 = p.u3 = 32;
    p.v2 = p.v3 = 32;
    p.tpage = 0x0005;
    return p;
}

PGXP_ProjectedVertex entryFor(std::size_t i, float w) {
    PGXP_ProjectedVertex entry;
    const std::uint32_t xy = halfXY(kPreciseCorners[i].x, kPreciseCorners[i].y);
    // x is in the low half and y in the high half, the same packed half floats that the packet
    // holds. Matching compares these and not the precise position.
    entry.screenX = static_cast<std::uint16_t>(xy);
    entry.screenY = static_cast<std::uint16_t>(xy >> 16);
    // A different depth per vertex, 2 to 5, shows in z which entry a vertex took.
    entry.depth = 2.0f + static_cast<float>(i);
    entry.w = w;
    entry.preciseScreenX = kPreciseCorners[i].x + kOffsetX + 0.25f;
    entry.preciseScreenY = kPreciseCorners[i].y + kOffsetY + 0.5f;
    entry.offsetX = kOffsetX;
    entry.offsetY = kOffsetY;
    return entry;
}

// A polygon uses its precise entries only when all of them exist and match; the perspective filter request
// needs w above 0 as well.
TEST_F(ParserPreciseTest, APolygonUsesItsEntriesOnlyWhenEveryOneMatches) {
    struct Case {
        const char* name;
        float w = 300.0f;
        int moved = -1;         // this entry's packed position differs from the packet's
        bool alwaysMatch = false;
        int behind = -1;        // this entry has depth 0
        int referenceShift = 0; // added to the reference
        bool noReference = false;
        // The two expected results are separate because a w of 0 keeps the precise positions but
        // drops the perspective filter.
        bool precise = true;
        int filter = kGR_FilterPerspective;
    };
    const Case cases[] = {
        {"all match"},
        {"w zero", 0.0f, -1, false, -1, 0, false, true, kGR_FilterFlat},
        {"one position differs", 300.0f, 2, false, -1, 0, false, false, kGR_FilterFlat},
        {"always-match entry", 300.0f, 2, true, -1, 0, false, true, kGR_FilterPerspective},
        {"one behind the camera", 300.0f, -1, false, 1, 0, false, false, kGR_FilterFlat},
        {"reference past the list", 300.0f, -1, false, -1, 1, false, false, kGR_FilterFlat},
        {"reference before the list", 300.0f, -1, false, -1, -2, false, false, kGR_FilterFlat},
        {"no reference", 300.0f, -1, false, -1, 0, true, false, kGR_FilterFlat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GR_ResetBatch();
        PGXP_ResetFrame();
        // With this entry the count is 5 and the polygon owns entries 1 to 4. A reference of 6
        // runs past the end, and 5 - 2 = 3 would start at 3 - 4 = -1.
        PGXP_AppendProjectedVertex(PGXP_ProjectedVertex{}); // an unrelated entry first
        for (std::size_t i = 0; i < 4; ++i) {
            PGXP_ProjectedVertex entry = entryFor(i, c.w);
            if (static_cast<int>(i) == c.moved) {
                // Only the packed x is one pixel off; alwaysMatch waives that comparison, so the
                // entry is used all the same.
                entry.screenX = Hal_FloatToHalf(kPreciseCorners[i].x + 1.0f);
                entry.alwaysMatch = c.alwaysMatch ? 1 : 0;
            }
            if (static_cast<int>(i) == c.behind) {
                // A depth of 0 counts as behind the camera, and one such entry sends all four
                // vertices back to their packet positions.
                entry.depth = 0.0f;
            }
            PGXP_AppendProjectedVertex(entry);
        }
        FlatTexturedQuadPacket packet = texturedQuad();
        packet.tag.preciseReference =
            c.noReference ? kPacketNoPreciseVertex
                          : static_cast<std::uint16_t>(int(PGXP_GetVertexList().count) + c.referenceShift);
        parseList(packet);
        EXPECT_EQ(split(1).filterRequest, c.filter);
        ASSERT_EQ(vertices().size(), 6u);
        const std::array<std::size_t, 6> order = {0, 1, 2, 1, 2, 3};
        for (std::size_t k = 0; k < order.size(); ++k) {
            const GR_Vertex& v = vertices()[k];
            const ScreenPoint corner = kPreciseCorners[order[k]];
            if (c.precise) {
                // Only the offset's remainder is added. Dividing by the display size and taking
                // off 0.5 maps the display to -0.5 to 0.5.
                EXPECT_FLOAT_EQ(v.x, (corner.x + 10.25f) / 320.0f - 0.5f);
                EXPECT_FLOAT_EQ(v.y, (corner.y + 10.5f) / 240.0f - 0.5f);
                EXPECT_EQ(v.z, 2.0f + static_cast<float>(order[k]));
                EXPECT_EQ(v.w, c.w);
            } else {
                EXPECT_FLOAT_EQ(v.x, nx(corner.x));
                EXPECT_FLOAT_EQ(v.y, ny(corner.y));
                EXPECT_EQ(v.z, 0.0f);
                EXPECT_EQ(v.w, 0.0f);
            }
        }
    }
}

// Entries with texture coordinates give the vertices fractional coordinates and bring their own bounds; a
// precise quadrilateral is never sprite-like, so bilinear filtering does not shift it.
TEST_F(ParserPreciseTest, PreciseTextureCoordinatesAndBoundsReplaceTheTexelBytes) {
    Hal_RenderSettings.bilinearFiltering = true;
    for (std::size_t i = 0; i < 4; ++i) {
        PGXP_ProjectedVertex entry = entryFor(i, 300.0f);
        entry.hasUv = 1;
        entry.u = 0.5f + static_cast<float>(i);
        entry.v = 1.5f;
        const auto b = static_cast<std::uint8_t>(i);
        entry.uvBounds = {std::uint8_t(10 + b), std::uint8_t(20 + b), std::uint8_t(30 + b), std::uint8_t(40 + b)};
        PGXP_AppendProjectedVertex(entry);
    }
    FlatTexturedQuadPacket packet = texturedQuad();
    packet.tag.preciseReference = static_cast<std::uint16_t>(PGXP_GetVertexList().count);
    parseList(packet);
    ASSERT_EQ(vertices().size(), 6u);
    // Emitted vertex 5 is packet vertex 3, so its u is 0.5 + 3.
    EXPECT_FLOAT_EQ(vertices()[5].preciseU, 3.5f);
    EXPECT_FLOAT_EQ(vertices()[0].preciseV, 1.5f);
    for (const GR_Vertex& v : vertices()) {
        EXPECT_EQ(v.preciseUv, 1);
        // The polygon's bounds enclose those of all four entries: the least minima, 10 and 20, and
        // the greatest maxima, 30 + 3 and 40 + 3.
        EXPECT_EQ((std::array<std::uint8_t, 4>{v.minU, v.minV, v.maxU, v.maxV}),
                  (std::array<std::uint8_t, 4>{10, 20, 33, 43}));
        EXPECT_EQ(v.shiftX, 0);
    }
}

TEST_F(ParserPreciseTest, TheStricterTestNeedsWAboveZero) {
    PGXP_AppendProjectedVertex(entryFor(0, 300.0f));
    PGXP_AppendProjectedVertex(entryFor(1, 0.0f));
    const std::uint32_t xy0 = halfXY(kPreciseCorners[0].x, kPreciseCorners[0].y);
    const std::uint32_t xy1 = halfXY(kPreciseCorners[1].x, kPreciseCorners[1].y);
    // The arguments are the reference, the polygon's vertex count, the vertex index and its packed
    // position. Reference 2 with two vertices starts at entry 0; reference 1 would start at -1 and
    // is refused. Entry 1 matches its position but fails on its w of 0.
    EXPECT_TRUE(GR_HasPreciseVertex(2, 2, 0, xy0));
    EXPECT_FALSE(GR_HasPreciseVertex(2, 2, 1, xy1));
    EXPECT_FALSE(GR_HasPreciseVertex(2, 2, 0, xy1));
    EXPECT_FALSE(GR_HasPreciseVertex(1, 2, 0, xy0));
    EXPECT_FALSE(GR_HasPreciseVertex(kPacketNoPreciseVertex, 2, 0, xy0));
}

// A triangle projected by RTPT and sent with the FIFO's screen words and the list's count as its reference
// takes the three entries the projection appended; once the list is reset it falls back to its packet
// positions.
TEST_F(ParserPreciseTest, ATriangleFromAnRtptTakesItsThreeEntries) {
    using namespace psx::gte;
    Hal_GTERegisters& r = Hal_GetGTERegisters();
    r = {};
    // 0x1000 is 1.0 in the GTE's 4.12 fixed point, so the rotation is the identity and, with zero
    // translation, view depth equals VZ.
    r.control[RT11RT12] = 0x1000;
    r.control[RT22RT23] = 0x1000;
    r.control[RT33] = 0x1000;
    r.control[H] = 300;
    // Screen offsets are 16.16 fixed point, hence the shift.
    r.control[OFX] = 160 << 16;
    r.control[OFY] = 120 << 16;
    // Going through uint16_t first stops a negative x from sign-extending over y: -41 becomes
    // 0xFFD7.
    const auto pair = [](std::int16_t x, std::int16_t y) {
        return std::uint32_t{static_cast<std::uint16_t>(x)} | std::uint32_t{static_cast<std::uint16_t>(y)} << 16;
    };
    r.data[VXY0] = pair(40, -30);
    r.data[VZ0] = 0x100;
    r.data[VXY1] = pair(-41, -30);
    r.data[VZ1] = 0x100;
    r.data[VXY2] = pair(3, 50);
    r.data[VZ2] = 0x300;
    // RTPT projects three vertices at once, so this one command appends three entries, in the
    // order V0, V1, V2.
    ASSERT_EQ(Hal_GTE_Execute(0x280030), 1);
    ASSERT_EQ(PGXP_GetVertexList().count, 3u);

    const PGXP_Fifo& fifo = PGXP_GetFifo();
    FlatTexturedTrianglePacket packet{};
    packet.tag = packetTag(kFlatTexturedTriangleWords);
    setColour(packet, {128, 128, 128}, 0x24);
    const std::array<std::pair<std::uint16_t*, std::uint16_t*>, 3> xy = {
        {{&packet.x0, &packet.y0}, {&packet.x1, &packet.y1}, {&packet.x2, &packet.y2}}};
    for (std::size_t i = 0; i < 3; ++i) {
        *xy[i].first = fifo.entries[i].screenX;
        *xy[i].second = fifo.entries[i].screenY;
    }
    packet.tag.preciseReference = static_cast<std::uint16_t>(PGXP_GetVertexList().count);
    // Copied before parsing, so the second pass starts from the packet as it was built.
    FlatTexturedTrianglePacket again = packet;
    parseList(packet);
    ASSERT_EQ(vertices().size(), 3u);
    EXPECT_EQ(split(1).filterRequest, kGR_FilterPerspective);
    const auto& entries = PGXP_GetVertexList().entries;
    for (std::size_t i = 0; i < 3; ++i) {
        // The offsets 160 and 120 are below the display size, so their remainder is the whole
        // offset and the precise position is used as it stands.
        EXPECT_FLOAT_EQ(vertices()[i].x, entries[i].preciseScreenX / 320.0f - 0.5f);
        EXPECT_FLOAT_EQ(vertices()[i].y, entries[i].preciseScreenY / 240.0f - 0.5f);
        EXPECT_EQ(vertices()[i].z, entries[i].depth);
        EXPECT_EQ(vertices()[i].w, 300.0f);
    }

    // Reference 3 now lies past the end of an empty list. The FIFO keeps its entries, which the
    // loop below reads for the packet positions.
    PGXP_ResetFrame();
    GR_ResetBatch();
    parseList(again);
    EXPECT_EQ(split(1).filterRequest, kGR_FilterFlat);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(vertices()[i].x, nx(Hal_HalfToFloat(fifo.entries[i].screenX)));
        EXPECT_EQ(vertices()[i].w, 0.0f);
    }
    // The registers are global; clearing them keeps this matrix and these offsets out of later
    // tests.
    r = {};
}

} // namespace
} // namespace cx::test
