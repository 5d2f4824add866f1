/*
 * Works out where each byte's glyph lies in the font image and how wide it is, for three
 * languages. One rule covers the retail font; the Russian and Portuguese rules handle their own
 * bytes first and fall back to it for the others. The rules run at compile time over all 256 byte
 * values, and the results are constant tables indexed by Language. At run time a language picks a
 * table and a byte picks its entry; an entry with present 0 means there is nothing to draw.
 */
#include "ui/text/glyph_metrics.h"

#include "game/language/language.h"
#include "ui/text/accented_glyphs.h"

#include <array>

namespace cx::game {
namespace {

// The final 1 sets present, which separates a real glyph from a default GlyphMetrics. The casts
// narrow without a check, so arguments must stay within 0..255.
constexpr GlyphMetrics glyph(int u, int v, int width) {
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(width), 1};
}

// Inked widths of the retail letters, A..Z then a..z.
constexpr std::array<std::uint8_t, 26> kUpperWidths = {6, 5, 5, 6, 4, 4, 5, 5, 1, 4, 5, 4, 7,
                                                       6, 5, 5, 6, 5, 5, 5, 5, 6, 9, 6, 6, 5};
constexpr std::array<std::uint8_t, 26> kLowerWidths = {5, 4, 4, 5, 4, 4, 5, 5, 1, 4, 4, 4, 6,
                                                       5, 5, 4, 5, 4, 4, 5, 5, 5, 8, 5, 5, 4};

struct Punctuation {
    char character;
    GlyphMetrics metrics;
};

constexpr std::array<Punctuation, 11> kPunctuation = {{
    {'!', glyph(8, 24, 1)},
    {'"', glyph(24, 24, 3)},
    {'\'', glyph(24, 24, 1)},
    {'(', glyph(88, 16, 3)},
    {')', glyph(96, 16, 3)},
    {',', glyph(0, 32, 1)},
    {'-', glyph(4, 32, 3)},
    {'.', glyph(28, 16, 1)},
    {'/', glyph(20, 16, 5)},
    {':', glyph(16, 16, 2)},
    {'?', glyph(0, 24, 4)},
}};

// The cell of an upper-case letter (index 0 for A); the retail and the Russian fonts share the cells.
constexpr GlyphMetrics upperCell(int k, int width) {
    // A lies outside the regular run, which starts with B at (32, 24).
    if (k == 0) {
        return glyph(56, 16, width);
    }
    // Four cells to a row: E has k = 4, so i = 3 and the cell is (56, 24); F has i = 4 and starts
    // the next row at (32, 32).
    if (k <= 20) { // B..U
        const int i = k - 1;
        return glyph(32 + 8 * (i % 4), 24 + 8 * (i / 4), width);
    }
    // Indexed by k - 21, so k must be 21..25 here; the caller passes only 0..25.
    constexpr std::array<std::array<int, 2>, 5> kLast = {
        {{64, 0}, {72, 0}, {88, 0}, {96, 0}, {64, 8}}}; // V..Z
    const auto& cell = kLast[static_cast<std::size_t>(k - 21)];
    return glyph(cell[0], cell[1], width);
}

constexpr GlyphMetrics lowerCell(int k, int width) {
    // The row starts at u = 8 because the comma and the hyphen occupy the first cell, at (0, 32)
    // and (4, 32).
    if (k <= 2) { // a, b, c
        return glyph(8 + 8 * k, 32, width);
    }
    if (k <= 14) { // d..o
        const int i = k - 3;
        return glyph(8 * (i % 4), 40 + 8 * (i / 4), width);
    }
    // p has k = 15 and lands on (32, 0); w has k = 22, so i = 7 and the cell is (56, 8).
    if (k <= 22) { // p..w
        const int i = k - 15;
        return glyph(32 + 8 * (i % 4), 8 * (i / 4), width);
    }
    return glyph(32 + 8 * (k - 23), 16, width); // x, y, z
}

constexpr GlyphMetrics retailCell(char character) noexcept {
    // The cast makes bytes from 0x80 negative whether or not plain char is signed, so they fail
    // every range below and equal no punctuation mark.
    const auto c = static_cast<signed char>(character);
    if (c >= '0' && c <= '9') {
        const int d = c - '0';
        return glyph(8 * (d % 4), 8 * (d / 4), 5);
    }
    if (c >= 'A' && c <= 'Z') {
        const int k = c - 'A';
        return upperCell(k, kUpperWidths[static_cast<std::size_t>(k)]);
    }
    if (c >= 'a' && c <= 'z') {
        const int k = c - 'a';
        return lowerCell(k, kLowerWidths[static_cast<std::size_t>(k)]);
    }
    for (const Punctuation& mark : kPunctuation) {
        if (mark.character == c) {
            return mark.metrics;
        }
    }
    return {};
}

// The Russian widths of the Latin letters whose width differs from the retail font's.
struct LetterWidth {
    char letter;
    std::uint8_t width;
};
constexpr std::array<LetterWidth, 8> kRussianLatinWidths = {
    {{'W', 8}, {'i', 6}, {'j', 6}, {'l', 5}, {'s', 5}, {'u', 4}, {'w', 6}, {'y', 4}}};

constexpr int kFirstCyrillic = 223;
constexpr std::array<std::uint8_t, 30> kCyrillicWidths = {6, 5, 6, 5, 4, 5, 5, 5, 5, 4, 4, 5, 5, 8, 4,
                                                          5, 5, 5, 3, 5, 4, 4, 5, 6, 7, 4, 4, 4, 4, 5};

constexpr GlyphMetrics russianGlyphMetrics(std::uint8_t character) {
    const int c = character;
    if (c >= kFirstCyrillic && c < kFirstCyrillic + static_cast<int>(kCyrillicWidths.size())) {
        const int i = c - kFirstCyrillic;
        // Five cells to a row from (64, 24): byte 230 gives i = 7, so the cell is (80, 32) and the
        // width 5.
        return glyph(64 + 8 * (i % 5), 24 + 8 * (i / 5), kCyrillicWidths[static_cast<std::size_t>(i)]);
    }
    GlyphMetrics metrics = retailCell(static_cast<char>(character));
    // Only the width is replaced; the cell stays the retail one.
    for (const LetterWidth& letter : kRussianLatinWidths) {
        if (letter.letter == static_cast<char>(character)) {
            metrics.width = letter.width;
        }
    }
    return metrics;
}

// Portuguese (Brazil): the accented letters from 0x80, then the four pad symbols, in the cells the font builder
// draws them into.
constexpr GlyphMetrics portugueseGlyphMetrics(std::uint8_t character) {
    const int i = character - kFirstAccentedGlyph;
    if (i < 0) {
        return retailCell(static_cast<char>(character));
    }
    if (i < kAccentedGlyphCount) {
        const AccentedGlyphDescriptor& letter = accentedGlyphDescriptors[static_cast<std::size_t>(i)];
        return glyph(letter.cellX, letter.cellY, letter.cellWidth);
    }
    if (i < kAccentedGlyphCount + kPadSymbolCount) {
        // The index passed on still counts from the first accented glyph, not from the first pad
        // symbol.
        const ExtraGlyphCell cell = extraGlyphCell(i);
        return glyph(cell.x, cell.y, kPadSymbolWidth);
    }
    return {};
}

// Every byte's glyph in each language's font, worked out at compile time so that measuring a text costs one
// table read per byte.
template <typename Rule>
constexpr GlyphTable tableOf(Rule rule) {
    GlyphTable table{};
    // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = rule(static_cast<std::uint8_t>(c));
    }
    return table;
}

constexpr std::array<GlyphTable, 3> kGlyphTables = {
    tableOf([](std::uint8_t c) { return retailCell(static_cast<char>(c)); }),
    tableOf(russianGlyphMetrics),
    tableOf(portugueseGlyphMetrics),
};
// The table order above follows these enumerator values, so renumbering Language stops the build
// instead of swapping fonts.
static_assert(static_cast<int>(Language::English) == 0 && static_cast<int>(Language::Russian) == 1 &&
              static_cast<int>(Language::Portuguese) == 2);

} // namespace

GlyphMetrics retailGlyphMetrics(char character) noexcept {
    return retailCell(character);
}

const GlyphTable& glyphTable(Language language) noexcept {
    const auto index = static_cast<std::size_t>(language);
    // A value outside the enumeration, including a negative one that the cast turns into a huge
    // index, gets the English table.
    return kGlyphTables[index < kGlyphTables.size() ? index : 0];
}

GlyphMetrics glyphMetrics(std::uint8_t character) noexcept {
    return glyphTable(currentLanguage())[character];
}

} // namespace cx::game
