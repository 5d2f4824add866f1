// The built-in debug font: its TIM read back by the real TIM reader, its glyph cells where the printer looks
// for them, and its upload and stream on the GL test display.
#include "app/menus/debug_text_font.h"
#include "menus_fixture.h"
#include "platform/hal/frame/submit/hal_debug_text.h"
#include "platform/hal/render/vram/gr_vram.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

constexpr int kTexelWidth = 128;

// The 4-bit palette index of texel (u, v) of the font.
int texel(int u, int v) {
    const game::TimBlock& pixels = debugFontImage().pixels;
    const std::uint16_t word = pixels.words[static_cast<std::size_t>(v * pixels.width + u / 4)];
    return word >> (4 * (u % 4)) & 0xF;
}

// The cell of a character as rows of '#' (ink), '.' (shadow) and ' ', as the printer finds it: 16 cells to a
// row from '!'.
std::vector<std::string> cell(char c) {
    const int index = c - '!';
    const int u0 = index % 16 * 8;
    const int v0 = index / 16 * 8;
    std::vector<std::string> rows;
    for (int v = 0; v < 8; ++v) {
        std::string row;
        for (int u = 0; u < 8; ++u) {
            static constexpr char kShown[] = {' ', '#', '.'};
            const int value = texel(u0 + u, v0 + v);
            row += value < 3 ? kShown[value] : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(DebugTextFont, IsAFourBitTimWithAPaletteOfTransparentInkAndShadow) {
    const std::span<const std::uint8_t> bytes = debugFontTimBytes();
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(bytes[4], 0x08) << "4-bit pixels with a palette";
    const game::TimImage& font = debugFontImage();
    EXPECT_EQ(font.pixelMode, 0);
    ASSERT_TRUE(font.clut.has_value());
    EXPECT_EQ(font.clut->width, 16);
    EXPECT_EQ(font.clut->height, 1);
    EXPECT_EQ(font.clut->words[0], 0x0000) << "transparent";
    EXPECT_EQ(font.clut->words[1], 0x7FFF) << "white ink";
    EXPECT_EQ(font.clut->words[2], 0x8000) << "opaque black shadow";
    // 95 cells of 8 x 8, 16 to a row: 128 x 48 texels, four to a VRAM word.
    EXPECT_EQ(font.pixels.width, kTexelWidth / 4);
    EXPECT_EQ(font.pixels.height, 48);
    EXPECT_EQ(debugFontClut(), (256 + 48) * 64 | 960 / 16);
}

TEST(DebugTextFont, GlyphCellsSitWhereThePrinterLooks) {
    const std::vector<std::string> a = {
        "  ###   ", " # ..#  ", " #.  #. ", " #####. ", " #...#. ", " #.  #. ", " #.  #. ", "  .   . ",
    };
    EXPECT_EQ(cell('A'), a);
    const std::vector<std::string> exclamation = {
        "   #    ", "   #.   ", "   #.   ", "   #.   ", "   #.   ", "    .   ", "   #    ", "    .   ",
    };
    EXPECT_EQ(cell('!'), exclamation);
    EXPECT_EQ(cell('a'), a) << "lower case repeats the capitals";
    // The last cell, 0x7F, is drawn; every cell has some ink.
    for (int c = '!'; c <= 0x7F; ++c) {
        const std::vector<std::string> rows = cell(static_cast<char>(c));
        bool ink = false;
        for (const std::string& row : rows) {
            ink = ink || row.find('#') != std::string::npos;
        }
        EXPECT_TRUE(ink) << c;
    }
}

class DebugTextFontGl : public test::MenusGlTest {};

TEST_F(DebugTextFontGl, OpeningPutsTheFontAt960By256OnPage31AndOpensTheOneStream) {
    // Streams of someone else are forgotten, not freed.
    char foreign[16] = "left over";
    Hal_DebugTextStream other;
    other.textStart = foreign;
    other.writePosition = foreign + 9;
    other.capacity = 16;
    ASSERT_TRUE(Hal_DebugTextOpen(other));
    ASSERT_TRUE(Hal_DebugTextOpen(other));

    openDebugTextFont();

    const Hal_DebugTextState& state = Hal_DebugText();
    EXPECT_EQ(state.fontPage, 31);
    EXPECT_EQ(state.fontClut, debugFontClut());
    ASSERT_EQ(state.count, 1);
    const Hal_DebugTextStream& stream = state.streams[0];
    EXPECT_EQ(stream.x, 54);
    EXPECT_EQ(stream.y, 70);
    EXPECT_EQ(stream.width, 252);
    EXPECT_EQ(stream.height, 154);
    EXPECT_EQ(stream.background, Hal_DebugTextBackground::SemiTransparent);
    EXPECT_EQ(stream.capacity, 257) << "256 characters and the terminating zero";
    EXPECT_EQ(stream.primitiveBufferSize, 6184u);
    EXPECT_EQ(stream.writePosition, stream.textStart);
    EXPECT_STREQ(stream.textStart, "");
    EXPECT_STREQ(foreign, "left over");

    // The pixel block at (960, 256), the palette in the rows below it.
    const game::TimImage& font = debugFontImage();
    const auto vram = [](int x, int y) {
        return GR_VRAM().image.texels[static_cast<std::size_t>(y) * 1024 + x];
    };
    for (int y = 0; y < font.pixels.height; ++y) {
        for (int x = 0; x < font.pixels.width; ++x) {
            ASSERT_EQ(vram(960 + x, 256 + y),
                      font.pixels.words[static_cast<std::size_t>(y * font.pixels.width + x)])
                << x << ", " << y;
        }
    }
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(vram(960 + x, 304), font.clut->words[static_cast<std::size_t>(x)]) << x;
    }

    // A second opening empties and reuses the same stream.
    EXPECT_EQ(Hal_DebugTextPrint("%s", "HELLO"), 5);
    openDebugTextFont();
    EXPECT_EQ(Hal_DebugText().count, 1);
    EXPECT_STREQ(Hal_DebugText().streams[0].textStart, "");
    EXPECT_EQ(Hal_DebugText().streams[0].textStart, stream.textStart);

    // A text longer than the stream keeps its first 256 characters.
    const std::string longText(300, 'X');
    EXPECT_EQ(Hal_DebugTextPrint("%s", longText.c_str()), 256);
}

} // namespace
} // namespace cx::platform
