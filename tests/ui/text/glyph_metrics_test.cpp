/*
 * Checks how a character byte is turned into its cell in the font texture. glyphMetrics answers
 * for the language in force, so the first test makes a row's language active, looks up the byte
 * and compares the result with a literal cell. retailGlyphMetrics takes a char and is tested
 * apart, over the whole high half of the byte range.
 */
#include "game/language/language.h"
#include "support/active_language.h"
#include "ui/text/glyph_metrics.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace cx::game {
namespace {

using test::ActiveLanguage;

struct GlyphCase {
    Language language;
    std::uint8_t character;
    GlyphMetrics expected; // present 0: no glyph
};

// The casts are needed because braces reject narrowing from an int parameter. A value above 255
// would wrap silently, 256 to 0, so rows must stay within a byte. The last field marks the glyph
// as present.
constexpr GlyphMetrics at(int u, int v, int width) {
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(width), 1};
}
constexpr GlyphMetrics kAbsent{};

// The same byte can differ by language: 'W' is 9 wide in English and 8 in Russian, and 0xE0 has a
// cell in Russian but none in English or Portuguese. 'A' under Russian and 'w' under Portuguese
// show the fallback, with the cells English has.
TEST(GlyphMetrics, EachLanguageFindsItsCellsAndFallsBackToTheRetailFont) {
    const std::vector<GlyphCase> cases = {
        // Retail: every run of the table at its first and last character, punctuation, and the absent bytes.
        {Language::English, '0', at(0, 0, 5)},
        {Language::English, '9', at(8, 16, 5)},
        {Language::English, 'A', at(56, 16, 6)},
        {Language::English, 'B', at(32, 24, 5)},
        {Language::English, 'U', at(56, 56, 5)},
        {Language::English, 'V', at(64, 0, 6)},
        {Language::English, 'W', at(72, 0, 9)},
        {Language::English, 'Z', at(64, 8, 5)},
        {Language::English, 'a', at(8, 32, 5)},
        {Language::English, 'c', at(24, 32, 4)},
        {Language::English, 'd', at(0, 40, 5)},
        {Language::English, 'o', at(24, 56, 5)},
        {Language::English, 'p', at(32, 0, 4)},
        {Language::English, 'w', at(56, 8, 8)},
        {Language::English, 'x', at(32, 16, 5)},
        {Language::English, 'z', at(48, 16, 4)},
        {Language::English, '\'', at(24, 24, 1)},
        {Language::English, '"', at(24, 24, 3)},
        {Language::English, '?', at(0, 24, 4)},
        {Language::English, ' ', kAbsent},
        {Language::English, '#', kAbsent},
        {Language::English, 0xE0, kAbsent},
        {Language::English, 0x9A, kAbsent},
        // Russian: the Cyrillic run and the Latin letters it makes wider or narrower.
        {Language::Russian, 0xDF, at(64, 24, 6)},
        {Language::Russian, 0xE0, at(72, 24, 5)},
        {Language::Russian, 0xFC, at(96, 64, 5)},
        {Language::Russian, 0xDE, kAbsent},
        {Language::Russian, 0xFD, kAbsent},
        {Language::Russian, 'W', at(72, 0, 8)},
        {Language::Russian, 'i', at(8, 48, 6)},
        {Language::Russian, 'y', at(40, 16, 4)},
        {Language::Russian, 'A', at(56, 16, 6)},
        {Language::Russian, '?', at(0, 24, 4)},
        // Portuguese (Brazil): accented letters in two columns, then the pad symbols, and nothing after them.
        {Language::Portuguese, 0x80, at(106, 0, 5)},
        {Language::Portuguese, 0x81, at(114, 0, 5)},
        {Language::Portuguese, 0x86, at(106, 24, 3)},
        {Language::Portuguese, 0x99, at(114, 96, 5)},
        {Language::Portuguese, 0x9A, at(106, 104, 7)},
        {Language::Portuguese, 0x9D, at(114, 112, 7)},
        {Language::Portuguese, 0x9E, kAbsent},
        {Language::Portuguese, 0xE0, kAbsent},
        {Language::Portuguese, 'w', at(56, 8, 8)},
    };
    for (const GlyphCase& c : cases) {
        // Must be constructed before the lookup and live through it; it ends with the loop pass,
        // so no row runs under the previous row's language.
        const ActiveLanguage language(c.language);
        const GlyphMetrics found = glyphMetrics(c.character);
        // Without the int casts the byte would be printed as a raw character, unreadable for
        // values such as 0x9A.
        SCOPED_TRACE(testing::Message() << "language " << int(c.language) << " byte " << int(c.character));
        EXPECT_EQ(found.present, c.expected.present);
        // For an absent glyph only the flag is compared; its position and width carry no meaning.
        if (c.expected.present != 0) {
            EXPECT_EQ(found, c.expected);
        }
    }
}

TEST(GlyphMetrics, RetailFontReadsBytesFromTheHighHalfAsAbsent) {
    // Compared as signed bytes: nothing from 0x80 up has a glyph, whatever the active language.
    const ActiveLanguage language(Language::Russian);
    // The counter is an int because an 8-bit one would wrap from 0xFF to 0 and the loop would not
    // end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        EXPECT_EQ(retailGlyphMetrics(static_cast<char>(byte)).present, 0) << byte;
    }
}

} // namespace
} // namespace cx::game
