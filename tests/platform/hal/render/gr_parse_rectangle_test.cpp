/*
 * Runs rectangle commands through the parser and checks the vertices and the split they leave in
 * the batch. Packets are built word by word or with the fixture's helpers, handed to parseList and
 * read back through vertices() and split(1). The result also depends on shared state, the texture
 * page in GR_DrawEnv() and the filter setting in Hal_RenderSettings, so that is set before the
 * parse. Loops over several packets reset the batch first, so that the checks see one packet's
 * output.
 */
#include "parser_fixture.h"

#include <vector>

namespace cx::test {
namespace {

using ParserRectangleTest = ParserTest;

// The top byte is left empty for the command code. Red is the low byte, so the vertex colour is
// expected as 0x30, 0x20, 0x10.
constexpr std::uint32_t kColour = 0x00102030;
constexpr std::uint16_t kRectangleClut = 0x7802;

// Corners (x, y), (x, y + h), (x + w, y + h), (x + w, y), emitted as 0, 1, 3 and 1, 3, 2.
TEST_F(ParserRectangleTest, EveryRectangleKindHasItsSizeColourAndTexture) {
    struct Case {
        std::uint8_t code;
        float width;
        float height;
        bool sprite;
        bool neutral;
    };
    // Bit 0 of the code gives neutral grey only in the rows 0x61, 0x65 and 0x75; 0x69, 0x71 and
    // 0x7B have it set too but keep the packet's colour.
    const Case cases[] = {
        {0x60, 20, 10, false, false}, {0x61, 20, 10, false, true},  {0x62, 20, 10, false, false},
        {0x68, 1, 1, false, false},   {0x69, 1, 1, false, false},   {0x70, 8, 8, false, false},
        {0x71, 8, 8, false, false},   {0x78, 16, 16, false, false}, {0x7B, 16, 16, false, false},
        {0x64, 20, 10, true, false},  {0x65, 20, 10, true, true},   {0x74, 8, 8, true, false},
        {0x75, 8, 8, true, true},     {0x7C, 16, 16, true, false},  {0x7E, 16, 16, true, false},
    };
    GR_DrawEnv().texturePage = 0x0047; // semi-transparency mode 2
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int{c.code});
        GR_ResetBatch();
        const std::uint32_t first = std::uint32_t{c.code} << 24 | kColour;
        const std::uint32_t texture = std::uint32_t{kRectangleClut} << 16 | 50u << 8 | 100u;
        // Only these two groups carry a size word. The others take their size from the code, so
        // their packets are shorter: two words for 0x68 against four for 0x64.
        const bool sized = (c.code & 0xFC) == 0x60 || (c.code & 0xFC) == 0x64;
        std::vector<std::uint32_t> words = {first, halfXY(16, 8)};
        if (c.sprite) {
            words.push_back(texture);
        }
        if (sized) {
            words.push_back(halfXY(c.width, c.height));
        }
        RawPacket packet{};
        std::copy(words.begin(), words.end(), packet.words.begin());
        packet.tag = packetTag(static_cast<std::uint8_t>(words.size()));
        parseList(packet);

        ASSERT_EQ(vertices().size(), 6u);
        const std::array<std::array<float, 2>, 4> corner = {
            {{0, 0}, {0, c.height}, {c.width, c.height}, {c.width, 0}}};
        const std::array<std::size_t, 6> order = {0, 1, 3, 1, 3, 2};
        for (std::size_t k = 0; k < 6; ++k) {
            const GR_Vertex& v = vertices()[k];
            const auto& offset = corner[order[k]];
            EXPECT_FLOAT_EQ(v.x, nx(16 + offset[0]));
            EXPECT_FLOAT_EQ(v.y, ny(8 + offset[1]));
            EXPECT_EQ(v.colour, c.neutral ? (std::array<std::uint8_t, 4>{128, 128, 128, 255})
                                          : (std::array<std::uint8_t, 4>{0x30, 0x20, 0x10, 255}));
            if (c.sprite) {
                // On a sprite 20 wide the far corners have u = 120, while maxU is 119.
                EXPECT_EQ(v.u, 100 + offset[0]);
                EXPECT_EQ(v.v, 50 + offset[1]);
                EXPECT_EQ(v.page, 0x0047);
                EXPECT_EQ(v.clut, kRectangleClut);
                EXPECT_EQ(v.colourMultiplier, 2);
                EXPECT_EQ(v.maxU, 100 + c.width - 1); // the far edge is exclusive
            } else {
                EXPECT_EQ(v.colourMultiplier, 1);
                EXPECT_EQ(v.u, 0);
            }
            EXPECT_EQ(v.dither, 0);
        }
        EXPECT_EQ(split(1).filterRequest, c.sprite ? kGR_FilterFlat : kGR_FilterNone);
        // Bit 1 of the code asks for blending. The expected value is the page's mode plus one, 2 +
        // 1 = 3, as 0 stands for no blending.
        EXPECT_EQ(split(1).blendMode, (c.code & 2) != 0 ? 3 : 0);
    }
}

// The console would wrap past texel 255 to 0; the far edge stops at 255 instead.
TEST_F(ParserRectangleTest, ASpriteNearThePageEdgeStopsAtTexel255) {
    RawPacket packet = rawPacket({0x64808080, halfXY(0, 0), 250u | 250u << 8, halfXY(16, 16)});
    parseList(packet);
    ASSERT_EQ(vertices().size(), 6u);
    for (const GR_Vertex& v : vertices()) {
        // 250 + 16 = 266 would wrap to 10, below this bound.
        EXPECT_GE(v.u, 250);
        EXPECT_GE(v.v, 250);
        EXPECT_GE(v.minU, 250);
        EXPECT_EQ(v.maxU, 254);
    }
    // The last vertex is corner 2, the far one on both axes.
    EXPECT_EQ(vertices()[5].u, 255);
    EXPECT_EQ(vertices()[5].v, 255);
}

TEST_F(ParserRectangleTest, ATileOverTheWholeTargetIsExemptFromThePresentationScale) {
    // Both tiles are 240 high, so the width decides: 320 covers the target, 300 does not.
    for (const auto& [size, flag] : {std::pair{320.0f, std::int8_t{1}}, std::pair{300.0f, std::int8_t{0}}}) {
        GR_ResetBatch();
        SizedTilePacket tile = sizedTile({0, 0, 0}, {0, 0}, size, 240);
        parseList(tile);
        for (const GR_Vertex& v : vertices()) {
            EXPECT_EQ(v.presentation, flag);
        }
    }
}

TEST_F(ParserRectangleTest, UnderBilinearFilteringASpriteShiftsHalfATexel) {
    Hal_RenderSettings.bilinearFiltering = true;
    Sprite8Packet sprite = sprite8({128, 128, 128}, {0, 0}, 8, 8, kRectangleClut);
    parseList(sprite);
    for (const GR_Vertex& v : vertices()) {
        EXPECT_EQ(v.shiftX, -1);
        EXPECT_EQ(v.shiftY, -1);
        // The shift leaves the texel bounds alone: 8 + 8 - 1 = 15.
        EXPECT_EQ(v.maxU, 15);
    }
}

} // namespace
} // namespace cx::test
