// The title images: their upload into VRAM and the packets that draw them, read on the recording sink over a
// real OpenGL 3.3 core context; the refusals need no context.
#include "app/title/title_sprites.h"
#include "core/error.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "support/render/recording_primitive_sink.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace cx::platform {
namespace {

using test::RecordedColour;
using test::RecordedKind;
using test::RecordedPacket;
using test::RecordedPoint;

// Counting from 0x1000 keeps the words of these small blocks distinct and nonzero, so they stand
// out against VRAM that was reset to 0.
game::TimBlock block(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height) {
    game::TimBlock result{x, y, width, height, {}};
    result.words.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < result.words.size(); ++i) {
        result.words[i] = static_cast<std::uint16_t>(0x1000 + i);
    }
    return result;
}

// The palette sits at (48, 480) in every sprite, which the quad's CLUT word encodes as 480 * 64 +
// 48 / 16.
TitleSprite sprite(game::TimBlock pixels, std::int16_t x, std::int16_t y, std::uint8_t pixelMode = 1) {
    TitleSprite result;
    result.fileName = "NEW.TIM";
    result.image.pixelMode = pixelMode;
    result.image.clut = block(48, 480, 16, 1);
    result.image.pixels = std::move(pixels);
    result.x = x;
    result.y = y;
    return result;
}

// Checks the kind and the exact text. An exception of another type is not caught here and fails
// the test through GoogleTest.
void expectError(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const core::Error& error) {
        EXPECT_EQ(error.kind(), core::ErrorKind::Unsupported) << message;
        EXPECT_EQ(std::string(error.what()), message);
    }
}

TEST(TitleTimUpload, WritesTheBlockAtItsOwnPosition) {
    GR_ResetVRAMImages();
    const game::TimBlock pixels = block(700, 300, 5, 3);
    uploadTitleTim(pixels);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            EXPECT_EQ(GR_VRAM().image.at(700 + column, 300 + row), pixels.words[row * 5 + column])
                << column << "," << row;
        }
    }
    // One column past the right edge (700 + 5) and one row below the last (300 + 3): both still 0,
    // so the copy did not overrun the block.
    EXPECT_EQ(GR_VRAM().image.at(705, 300), 0);
    EXPECT_EQ(GR_VRAM().image.at(700, 303), 0);
}

TEST(TitleTimUpload, RefusesCoordinatesBeyondTheSignedRange) {
    const std::string message = "TIM VRAM coordinate exceeds Desktop range";
    // The size is changed after the block is built, which leaves a single word in it. The range
    // message is still expected, so the range has to be checked before the word count.
    game::TimBlock wide = block(0, 0, 1, 1);
    wide.width = 0x8000;
    game::TimBlock tall = block(0, 0, 1, 1);
    tall.height = 0xFFFF;
    for (const game::TimBlock& bad : {block(0x8000, 0, 1, 1), block(0, 0x8000, 1, 1), wide, tall}) {
        expectError([&] { uploadTitleTim(bad); }, message);
    }
    // 0x7FFF itself is still in range (the copy clips what lies outside VRAM).
    EXPECT_NO_THROW(uploadTitleTim(block(0x7FFF, 0x7FFF, 1, 1)));
}

TEST(TitleTimUpload, RefusesABlockShortOfWords) {
    game::TimBlock shortBlock = block(0, 0, 4, 4);
    // A 4 x 4 block needs 16 words; this is one short.
    shortBlock.words.resize(15);
    EXPECT_THROW(uploadTitleTim(shortBlock), core::Error);
}

TEST(TitleSpriteRefusals, ImagesTheMenuCannotDraw) {
    const std::string notIndexed = "Title menu sprites must use an 8-bit indexed TIM";
    const std::string crosses = "Title menu TIM crosses its texture-page boundary";
    struct Case {
        TitleSprite sprite;
        std::string message;
    };
    // The mode stays 8-bit and the size stays 4 x 4; the missing words alone must bring the same
    // message as a wrong mode.
    TitleSprite noPixels = sprite(block(0, 0, 4, 4), 0, 0);
    noPixels.image.pixels.words.clear();
    // A page is 64 words wide and 256 rows high, and a word holds two 8-bit texels. The block at x
    // 60 therefore starts at u 120 and ends at 260, past the 256 texels a page can address.
    const std::vector<Case> cases{
        {sprite(block(0, 0, 4, 4), 0, 0, 0), notIndexed}, // 4-bit
        {sprite(block(0, 0, 4, 4), 0, 0, 2), notIndexed}, // direct colour
        {noPixels, notIndexed},
        {sprite(block(60, 0, 70, 4), 0, 0), crosses},   // u 120 + 140 texels
        {sprite(block(64, 200, 4, 60), 0, 0), crosses}, // v 200 + 60 rows
        {sprite(block(64, 0, 129, 1), 0, 0), crosses},  // 258 texels from u 0
    };
    for (const Case& c : cases) {
        // No frame is begun and no context exists here, so the refusal has to come before anything
        // is submitted.
        expectError([&] { drawTitleMenuSprite(c.sprite, 128); }, c.message);
    }
}

class TitleSpriteGl : public test::HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise(384, 240));
        GR_ResetDrawEnv(384, 240);
        GR_ResetDisplayEnv(384, 240);
    }

    // The draw and display environments are global and would carry the 384 x 240 setup into later
    // tests.
    void TearDown() override {
        GR_DrawEnv() = {};
        GR_DisplayEnv() = {};
        HalGlTest::TearDown();
    }

    // The draw-mode word and the quad one sprite submits.
    std::pair<RecordedPacket, RecordedPacket> draw(const TitleSprite& titleSprite, std::uint8_t brightness) {
        sink_.clear();
        EXPECT_TRUE(Hal_BeginFrame());
        drawTitleMenuSprite(titleSprite, brightness);
        Hal_EndFrame();
        const std::vector<RecordedPacket>& packets = sink_.packets();
        EXPECT_EQ(packets.size(), 2u);
        // The expectation above records a failure but does not stop, so this keeps the two reads
        // below within the vector.
        if (packets.size() < 2) {
            return {};
        }
        EXPECT_EQ(packets[0].kind(), RecordedKind::DrawMode);
        EXPECT_EQ(packets[1].kind(), RecordedKind::TexturedQuad);
        return {packets[0], packets[1]};
    }

    test::RecordingPrimitiveSink sink_;
};

TEST_F(TitleSpriteGl, PageWordFollowsThePixelBlockPosition) {
    struct Case {
        std::uint16_t x, y;
        std::uint16_t page;
        std::uint8_t u, v;
    };
    // The page word takes x / 64 in its low four bits, 0x10 for bit 8 of y and 0x800 for bit 9.
    // For (400, 300) that is page 6 with 16 words left over, so u 32, and v 300 - 256 = 44.
    const std::vector<Case> cases{
        {320, 0, 0xA5, 0, 0},       // page 5, 8-bit, additive mode
        {400, 300, 0xB6, 32, 44},   // page 6 of the lower row
        {1000, 600, 0x8AF, 80, 88}, // page 15, bit 9 of y
    };
    for (const Case& c : cases) {
        const auto [mode, quad] = draw(sprite(block(c.x, c.y, 4, 2), 0, 0), 128);
        EXPECT_EQ(mode.words[0], 0xE1000600u | c.page) << c.x << "," << c.y;
        // The page travels in the upper half of the second corner's texture word; the first
        // corner's upper half holds the CLUT.
        EXPECT_EQ(quad.words[4] >> 16, c.page) << c.x << "," << c.y;
        EXPECT_EQ(quad.words[2] & 0xFFFF, c.u | (c.v << 8)) << c.x << "," << c.y;
    }
}

TEST_F(TitleSpriteGl, QuadIsTintedByBrightnessAndScaledToTheMovieDisplay) {
    // 4 words = 8 texels wide, 3 rows, at u 32, v 10.
    const auto [mode, quad] = draw(sprite(block(336, 10, 4, 3), 2, 157), 70);
    EXPECT_EQ(quad.code(), 0x2E);
    EXPECT_EQ(quad.colour(), (RecordedColour{70, 70, 70}));
    EXPECT_EQ(quad.words[2] >> 16, 480u * 64u | 3u); // CLUT at (48, 480)
    // x 2 -> 1.67 -> 2, width 8 -> 6.67 -> 7: rounded, not truncated.
    EXPECT_EQ(quad.vertex(0), (RecordedPoint{2, 157}));
    // Position and width are rounded separately: 2 + 7 = 9. Rounding the scaled right edge
    // instead, 10 * 320 / 384 = 8.33, would give 8. Heights are not scaled, so the 3 rows end at
    // 160.
    EXPECT_EQ(quad.vertex(1), (RecordedPoint{9, 157}));
    EXPECT_EQ(quad.vertex(2), (RecordedPoint{2, 160}));
    EXPECT_EQ(quad.vertex(3), (RecordedPoint{9, 160}));
    // Texture words lie at 2, 4, 6 and 8, one after each corner's position; the mask drops the
    // CLUT and page. The corners span the unscaled 8 texels, although the quad is 7 wide.
    const auto uv = [&](int vertex) { return quad.words[static_cast<std::size_t>(2 + 2 * vertex)] & 0xFFFF; };
    EXPECT_EQ(uv(0), 32u | (10u << 8));
    EXPECT_EQ(uv(1), 40u | (10u << 8));
    EXPECT_EQ(uv(2), 32u | (13u << 8));
    EXPECT_EQ(uv(3), 40u | (13u << 8));
}

TEST_F(TitleSpriteGl, TableSpritesAndNegativePositions) {
    struct Case {
        std::int16_t x, y;
        std::uint16_t widthWords;
        float left, right, top;
    };
    // Clamping moves the sprite without cutting it: the last case is 12 texels wide, scales to 10
    // and keeps all of it from x 0.
    const std::vector<Case> cases{
        {131, 157, 20, 109, 142, 157}, // LOAD: 109.17 and 33.33 wide
        {233, 157, 32, 194, 247, 157}, // VIDEO: 194.17 and 53.33 wide
        {-10, -4, 6, 0, 10, 0},        // clamped to the frame's corner
    };
    for (const Case& c : cases) {
        const auto [mode, quad] = draw(sprite(block(512, 0, c.widthWords, 5), c.x, c.y), 200);
        EXPECT_EQ(quad.vertex(0), (RecordedPoint{c.left, c.top})) << c.x;
        EXPECT_EQ(quad.vertex(3), (RecordedPoint{c.right, c.top + 5})) << c.x;
    }
}

TEST_F(TitleSpriteGl, WholePageWidthWrapsTheRightTextureCorner) {
    // 256 texels from u 0 fit the page exactly; the right corner is byte 0 as the hardware reads it.
    const auto [mode, quad] = draw(sprite(block(128, 0, 128, 1), 0, 0), 128);
    // The right corner would be u 256, which does not fit in a byte and reads as 0, the same as
    // the left one. One word more, 129, is refused as crossing the page.
    EXPECT_EQ(quad.words[2] & 0xFF, 0u);
    EXPECT_EQ(quad.words[4] & 0xFF, 0u);
    EXPECT_EQ(quad.vertex(1), (RecordedPoint{213, 0}));
}

} // namespace
} // namespace cx::platform
