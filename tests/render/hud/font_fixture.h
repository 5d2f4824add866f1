#pragma once

// Font sheets for the native font's tests, written as TIM files and read back as the program reads them, and
// the colour rule the atlas must follow, written out here on its own so that the atlas is checked against it.

#include "formats/tim_image.h"
#include "support/writers/font_sheet_writer.h"
#include "ui/text/glyph_metrics.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cx::test {

using Texel = std::array<std::uint8_t, 4>;
constexpr Texel kClear{0, 0, 0, 0};

struct FontSheetImages {
    std::vector<BriefingSheetSpec> written; // the sheets as the writer laid them out
    std::vector<game::TimImage> images;     // FONTA, FONTB, FONTC, read back
};

inline FontSheetImages fontSheets(FontSheetLayout layout, const FontPageTexels& texels,
                                  const TimBlockSpec& palette = fontPalette()) {
    FontSheetImages sheets{fontSheetSpecs(layout, texels, palette), {}};
    for (const BriefingSheetSpec& sheet : sheets.written) {
        sheets.images.push_back(game::parseTimImage(writeBriefingSheet(sheet)));
    }
    return sheets;
}

// A PSX colour as the atlas must hold it: five bits widened by repeating their top bits, clear only for 0x0000
// and 0x8000.
constexpr Texel expectedColour(std::uint16_t colour) {
    const auto widen = [](int v) { return static_cast<std::uint8_t>(v << 3 | v >> 2); };
    return {widen(colour & 31), widen((colour >> 5) & 31), widen((colour >> 10) & 31),
            static_cast<std::uint8_t>((colour & 0x7FFF) != 0 ? 255 : 0)};
}

// Glyph sheets: each retail letter and digit inked in its own palette index over its width, lower-case letters
// from row 3 and the others from row 1 of their cell, down to row 6, the bottom row left clear; all else clear.
inline std::uint8_t glyphInkIndex(char character) {
    return static_cast<std::uint8_t>(16 + static_cast<unsigned char>(character));
}

inline std::uint8_t retailGlyphTexel(int column, int row) {
    for (int c = '0'; c <= 'z'; ++c) {
        const game::GlyphMetrics glyph = game::retailGlyphMetrics(static_cast<char>(c));
        if (glyph.present == 0 || !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
            continue;
        }
        const int top = c >= 'a' ? 3 : 1;
        if (column >= glyph.u && column < glyph.u + glyph.width && row >= glyph.v + top && row <= glyph.v + 6) {
            return glyphInkIndex(static_cast<char>(c));
        }
    }
    return 0;
}

// A texel of an atlas, row-major RGBA of the given side.
inline Texel atlasTexel(const std::vector<std::uint8_t>& rgba, int size, int column, int row) {
    const std::size_t at = (std::size_t(row) * std::size_t(size) + std::size_t(column)) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

} // namespace cx::test
