#pragma once

// The game's bitmap font: one byte per character, each mapped to a cell of the font image and a width. Glyphs
// are 8 texels high; a character advances its width plus 2, a space (which has no glyph) 4.

#include "game/language/language.h"

#include <array>
#include <cstdint>

namespace cx::game {

struct GlyphMetrics {
    std::uint8_t u = 0;       // left edge of the cell in the font image, in texels
    std::uint8_t v = 0;       // top edge of the cell
    std::uint8_t width = 0;   // inked width in texels
    std::uint8_t present = 0; // 0: the character has no glyph, and the other fields mean nothing

    friend bool operator==(const GlyphMetrics&, const GlyphMetrics&) = default;
};
static_assert(sizeof(GlyphMetrics) == 4);

inline constexpr int kGlyphHeight = 8;
inline constexpr int kGlyphSpacing = 2; // between two glyphs: the advance is the width plus this
inline constexpr int kSpaceAdvance = 4;

// The retail (English) font. Characters are compared as signed bytes, so every byte from 0x80 has no glyph.
GlyphMetrics retailGlyphMetrics(char character) noexcept;

// The glyph of a byte in the font of the active language, read on every call: Russian adds the Cyrillic
// glyphs at 223..252 and its own widths of a few Latin letters, Portuguese (Brazil) the accented letters at
// 0x80..0x99 and the pad symbols at 0x9A..0x9D; everything else falls back to the retail font.
GlyphMetrics glyphMetrics(std::uint8_t character) noexcept;

// Every byte's glyph in one language's font; a text measured byte by byte reads the language once.
using GlyphTable = std::array<GlyphMetrics, 256>;
const GlyphTable& glyphTable(Language language) noexcept;

} // namespace cx::game
