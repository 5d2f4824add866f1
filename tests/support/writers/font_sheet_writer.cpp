/*
 * Builds the three font sheets and their palette as specs for the briefing sheet writer.
 * fontSheetSpecs picks the table of places for the layout and asks the caller's texel function for
 * each texel by its position on the whole page, so one function can fill either layout.
 */
#include "support/writers/font_sheet_writer.h"

#include <array>

namespace cx::test {
namespace {

// The width is in texels but x is in 16-bit units of two texels each: a sheet 32 texels wide at
// 832 ends where the next begins, at 848.
struct SheetPlace {
    const char* name;
    std::uint16_t x; // VRAM x, 16-bit units
    int texelWidth;
    int height;
};

constexpr std::array<SheetPlace, 3> kRetail1x = {{
    {"FONTA.TIM", 832, 32, 64},
    {"FONTB.TIM", 848, 32, 64},
    {"FONTC.TIM", 864, 42, 123},
}};
constexpr std::array<SheetPlace, 3> kNative2x = {{
    {"FONTA.TIM", 832, 64, 128},
    {"FONTB.TIM", 864, 64, 128},
    {"FONTC.TIM", 896, 84, 246},
}};

} // namespace

TimBlockSpec fontPalette() {
    TimBlockSpec palette = timBlock(0, 480, 256, 1);
    for (std::size_t i = 0; i < palette.words.size(); ++i) {
        // An odd multiplier keeps the 15-bit values of the 256 indices distinct: index 3 gives
        // 0x8D51, masked to 0x0D51. Every fifth index then gets bit 15 set.
        auto colour = static_cast<std::uint16_t>((i * 0x2F1Bu) & 0x7FFFu);
        colour = colour == 0 ? 1 : colour;
        palette.words[i] = static_cast<std::uint16_t>(i % 5 == 0 ? colour | 0x8000 : colour);
    }
    // These fixed entries must follow the loop, which writes all indices.
    palette.words[0] = 0x0000;
    palette.words[1] = 0x8000;
    palette.words[2] = 0x0421;
    return palette;
}

std::vector<BriefingSheetSpec> fontSheetSpecs(FontSheetLayout layout, const FontPageTexels& texels,
                                              const TimBlockSpec& palette) {
    const std::array<SheetPlace, 3>& places = layout == FontSheetLayout::Retail1x ? kRetail1x : kNative2x;
    std::vector<BriefingSheetSpec> sheets;
    for (const SheetPlace& place : places) {
        const auto words = static_cast<std::uint16_t>(place.texelWidth / 2);
        TimBlockSpec pixels = timBlock(place.x, 0, words, static_cast<std::uint16_t>(place.height));
        // Turns the VRAM position into a page column: a sheet at x 848 starts at column 32.
        const int pageColumn = 2 * (place.x - 832);
        for (int row = 0; row < place.height; ++row) {
            for (int word = 0; word < words; ++word) {
                const int column = pageColumn + 2 * word;
                pixels.words[static_cast<std::size_t>(row * words + word)] =
                    static_cast<std::uint16_t>(texels(column, row) | (texels(column + 1, row) << 8));
            }
        }
        sheets.push_back({place.name, 0x09, palette, std::move(pixels)});
    }
    return sheets;
}

std::uint8_t patternedFontTexel(int column, int row) {
    // The product term varies the step between columns from row to row. Column 30, row 10 gives
    // 210 + 130 + 60 = 400, which wraps to 144.
    return static_cast<std::uint8_t>((column * 7 + row * 13 + (column * row) / 5) & 0xFF);
}

} // namespace cx::test
