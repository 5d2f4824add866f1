// Restoring the title screen on the GL test display: the title images back in VRAM and on the GPU's copy of
// it without a frame in between, and the debug font's stream opened afresh.
#include "app/menus/debug_text_font.h"
#include "app/title/title_screen.h"
#include "core/error.h"
#include "platform/hal/frame/submit/hal_debug_text.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/gl/vram/vram_texels.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/hal/render/vram/gr_vram_textures.h"
#include "support/expect_error.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace cx::platform {
namespace {

// The words count up from first, so a value tells which block and which word it came from. The
// three blocks of the restore test span 0x1100 to 0x11EF, 0x2000 to 0x20FF and 0x3300 to 0x340D,
// so no word of one can pass for a word of another.
game::TimBlock block(std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height,
                     std::uint16_t first) {
    game::TimBlock result{x, y, width, height, {}};
    result.words.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < result.words.size(); ++i) {
        result.words[i] = static_cast<std::uint16_t>(first + i);
    }
    return result;
}

TitleSprite sprite(game::TimBlock pixels, std::optional<game::TimBlock> clut) {
    TitleSprite result;
    result.fileName = "NEW.TIM";
    result.image.pixelMode = 1;
    result.image.clut = std::move(clut);
    result.image.pixels = std::move(pixels);
    return result;
}

class TitleScreenRestore : public test::HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise());
    }
};

TEST_F(TitleScreenRestore, PutsEveryImageBackIntoVramAndOntoTheGpuAndOpensTheFontStream) {
    const std::vector<TitleSprite> sprites = {
        sprite(block(640, 0, 20, 12, 0x1100), block(0, 480, 256, 1, 0x2000)),
        sprite(block(704, 256, 9, 30, 0x3300), std::nullopt),
    };
    // Something else used the title's VRAM, and the GPU already sampled that.
    GR_ResetVRAMImages();
    Hal_FlushPrimitives();
    // With the streams closed here, the single stream counted at the end has to be the one the
    // restore opened.
    Hal_DebugTextCloseAll();

    restoreTitleScreen(sprites);

    // Read back once, before any frame is begun, so the comparison shows what the restore alone
    // put on the GPU.
    const std::vector<std::uint16_t> gpu = test::vramTexelsOf(GR_SampledVRAMTexture());
    const auto expectBlock = [&](const game::TimBlock& b, const char* what) {
        for (int row = 0; row < b.height; ++row) {
            for (int column = 0; column < b.width; ++column) {
                // Both copies are indexed as rows of kGR_VRAMWidth texels. Word 10 of the second
                // image, 9 words wide, is row 1, column 1, and belongs at (705, 257) with the
                // value 0x330A.
                const std::size_t at = static_cast<std::size_t>(b.y + row) * kGR_VRAMWidth + b.x + column;
                const std::uint16_t expected = b.words[static_cast<std::size_t>(row * b.width + column)];
                // A failed assertion leaves only this lambda, so the remaining blocks are still
                // compared.
                ASSERT_EQ(GR_VRAM().image.texels[at], expected) << what << " " << column << "," << row;
                ASSERT_EQ(gpu[at], expected) << what << " on the GPU " << column << "," << row;
            }
        }
    };
    expectBlock(sprites[0].image.pixels, "pixels of the first image");
    expectBlock(*sprites[0].image.clut, "palette of the first image");
    expectBlock(sprites[1].image.pixels, "pixels of the second image");
    // A copy, moved to the font's place in VRAM, because expectBlock looks where the block's own x
    // and y point.
    game::TimBlock font = debugFontImage().pixels;
    font.x = kDebugFontVramX;
    font.y = kDebugFontVramY;
    expectBlock(font, "the debug font");

    EXPECT_EQ(Hal_DebugText().count, 1);
    EXPECT_EQ(Hal_DebugText().fontPage, kDebugFontPage);
    EXPECT_FALSE(Hal_FrameLayer().frameBegun) << "no frame was needed to make the images visible";
}

TEST_F(TitleScreenRestore, AnImageOutsideTheDesktopRangeIsRefused) {
    game::TimBlock far = block(0, 0, 1, 1, 0);
    // 0x8000 is 32768, one past the largest signed 16-bit value. The image ahead of it is in
    // range, so the refusal has to come from the second one.
    far.x = 0x8000;
    const std::vector<TitleSprite> sprites = {sprite(block(640, 0, 4, 4, 1), std::nullopt),
                                              sprite(far, std::nullopt)};
    EXPECT_TRUE(test::throwsError([&] { restoreTitleScreen(sprites); }, core::ErrorKind::Unsupported,
                                  "TIM VRAM coordinate exceeds Desktop range"));
}

} // namespace
} // namespace cx::platform
