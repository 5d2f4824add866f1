// The HUD's page words, texel sizes and picture packets, and the HUD pass's GL state, on a real GL context.

#include "formats/tim_image.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "render/hud/draw/hud_draw_state.h"
#include "render/hud/draw/hud_image_drawing.h"
#include "support/render/recording_primitive_sink.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

namespace cx::platform {
namespace {

using test::RecordedPoint;

// The width counts 16-bit VRAM words, not texels, so 8 words in mode 1 are 16 texels. The pixel
// words are all zero and no CLUT is set, because the tests look at places and sizes and not at
// colours.
game::TimImage imageOf(std::uint8_t mode, std::uint16_t x, std::uint16_t y, std::uint16_t width,
                       std::uint16_t height) {
    game::TimImage image;
    image.pixelMode = mode;
    image.pixels = {x, y, width, height, std::vector<std::uint16_t>(std::size_t(width) * height)};
    return image;
}

TEST(HudTexturePageWord, PacksPageColumnRowsBlendAndDepthIntoTheirBits) {
    struct Case {
        int x;
        int y;
        std::uint8_t mode;
        std::uint8_t semi;
        std::uint16_t word;
    };
    // The page column is x / 64 cut down, so 1000 gives 15 (0xF). Blend mode 1 adds 1 << 5 = 0x20
    // and 24-bit adds 3 << 7 = 0x180, which makes 0x01AF.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0x0000},
        {64, 0, 1, 0, 0x0081},    // page 1, 8-bit
        {127, 255, 1, 0, 0x0081}, // still page 1, row 0
        {192, 256, 2, 3, 0x0173}, // page 3, lower row (bit 4), mode 3 (bits 5-6), 15-bit (bits 7-8)
        {1000, 0, 3, 1, 0x01AF},  // page 15, mode 1, 24-bit
        {0, 768, 0, 0, 0x0810},   // bit 8 of y in bit 4, bit 9 in bit 11
        {-64, 0, 0, 0, 0x000F},   // positions wrap into VRAM
        {0, 0, 1, 7, 0x00E0},     // only the blend mode's two bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hudTexturePageWord(c.x, c.y, c.mode, c.semi), c.word) << c.x << "," << c.y;
    }
}

TEST(HudTexelWidth, FollowsThePixelModeAndSaturatesTheIndexedModes) {
    struct Case {
        std::uint8_t mode;
        std::uint16_t words;
        std::uint16_t texels;
    };
    // A word holds four texels in mode 0, two in mode 1, one in mode 2 and two thirds of one in
    // mode 3, cut down: 4 words give 8 / 3 = 2. The product must stop at 0xFFFF, since 0x4000 * 4
    // would come out as 0 in 16 bits.
    const std::vector<Case> cases = {
        {0, 10, 40},    {0, 0x3FFF, 0xFFFC}, {0, 0x4000, 0xFFFF}, {1, 10, 20}, {1, 0x7FFF, 0xFFFE},
        {1, 0x8000, 0xFFFF}, {2, 7, 7},      {3, 3, 2},           {3, 4, 2},   {3, 6, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hudTexelWidth(imageOf(c.mode, 768, 0, c.words, 1)), c.texels) << int(c.mode) << " " << c.words;
    }
    // Texels inside the page: the column's units in texels, kept to a byte; the row within its page.
    EXPECT_EQ(hudPageTexel(70, 300, 1).u, 12);
    EXPECT_EQ(hudPageTexel(70, 300, 1).v, 44);
    // Column 70 is unit 6 of its 64-unit page: 6 * 4 = 24 texels in 4-bit, against 6 * 2 = 12 in
    // 8-bit above.
    EXPECT_EQ(hudPageTexel(70, 0, 0).u, 24);
    EXPECT_EQ(hudPageTexel(63, 0, 0).u, 252);
    // In mode 3 the column is not scaled up: unit 1 of the page stays 1.
    EXPECT_EQ(hudPageTexel(65, 0, 3).u, 1);
}

class HudImageDrawing : public test::HalGlTest {
protected:
    // The frame must be open before a test body draws, and TearDown closes it again.
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise(96, 60));
        ASSERT_TRUE(Hal_BeginFrame());
    }
    // What a test left queued is drawn while its frame is still open; only then may the frame end
    // and the base fixture go.
    void TearDown() override {
        Hal_FlushPrimitives();
        Hal_EndFrame();
        HalGlTest::TearDown();
    }
    // A quad's (u, v) of vertex k.
    static std::pair<int, int> uvOf(const test::RecordedPacket& quad, int k) {
        // Word 0 holds the code and colour; after it each vertex takes a position word and a
        // texture word, so vertex k has its texture word at 2 + 2k. Its low byte is u and the next
        // one v; the upper half carries the palette for vertex 0 and the page word for vertex 1.
        const std::uint32_t word = quad.words[std::size_t(2 + 2 * k)];
        return {int(word & 0xFF), int((word >> 8) & 0xFF)};
    }

    test::RecordingPrimitiveSink sink_;
};

TEST_F(HudImageDrawing, AnImageIsBlittedAtItsSizeFromItsPageWithTheHudPalette) {
    const game::TimImage image = imageOf(1, 800, 16, 8, 10); // source (32, 16): u 64
    blitHudImage(image, 32, 16, 100, 50, {.intensity = 200, .semiTransparent = true, .blendMode = 2});
    ASSERT_EQ(sink_.packets().size(), 2u);
    // The page packet is 0xE1000400 with the page word in its low bits: 8-bit is 1 << 7 = 0x80 and
    // blend mode 2 is 2 << 5 = 0x40, together 0xC0.
    EXPECT_EQ(sink_.packets()[0].words[0], 0xE10004C0u); // page 0, 8-bit, mode 2
    const test::RecordedPacket& quad = sink_.packets()[1];
    // 0x2C is a textured quad; bit 1 makes it semi-transparent (0x2E) and bit 0 raw, without the
    // colour's tint (0x2D).
    EXPECT_EQ(quad.code(), 0x2E);
    EXPECT_EQ(quad.colour(), (test::RecordedColour{200, 200, 200}));
    EXPECT_EQ(quad.vertex(0), (RecordedPoint{100, 50}));
    // Eight words are 16 texels in 8-bit, so the right edge is 100 + 16.
    EXPECT_EQ(quad.vertex(1), (RecordedPoint{116, 50}));
    EXPECT_EQ(quad.vertex(2), (RecordedPoint{100, 60}));
    EXPECT_EQ(quad.vertex(3), (RecordedPoint{116, 60}));
    EXPECT_EQ(uvOf(quad, 0), (std::pair{64, 16}));
    EXPECT_EQ(uvOf(quad, 3), (std::pair{80, 26}));
    // A palette word is the row << 6 with x / 16 below it: 0x3F80 is row 254, column 0.
    EXPECT_EQ(quad.words[2] >> 16, 0x3F80u) << "the HUD palette";
    EXPECT_EQ(quad.words[4] >> 16, 0x00C0u) << "the page word";

    sink_.clear();
    blitHudImage(image, 32, 16, 0, 0, {.raw = true});
    EXPECT_EQ(sink_.packets()[0].words[0], 0xE1000480u) << "opaque: no blend mode in the page";
    EXPECT_EQ(sink_.packets()[1].code(), 0x2D);

    // Stretched: raw, neutral, the whole image from its own place.
    sink_.clear();
    // No source is passed here: it follows from the image's own place, 800 - 768 = 32, which is u
    // 64 again. The size stretches the positions only, while the texture corners still span the
    // image's 16 x 10 texels.
    blitHudImageAt(image, 10.5f, 20.0f, 40.0f, 30.0f);
    ASSERT_EQ(sink_.packets().size(), 2u);
    const test::RecordedPacket& stretched = sink_.packets()[1];
    EXPECT_EQ(stretched.code(), 0x2D);
    EXPECT_EQ(stretched.colour(), (test::RecordedColour{128, 128, 128}));
    EXPECT_EQ(stretched.vertex(0), (RecordedPoint{10.5f, 20}));
    EXPECT_EQ(stretched.vertex(3), (RecordedPoint{50.5f, 50}));
    EXPECT_EQ(uvOf(stretched, 0), (std::pair{64, 16}));
    EXPECT_EQ(uvOf(stretched, 3), (std::pair{80, 26}));
}

TEST_F(HudImageDrawing, AGlyphIsCutAtItsPagesRightEdgeInsteadOfWrapping) {
    const game::TimImage font = imageOf(1, 832, 0, 64, 64);
    drawHudGlyph(font, 10.0f, 20.0f, 8, 16, 5, 8, 2.0f, {1, 2, 3});
    ASSERT_EQ(sink_.packets().size(), 2u);
    // Column 832 less 768 is 64, the start of page 1; with 8-bit's 0x80 the page word is 0x81.
    EXPECT_EQ(sink_.packets()[0].words[0], 0xE1000481u);
    const test::RecordedPacket& quad = sink_.packets()[1];
    EXPECT_EQ(quad.code(), 0x2C);
    EXPECT_EQ(quad.colour(), (test::RecordedColour{1, 2, 3}));
    EXPECT_EQ(quad.vertex(3), (RecordedPoint{20, 36})) << "scaled by 2";
    EXPECT_EQ(uvOf(quad, 3), (std::pair{13, 24}));

    sink_.clear();
    // The cell runs from u 250 to 259, but u is a byte. The cut must shorten the quad as well as
    // the texture span, so 255 - 250 = 5 texels are drawn 5 units wide and the glyph is not
    // stretched.
    drawHudGlyph(font, 0.0f, 0.0f, 250, 0, 9, 8, 1.0f, {1, 2, 3});
    const test::RecordedPacket& cut = sink_.packets()[1];
    EXPECT_EQ(uvOf(cut, 1).first, 255) << "not 259 kept to a byte, which is 3";
    EXPECT_EQ(cut.vertex(1), (RecordedPoint{5, 0}));
}

TEST_F(HudImageDrawing, AHudPassDrawsWithoutBlendingOrNativeDepthAndLeavesDepthOnEvenWhenItThrows) {
    // The state is set against what a HUD pass needs and a rectangle is left queued, so that
    // entering the scope has something to change and something to draw.
    GR_SetBlendMode(2);
    GR_EnableDepthTest(true);
    fillHudRect(0, 0, 8, 8, {1, 1, 1});
    {
        const HudDrawScope scope;
        EXPECT_EQ(GR_Batch().vertexCount, 0) << "what came before is drawn first";
        EXPECT_EQ(GR_State().blendMode, 0);
        EXPECT_EQ(GR_State().nativeDepth, 0);
        EXPECT_EQ(GR_State().depthTest, 0) << "no prepass: no depth test";
        fillHudRect(0, 0, 8, 8, {1, 1, 1});
    }
    // Leaving the scope draws its own rectangle too, before native depth is turned on again.
    EXPECT_EQ(GR_Batch().vertexCount, 0);
    EXPECT_EQ(GR_State().nativeDepth, 1);
    try {
        const HudDrawScope scope;
        EXPECT_EQ(GR_State().nativeDepth, 0);
        // Unwinding destroys the scope before the handler is entered, so the check after it sees
        // the state that the destructor left.
        throw std::runtime_error("a drawing failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(GR_State().nativeDepth, 1) << "left on the error's way out";
}

} // namespace
} // namespace cx::platform
