#include "game/language/language.h"
#include "support/active_language.h"
#include "ui/text/accented_glyphs.h"
#include "ui/text/glyph_metrics.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <vector>

namespace cx::game {
namespace {

// The table as the Portuguese text pack's encoding has it: the letter it stands for, its base letter and accent,
// and its cell width; the cell follows from the row.
struct Row {
    std::uint32_t codePoint;
    char base;
    AccentKind accent;
    int width;
};

TEST(AccentedGlyphs, TheTableEncodesTheTwentySixLettersInOrderInTwoColumnsOfCells) {
    using enum AccentKind;
    const std::vector<Row> rows = {
        {0xE1, 'a', Acute, 5},      {0xE0, 'a', Grave, 5},     {0xE2, 'a', Circumflex, 5}, {0xE3, 'a', Tilde, 5},
        {0xE9, 'e', Acute, 4},      {0xEA, 'e', Circumflex, 4}, {0xED, 'i', Acute, 3},     {0xF3, 'o', Acute, 5},
        {0xF4, 'o', Circumflex, 5}, {0xF5, 'o', Tilde, 5},     {0xFA, 'u', Acute, 5},      {0xE7, 'c', Cedilla, 4},
        {0xFC, 'u', Diaeresis, 5},  {0xC1, 'A', Acute, 6},     {0xC0, 'A', Grave, 6},      {0xC2, 'A', Circumflex, 6},
        {0xC3, 'A', Tilde, 6},      {0xC9, 'E', Acute, 4},     {0xCA, 'E', Circumflex, 4}, {0xCD, 'I', Acute, 3},
        {0xD3, 'O', Acute, 5},      {0xD4, 'O', Circumflex, 5}, {0xD5, 'O', Tilde, 5},     {0xDA, 'U', Acute, 5},
        {0xC7, 'C', Cedilla, 5},    {0xDC, 'U', Diaeresis, 5},
    };
    ASSERT_EQ(rows.size(), accentedGlyphDescriptors.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AccentedGlyphDescriptor& d = accentedGlyphDescriptors[i];
        SCOPED_TRACE(testing::Message() << "row " << i);
        EXPECT_EQ(d.codePoint, rows[i].codePoint);
        EXPECT_EQ(d.baseLetter, rows[i].base);
        EXPECT_EQ(d.accent, rows[i].accent);
        EXPECT_EQ(d.cellWidth, rows[i].width);
        EXPECT_EQ(d.cellX, i % 2 == 0 ? 106 : 114);
        EXPECT_EQ(d.cellY, 8 * (i / 2));
        EXPECT_EQ(accentedGlyphByte(d.codePoint), 0x80 + i);
        // A composed letter is centred in its cell: the cell is never narrower than the letter.
        EXPECT_GE(d.cellWidth, retailGlyphMetrics(d.baseLetter).width);
        // The 12-byte record keeps its padding bytes zero.
        unsigned char bytes[sizeof d];
        std::memcpy(bytes, &d, sizeof d);
        EXPECT_EQ(bytes[2] | bytes[3] | bytes[11], 0);
    }
    EXPECT_EQ(accentedGlyphByte('a'), 0);
    EXPECT_EQ(accentedGlyphByte(0xF2), 0); // o grave is folded, not encoded
}

TEST(AccentedGlyphs, PortugueseGlyphMetricsReadTheTableAndThePadSymbolCellsAfterIt) {
    const test::ActiveLanguage portuguese(Language::Portuguese);
    for (std::size_t i = 0; i < accentedGlyphDescriptors.size(); ++i) {
        const AccentedGlyphDescriptor& d = accentedGlyphDescriptors[i];
        EXPECT_EQ(glyphMetrics(static_cast<std::uint8_t>(0x80 + i)),
                  (GlyphMetrics{d.cellX, d.cellY, d.cellWidth, 1}))
            << i;
    }
    const GlyphMetrics symbols[] = {{106, 104, 7, 1}, {114, 104, 7, 1}, {106, 112, 7, 1}, {114, 112, 7, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(glyphMetrics(static_cast<std::uint8_t>(0x9A + i)), symbols[i]) << i;
    }
}

TEST(CenterRowOffsets, ImagesAbutAroundZeroAndAThreeImageRowMovesByTheMeanOfItsCentres) {
    struct Case {
        std::vector<int> widths;
        std::array<std::int32_t, 3> offsets;
    };
    const std::vector<Case> cases = {
        {{}, {0, 0, 0}},
        {{10}, {-5, 0, 0}},
        {{30}, {-15, 0, 0}},
        {{11}, {-5, 0, 0}},
        {{10, 20}, {-12, -2, 0}},        // centres -5 and 10, mean 2: not the middle of the 30 wide row
        {{7, 7}, {-6, 0, 0}},            // centres -3 and 3, mean 0: 7 / 2 truncates to 3
        {{10, 20, 30}, {-23, -13, 7}},   // centres -15, 0, 25, mean 3
        {{4, 4, 4}, {-6, -2, 2}},
        {{4, 4, 4, 100}, {-6, -2, 2}},   // a fourth image is ignored
        {{-6, 2}, {4, -2, 0}},           // negative widths truncate toward zero too: centres 3 and 1, mean 2
    };
    for (const Case& c : cases) {
        std::string widths;
        for (const int w : c.widths) {
            widths += std::to_string(w) + " ";
        }
        EXPECT_EQ(centerRowOffsets(c.widths), c.offsets) << widths;
    }
}

} // namespace
} // namespace cx::game
