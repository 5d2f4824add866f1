#pragma once

// The glyphs the Portuguese (Brazil) font adds to the retail one: 26 accented Latin letters, composed from the
// retail letters by the font builder, and the four pad-button symbols, in two columns right of the retail
// glyphs. The font builder draws them, the glyph metrics place them and the text conversion encodes them from
// this one table.

#include <array>
#include <cstdint>
#include <span>

namespace cx::game {

enum class AccentKind : std::uint8_t {
    Acute = 0,
    Grave = 1,
    Circumflex = 2,
    Tilde = 3,
    Cedilla = 4,
    Diaeresis = 5,
};

// One composed letter: byte 0x80 + its row in the Portuguese font encoding. Positions and widths in font units
// (texels of the retail 1x font page).
struct AccentedGlyphDescriptor {
    char baseLetter = 0; // the retail letter the glyph is composed from
    AccentKind accent = AccentKind::Acute;
    std::uint8_t reserved0[2] = {0, 0};
    std::uint32_t codePoint = 0; // the Latin-1 letter it stands for
    std::uint8_t cellX = 0;
    std::uint8_t cellY = 0;
    std::uint8_t cellWidth = 0;
    std::uint8_t reserved1 = 0;
};
static_assert(sizeof(AccentedGlyphDescriptor) == 12);

inline constexpr std::uint8_t kFirstAccentedGlyph = 0x80;
inline constexpr int kAccentedGlyphCount = 26;
// The pad-button symbols follow the letters: cross, circle, square, triangle.
inline constexpr std::uint8_t kFirstPadSymbolGlyph = kFirstAccentedGlyph + kAccentedGlyphCount; // 0x9A
inline constexpr int kPadSymbolCount = 4;
inline constexpr int kPadSymbolWidth = 7;
// The extra cells: 8 x 8 font units each, two columns from x 106, rows from y 0.
inline constexpr int kExtraGlyphColumn = 106;
inline constexpr int kExtraGlyphCellSize = 8;

// The cell of extra glyph i (0..25 the letters, 26..29 the symbols), in font units.
struct ExtraGlyphCell {
    int x = 0;
    int y = 0;
};
constexpr ExtraGlyphCell extraGlyphCell(int index) noexcept {
    return {kExtraGlyphColumn + kExtraGlyphCellSize * (index % 2), kExtraGlyphCellSize * (index / 2)};
}

namespace detail {
constexpr AccentedGlyphDescriptor accented(char base, AccentKind accent, std::uint32_t codePoint, int index,
                                           int width) {
    const ExtraGlyphCell cell = extraGlyphCell(index);
    return {base, accent, {0, 0}, codePoint, static_cast<std::uint8_t>(cell.x), static_cast<std::uint8_t>(cell.y),
            static_cast<std::uint8_t>(width), 0};
}
} // namespace detail

// Row i is the glyph of byte 0x80 + i.
inline constexpr std::array<AccentedGlyphDescriptor, kAccentedGlyphCount> accentedGlyphDescriptors = {{
    detail::accented('a', AccentKind::Acute, 0x00E1, 0, 5),
    detail::accented('a', AccentKind::Grave, 0x00E0, 1, 5),
    detail::accented('a', AccentKind::Circumflex, 0x00E2, 2, 5),
    detail::accented('a', AccentKind::Tilde, 0x00E3, 3, 5),
    detail::accented('e', AccentKind::Acute, 0x00E9, 4, 4),
    detail::accented('e', AccentKind::Circumflex, 0x00EA, 5, 4),
    detail::accented('i', AccentKind::Acute, 0x00ED, 6, 3),
    detail::accented('o', AccentKind::Acute, 0x00F3, 7, 5),
    detail::accented('o', AccentKind::Circumflex, 0x00F4, 8, 5),
    detail::accented('o', AccentKind::Tilde, 0x00F5, 9, 5),
    detail::accented('u', AccentKind::Acute, 0x00FA, 10, 5),
    detail::accented('c', AccentKind::Cedilla, 0x00E7, 11, 4),
    detail::accented('u', AccentKind::Diaeresis, 0x00FC, 12, 5),
    detail::accented('A', AccentKind::Acute, 0x00C1, 13, 6),
    detail::accented('A', AccentKind::Grave, 0x00C0, 14, 6),
    detail::accented('A', AccentKind::Circumflex, 0x00C2, 15, 6),
    detail::accented('A', AccentKind::Tilde, 0x00C3, 16, 6),
    detail::accented('E', AccentKind::Acute, 0x00C9, 17, 4),
    detail::accented('E', AccentKind::Circumflex, 0x00CA, 18, 4),
    detail::accented('I', AccentKind::Acute, 0x00CD, 19, 3),
    detail::accented('O', AccentKind::Acute, 0x00D3, 20, 5),
    detail::accented('O', AccentKind::Circumflex, 0x00D4, 21, 5),
    detail::accented('O', AccentKind::Tilde, 0x00D5, 22, 5),
    detail::accented('U', AccentKind::Acute, 0x00DA, 23, 5),
    detail::accented('C', AccentKind::Cedilla, 0x00C7, 24, 5),
    detail::accented('U', AccentKind::Diaeresis, 0x00DC, 25, 5),
}};

// The byte of a composed letter's code point in the Portuguese font encoding, or 0 when the table has none.
constexpr std::uint8_t accentedGlyphByte(std::uint32_t codePoint) noexcept {
    for (std::size_t i = 0; i < accentedGlyphDescriptors.size(); ++i) {
        if (accentedGlyphDescriptors[i].codePoint == codePoint) {
            return static_cast<std::uint8_t>(kFirstAccentedGlyph + i);
        }
    }
    return 0;
}

// The x offsets that centre up to three images of the given widths side by side around 0, abutting: the
// middle one of three is centred first and the row is then moved by the mean of the centres. Widths beyond the
// third are ignored; the offsets of absent images are 0. Divisions truncate toward zero.
std::array<std::int32_t, 3> centerRowOffsets(std::span<const int> widths) noexcept;

} // namespace cx::game
