/*
 * Checks how polygon packets become batch triangles: positions, colours, texture fields,
 * filtering, dither, blending and texture replacement. One template builds a packet of a given
 * polygon layout from shared constants, and a second parses it and derives the expected vertices
 * from the same constants. Parsing works with the batch, the drawing environment and the render
 * settings, which are global. A textured polygon stores its page in that environment, so what one
 * packet leaves behind can affect the next.
 */
#include "parser_fixture.h"

#include "platform/hal/render/gr_primitive_program.h"

#include <vector>

namespace cx::test {
namespace {

using ParserPolygonTest = ParserTest;

// Packet vertices 0 top left, 1 top right, 2 bottom left, 3 bottom right.
constexpr std::array<ScreenPoint, 4> kCorners = {{{40, 20}, {72, 20}, {40, 52}, {72, 52}}};
// Four distinct reds, so that a vertex shows which packet corner its colour came from.
constexpr std::array<std::uint8_t, 4> kGouraudRed = {11, 22, 33, 44};
// Texels follow pixels one to one: x 40 to 72 and u 16 to 48 both span 32.
constexpr std::array<std::uint8_t, 4> kU = {16, 48, 16, 48};
constexpr std::array<std::uint8_t, 4> kV = {8, 8, 40, 40};
constexpr std::uint16_t kClut = 0x7801;
constexpr std::uint16_t kPage = 0x0005;

// Any polygon record of the packet layouts, with the corners, colours and texture fields above.
template <typename P>
P polygonPacket(std::uint8_t code, std::uint16_t page = kPage) {
    // The zeroing matters: green and blue of the later Gouraud corners are not set below and are
    // expected as 0.
    P p{};
    // The length counts the 32-bit words after the tag, so the tag's own size is taken off.
    p.tag = packetTag(static_cast<std::uint8_t>((sizeof(P) - sizeof(PacketTag)) / 4));
    setColour(p, {200, 100, 50}, code);
    setPosition(p.x0, p.y0, kCorners[0]);
    setPosition(p.x1, p.y1, kCorners[1]);
    setPosition(p.x2, p.y2, kCorners[2]);
    // Each requires test is resolved per layout, so a branch naming a field that the layout lacks
    // is not compiled for it.
    if constexpr (requires { p.x3; }) {
        setPosition(p.x3, p.y3, kCorners[3]);
    }
    if constexpr (requires { p.r1; }) {
        // Overwrites the red 200 that setColour stored. Green 100 and blue 50 stay, which is why
        // corner 0 expects (11, 100, 50).
        p.r0 = kGouraudRed[0];
        p.r1 = kGouraudRed[1];
        p.r2 = kGouraudRed[2];
        if constexpr (requires { p.r3; }) {
            p.r3 = kGouraudRed[3];
        }
    }
    if constexpr (requires { p.tpage; }) {
        p.u0 = kU[0], p.v0 = kV[0], p.u1 = kU[1], p.v1 = kV[1], p.u2 = kU[2], p.v2 = kV[2];
        if constexpr (requires { p.u3; }) {
            p.u3 = kU[3], p.v3 = kV[3];
        }
        p.clut = kClut;
        p.tpage = page;
    }
    return p;
}

template <typename P>
constexpr bool kQuad = requires(P p) { p.x3; };
template <typename P>
constexpr bool kGouraud = requires(P p) { p.r1; };
template <typename P>
constexpr bool kTextured = requires(P p) { p.tpage; };

// Positions, colours, texture fields and the split of one polygon, against the record it was built from.
template <typename P>
void expectPolygon(std::uint8_t code) {
    SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int{code});
    GR_ResetBatch();
    // Set anew on each call, since a textured polygon parsed earlier has replaced the page.
    GR_DrawEnv().texturePage = 0x20; // semi-transparency mode 1
    P packet = polygonPacket<P>(code);
    ParserTest::parseList(packet);
    // A quadrilateral splits into packet vertices 0, 1, 2 and 1, 2, 3.
    const std::vector<std::size_t> order =
        kQuad<P> ? std::vector<std::size_t>{0, 1, 2, 1, 2, 3} : std::vector<std::size_t>{0, 1, 2};
    ASSERT_EQ(ParserTest::vertices().size(), order.size());
    // Bit 0 of the code marks a raw primitive. It turns flat colours grey, even without a texture
    // as in 0x21, while Gouraud layouts keep their packet colours, as 0x31 and 0x35 show.
    const bool raw = (code & 1) != 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        const GR_Vertex& v = ParserTest::vertices()[k];
        EXPECT_FLOAT_EQ(v.x, ParserTest::nx(kCorners[i].x));
        EXPECT_FLOAT_EQ(v.y, ParserTest::ny(kCorners[i].y));
        // Gouraud colours come from the packet (only corner 0 has green and blue), flat ones turn grey when raw.
        const std::array<std::uint8_t, 4> colour =
            kGouraud<P> ? std::array<std::uint8_t, 4>{kGouraudRed[i], std::uint8_t(i == 0 ? 100 : 0),
                                                      std::uint8_t(i == 0 ? 50 : 0), 255}
            : raw       ? std::array<std::uint8_t, 4>{128, 128, 128, 255}
                        : std::array<std::uint8_t, 4>{200, 100, 50, 255};
        EXPECT_EQ(v.colour, colour);
        EXPECT_EQ(v.z, 0.0f);
        if constexpr (kTextured<P>) {
            EXPECT_EQ(v.u, kU[i]);
            EXPECT_EQ(v.v, kV[i]);
            EXPECT_EQ(v.page, kPage);
            EXPECT_EQ(v.clut, kClut);
            // Textured colours are doubled, which makes 128 the neutral value: 128 x 2 = 256,
            // about full scale.
            EXPECT_EQ(v.colourMultiplier, 2);
            EXPECT_EQ(v.preciseU, kU[i]);
            // An axis-aligned quadrilateral is sprite-like: its far bounds are one texel in.
            EXPECT_EQ(v.maxU, kQuad<P> ? 47 : 48);
            EXPECT_EQ(v.minV, 8);
        } else {
            EXPECT_EQ(v.colourMultiplier, 1);
            // Without a texture the shading decides: Gouraud vertices ask for dithering and flat
            // ones do not.
            EXPECT_EQ(v.dither, kGouraud<P> ? 1 : 0);
            EXPECT_EQ(v.u, 0);
        }
    }
    ASSERT_EQ(GR_Batch().splitCount, 1);
    EXPECT_EQ(ParserTest::split(1).filterRequest, kTextured<P> ? kGR_FilterFlat : kGR_FilterNone);
    // The textured page selects semi-transparency mode 0, the environment's page mode 1.
    EXPECT_EQ(ParserTest::split(1).blendMode, (code & 2) == 0 ? 0 : kTextured<P> ? 1 : 2);
    // A textured polygon leaves its page in the environment for later primitives; an untextured
    // one leaves 0x20 untouched.
    EXPECT_EQ(GR_DrawEnv().texturePage, kTextured<P> ? kPage : 0x20);
}

TEST_F(ParserPolygonTest, EveryPolygonClassGivesItsTrianglesColoursAndTextureFields) {
    // The low two bits are flags on a class code, so 0x20, 0x21 and 0x22 share one layout. A code
    // must be paired with its own record type, because the type's size sets the packet length.
    for (const std::uint8_t code : {0x20, 0x21, 0x22}) {
        expectPolygon<FlatTrianglePacket>(code);
    }
    for (const std::uint8_t code : {0x28, 0x2B}) {
        expectPolygon<FlatQuadPacket>(code);
    }
    for (const std::uint8_t code : {0x24, 0x25, 0x26}) {
        expectPolygon<FlatTexturedTrianglePacket>(code);
    }
    for (const std::uint8_t code : {0x2C, 0x2D}) {
        expectPolygon<FlatTexturedQuadPacket>(code);
    }
    for (const std::uint8_t code : {0x30, 0x31}) {
        expectPolygon<GouraudTrianglePacket>(code);
    }
    for (const std::uint8_t code : {0x34, 0x35}) {
        expectPolygon<GouraudTexturedTrianglePacket>(code);
    }
    for (const std::uint8_t code : {0x3C, 0x3F}) {
        expectPolygon<GouraudTexturedQuadPacket>(code);
    }
}

TEST_F(ParserPolygonTest, AGouraudQuadrilateralKeepsEachCornersColour) {
    // Written as raw words: red sits in the low byte, so 0x0B, 0x16, 0x21 and 0x2C are the 11, 22,
    // 33 and 44 of kGouraudRed.
    RawPacket packet = rawPacket({0x3800000B, halfXY(40, 20), 0x16, halfXY(72, 20), 0x21, halfXY(40, 52), 0x2C,
                                  halfXY(72, 52)});
    ParsePrimitivesLinkedList(&packet.tag, false);
    ASSERT_EQ(vertices().size(), 6u);
    const std::array<std::size_t, 6> order = {0, 1, 2, 1, 2, 3};
    for (std::size_t k = 0; k < order.size(); ++k) {
        EXPECT_EQ(vertices()[k].colour[0], kGouraudRed[order[k]]);
        EXPECT_FLOAT_EQ(vertices()[k].x, nx(kCorners[order[k]].x));
        EXPECT_EQ(vertices()[k].dither, 1);
    }
}

// Under bilinear filtering a sprite-like quadrilateral samples texel centres: its coordinates shift by half a
// texel. A quadrilateral that is not axis-aligned, and any triangle, keeps its bounds and coordinates.
TEST_F(ParserPolygonTest, OnlyASpriteLikeQuadrilateralShiftsUnderBilinearFiltering) {
    Hal_RenderSettings.bilinearFiltering = true;
    struct Case {
        const char* name;
        float lastX;
        bool spriteLike;
    };
    // Moving the last corner from x 72 to 80 is enough to lose the sprite-like treatment, even
    // though the texture coordinates stay the same.
    for (const Case& c : {Case{"axis-aligned", 72, true}, Case{"sheared", 80, false}}) {
        SCOPED_TRACE(c.name);
        GR_ResetBatch();
        FlatTexturedQuadPacket packet = polygonPacket<FlatTexturedQuadPacket>(0x2C);
        setPosition(packet.x3, packet.y3, {c.lastX, 52});
        ParsePrimitivesLinkedList(&packet.tag, false);
        for (const GR_Vertex& v : vertices()) {
            EXPECT_EQ(v.shiftX, c.spriteLike ? -1 : 0);
            EXPECT_EQ(v.shiftY, c.spriteLike ? -1 : 0);
            // Sprite-like far bounds come in by one texel, 48 to 47 and 40 to 39.
            EXPECT_EQ(v.maxU, c.spriteLike ? 47 : 48);
            EXPECT_EQ(v.maxV, c.spriteLike ? 39 : 40);
        }
    }
    GR_ResetBatch();
    FlatTexturedTrianglePacket triangle = polygonPacket<FlatTexturedTrianglePacket>(0x24);
    ParsePrimitivesLinkedList(&triangle.tag, false);
    EXPECT_EQ(vertices()[0].shiftX, 0);
}

TEST_F(ParserPolygonTest, DitherComesFromThePageOrTheEnvironment) {
    struct Case {
        std::uint16_t page;
        std::uint8_t envDither;
        std::uint8_t dither;
    };
    // Either source is enough: bit 0x200 of the page or the environment's own flag. The flag is
    // written in each row so that no row inherits the previous one's.
    for (const Case& c : {Case{0x0005, 0, 0}, Case{0x0205, 0, 1}, Case{0x0005, 1, 1}}) {
        GR_ResetBatch();
        GR_DrawEnv().dither = c.envDither;
        FlatTexturedTrianglePacket packet = polygonPacket<FlatTexturedTrianglePacket>(0x24, c.page);
        ParsePrimitivesLinkedList(&packet.tag, false);
        EXPECT_EQ(vertices()[0].dither, c.dither);
    }
}

// A flat textured triangle at (-1, -1) only selects the page that later sprites use.
TEST_F(ParserPolygonTest, ATexturedTriangleAtMinusOneOnlySetsThePage) {
    FlatTexturedTrianglePacket packet = polygonPacket<FlatTexturedTrianglePacket>(0x24, 0x0087);
    for (auto* xy : {&packet.x0, &packet.y0, &packet.x1, &packet.y1, &packet.x2, &packet.y2}) {
        *xy = Hal_FloatToHalf(-1.0f);
    }
    // The sprite is given a clut but no page, so it draws with the page that the environment holds
    // by then.
    Sprite8Packet sprite = sprite8({128, 128, 128}, {0, 0}, 0, 0, kClut);
    setNextTag(packet.tag, &sprite.tag);
    ParsePrimitivesLinkedList(&packet.tag, false);
    // All six vertices belong to the sprite; the triangle adds none.
    ASSERT_EQ(vertices().size(), 6u);
    EXPECT_EQ(vertices()[0].page, 0x0087);
    EXPECT_EQ(GR_Batch().splitCount, 1);
    EXPECT_EQ(split(1).textureFormat, static_cast<int>(GR_TextureFormat::Clut8));
}

TEST_F(ParserPolygonTest, AnUntexturedQuadrilateralOverTheWholeTargetIsExemptFromThePresentationScale) {
    struct Case {
        ScreenPoint topLeft;
        ScreenPoint bottomRight;
        std::int8_t flag;
    };
    // The target is 320 x 240. Overshooting it still counts, but missing a single column does not:
    // a left edge at 1 or a right edge at 319 clears the flag.
    for (const Case& c : {Case{{0, 0}, {320, 240}, 1}, Case{{-8, -8}, {330, 250}, 1}, Case{{1, 0}, {320, 240}, 0},
                          Case{{0, 0}, {319, 240}, 0}}) {
        GR_ResetBatch();
        FlatQuadPacket packet = flatQuad({1, 2, 3}, c.topLeft, c.bottomRight);
        ParsePrimitivesLinkedList(&packet.tag, false);
        ASSERT_EQ(vertices().size(), 6u);
        for (const GR_Vertex& v : vertices()) {
            EXPECT_EQ(v.presentation, c.flag);
        }
    }
}

// Replacement texture 77 stands for the page region from (16, 8), 64 x 32 texels.
class RegionHook : public GR_TextureReplacementHook {
public:
    void vramWritten(const GR_TexturePageRange&) override {}
    void aliasPageWritten(int) override {}
    bool lookup(std::uint16_t page, std::uint16_t clut, int uMin, int vMin, int uMax, int vMax,
                GR_TextureReplacementMatch& match) override {
        // Each request is recorded and answered with a match, so a polygon that stays unreplaced
        // in the test cannot have asked.
        asked.push_back({page, clut, uMin, vMin, uMax, vMax});
        match = {77, 16, 8, 64, 32};
        return true;
    }
    std::vector<std::array<int, 6>> asked;
};

TEST_F(ParserPolygonTest, AnEightBitPolygonDrawsWithItsReplacementForThatPrimitiveOnly) {
    RegionHook hook;
    GR_SetTextureReplacementHook(&hook);
    FlatTexturedQuadPacket packet = polygonPacket<FlatTexturedQuadPacket>(0x2C, 0x0085);
    packet.u0 = 4; // below the region: clamps at 0
    ParsePrimitivesLinkedList(&packet.tag, false);
    ASSERT_EQ(hook.asked.size(), 1u);
    // The request carries the outermost texture coordinates as sent, u 4 to 48 and v 8 to 40,
    // before the far bounds come in by one texel.
    EXPECT_EQ(hook.asked[0], (std::array<int, 6>{0x85, kClut, 4, 8, 48, 40}));
    EXPECT_EQ(split(1).texture, 77u);
    EXPECT_EQ(split(1).textureFormat, static_cast<int>(GR_TextureFormat::Rgba));
    // The split's texture window takes the region's size, 64 x 32.
    EXPECT_EQ(split(1).drawEnv.textureWindowMaskX, 64);
    EXPECT_EQ(split(1).drawEnv.textureWindowMaskY, 32);
    // The override lasts for one primitive; left set, it would also apply to the next one.
    EXPECT_EQ(GR_DrawEnv().overrideTexture, 0u);
    ASSERT_EQ(vertices().size(), 6u);
    // Coordinates become relative to the region's origin: 4 - 16 = -12 is held at 0, and 48 - 16 =
    // 32.
    EXPECT_EQ(vertices()[0].u, 0);
    EXPECT_EQ(vertices()[1].u, 48 - 16);
    EXPECT_EQ(vertices()[1].v, 8 - 8);
    EXPECT_EQ(vertices()[2].v, 40 - 8);
    EXPECT_FLOAT_EQ(vertices()[1].preciseU, 48 - 16);
    EXPECT_EQ(vertices()[0].minU, 0);
    // The bounds lose their last texel and are then shifted as well: 47 - 16 = 31 in u and 39 - 8
    // = 31 in v.
    EXPECT_EQ(vertices()[0].maxU, 47 - 16);
    EXPECT_EQ(vertices()[0].maxV, 39 - 8);

    // 4-bit pages and primitives under a native texture are not replaced.
    GR_ResetBatch();
    FlatTexturedTrianglePacket fourBit = polygonPacket<FlatTexturedTrianglePacket>(0x24, 0x0005);
    ParsePrimitivesLinkedList(&fourBit.tag, false);
    GR_DrawEnv().overrideTexture = 5;
    FlatTexturedTrianglePacket overridden = polygonPacket<FlatTexturedTrianglePacket>(0x24, 0x0085);
    ParsePrimitivesLinkedList(&overridden.tag, false);
    // Still the one request from the quadrilateral: neither triangle asked.
    EXPECT_EQ(hook.asked.size(), 1u);
    EXPECT_EQ(split(GR_Batch().splitCount).texture, 5u);
    // Vertex 3 is the first of the second triangle, and its u stays 16 because no region shift was
    // applied.
    EXPECT_EQ(vertices()[3].u, kU[0]);
}

} // namespace
} // namespace cx::test
