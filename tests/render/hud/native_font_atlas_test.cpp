// The native font atlas as bytes, without GL: the sheets' texels at their places and scales, the composed
// Portuguese glyphs, the HD page laid over a 4x atlas and refined, the build stages dumped, and the checks on
// sheets that come from outside.
#include "render/hud/native_font_atlas.h"
#include "render/hud/font_fixture.h"
#include "support/expect_error.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

namespace cx::test {
namespace {

using game::Language;
using game::NativeFontAtlas;

// The one colour refined ink has. Refining varies only the alpha, so tests compare a texel with
// this after forcing its alpha to 255.
constexpr Texel kInk{232, 232, 236, 255};

// The texel a sheet set puts at an atlas texel at a scale, by the rule: the page texel under it, through the
// palette; clear where no sheet lies. Page columns run from VRAM x 832, two texels per word.
Texel sheetTexelAt(const FontSheetImages& sheets, const FontPageTexels& texels, int scale, int column, int row) {
    // Integer division turns each page texel into a block of scale x scale atlas texels: at scale
    // 4, atlas columns 4 to 7 all read page column 1.
    const int pageColumn = column / scale;
    const int pageRow = row / scale;
    // Sheets are tried in order and the first one that covers the texel decides its colour.
    for (const game::TimImage& image : sheets.images) {
        // Position and width are both in VRAM words of two texels, hence the doubling here and of
        // the width below: a sheet at x 881 starts at page column 2 * 49 = 98.
        const int left = 2 * (image.pixels.x - 832);
        if (pageColumn >= left && pageColumn < left + 2 * image.pixels.width && pageRow >= image.pixels.y &&
            pageRow < image.pixels.y + image.pixels.height) {
            // The function is asked by page position, not by position within the sheet, so it must
            // be the same function the sheets were filled from. The palette is read without a
            // check, so sheets passed here must have one.
            return expectedColour(image.clut->words[texels(pageColumn, pageRow)]);
        }
    }
    return kClear;
}

// Every atlas texel left of a column holds what the sheets put there; returns the first that does not.
std::optional<std::string> firstSheetMismatch(const NativeFontAtlas& atlas, const FontSheetImages& sheets,
                                              const FontPageTexels& texels, int scale, int columns) {
    // Columns is an exclusive bound, which lets a caller stop short of cells that hold something
    // other than the sheets. The scan goes row by row, so the reported texel is the leftmost wrong
    // one of the topmost wrong row.
    for (int row = 0; row < atlas.size; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (atlasTexel(atlas.rgba, atlas.size, column, row) != sheetTexelAt(sheets, texels, scale, column, row)) {
                return "texel (" + std::to_string(column) + ", " + std::to_string(row) + ")";
            }
        }
    }
    return std::nullopt;
}

// The fixture's images go in by position, FONTA, FONTB, then FONTC. With the default empty source
// no HD page is laid over, and the atlas stays at 128 or 256 texels a side.
NativeFontAtlas build(const FontSheetImages& sheets, Language language, const game::HdFontPageSource& page = {}) {
    return game::buildNativeFontAtlas(sheets.images[0], sheets.images[1], sheets.images[2], language, page);
}

// Only alpha counts: a texel that has a colour but alpha 0 is no ink. The given column itself is
// included in the search.
bool anyInkRightOf(const NativeFontAtlas& atlas, int column) {
    for (int row = 0; row < atlas.size; ++row) {
        for (int x = column; x < atlas.size; ++x) {
            if (atlasTexel(atlas.rgba, atlas.size, x, row)[3] != 0) {
                return true;
            }
        }
    }
    return false;
}

// Portuguese needs two atlas texels per font unit for its accents, so retail sheets are doubled to
// a 256 atlas for it, while native sheets already have that resolution and stay at scale 1.
TEST(NativeFontAtlas, SheetsLandAtTheirPlacesAtTheScaleOfTheirLayoutAndLanguage) {
    struct Case {
        FontSheetLayout layout;
        Language language;
        int size;
        int scale;
        bool extraGlyphs; // the composed letters and pad symbols right of the retail glyphs
    };
    const Case cases[] = {
        {FontSheetLayout::Retail1x, Language::English, 128, 1, false},
        {FontSheetLayout::Retail1x, Language::Russian, 128, 1, false},
        {FontSheetLayout::Retail1x, Language::Portuguese, 256, 2, true},
        {FontSheetLayout::Native2x, Language::English, 256, 1, false},
        {FontSheetLayout::Native2x, Language::Portuguese, 256, 1, true},
    };
    // For the 256 atlases the boundary is 106 * 256 / 128 = column 212, for the 128 ones column
    // 106. The sheets are compared up to there when extra glyphs are expected, and over the full
    // width otherwise.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << ", language " << int(c.language));
        const FontSheetImages sheets = fontSheets(c.layout, patternedFontTexel);
        const NativeFontAtlas atlas = build(sheets, c.language);
        // Size and byte count are asserted, not just expected, because the texel lookups that
        // follow index the bytes by them.
        ASSERT_EQ(atlas.size, c.size);
        ASSERT_EQ(atlas.rgba.size(), std::size_t(c.size) * std::size_t(c.size) * 4);
        // The extra cells start at font unit 106: the whole atlas is the sheets' without them.
        const int columns = c.extraGlyphs ? 106 * c.size / 128 : c.size;
        EXPECT_EQ(firstSheetMismatch(atlas, sheets, patternedFontTexel, c.scale, columns), std::nullopt);
        EXPECT_EQ(anyInkRightOf(atlas, 106 * c.size / 128), c.extraGlyphs);
    }
}

TEST(NativeFontAtlas, PaletteColoursWidenTheirFiveBitsAndOnlyZeroWithOrWithoutTheMaskBitIsClear) {
    // Three indices side by side in every row let neighbouring columns show the three palette
    // cases. Index 2 is 0x0421, which has the five-bit value 1 in red, green and blue, and each 1
    // widens to 8.
    const FontSheetImages sheets = fontSheets(FontSheetLayout::Retail1x, [](int column, int) {
        return static_cast<std::uint8_t>(column % 3); // indices 0 (0x0000), 1 (0x8000) and 2 (0x0421)
    });
    const NativeFontAtlas atlas = build(sheets, Language::English);
    EXPECT_EQ(atlasTexel(atlas.rgba, atlas.size, 0, 5), kClear);
    EXPECT_EQ(atlasTexel(atlas.rgba, atlas.size, 1, 5), kClear);
    EXPECT_EQ(atlasTexel(atlas.rgba, atlas.size, 2, 5), (Texel{8, 8, 8, 255}));
    // Below FONTA and FONTB (64 rows) nothing was written; FONTC reaches row 122.
    EXPECT_EQ(atlasTexel(atlas.rgba, atlas.size, 2, 64), kClear);
    // Column 65 is 3 * 21 + 2, so it has the coloured index 2. The same column one row further
    // down is clear because the sheet has ended, not because of its palette entry.
    EXPECT_EQ(atlasTexel(atlas.rgba, atlas.size, 65, 122), (Texel{8, 8, 8, 255}));
    EXPECT_EQ(atlasTexel(atlas.rgba, atlas.size, 65, 123), kClear);
}

// One composed cell at scale 2 (blocks of one texel): the base letter copied, centred in the cell, and the
// accent texels listed, in the letter's ink; everything else in the cell clear.
struct ComposedCell {
    const char* what;
    char base;
    // The cell position is in font units while the accent list is in absolute atlas texels, so at
    // scale 2 a cell at (114, 32) begins at texel (228, 64).
    int cellX; // font units
    int cellY;
    int cellWidth;
    std::vector<std::array<int, 2>> accent; // atlas texels
};

// Each expected cell is worked out from the sheets and the base letter's metrics, then the listed
// accent texels are laid over it. Checking the whole cell also catches stray ink between letter
// and accent.
TEST(NativeFontAtlas, PortugueseComposesAccentsAboveOrBelowTheLetterInItsInk) {
    const FontSheetImages sheets = fontSheets(FontSheetLayout::Retail1x, retailGlyphTexel);
    const NativeFontAtlas atlas = build(sheets, Language::Portuguese);
    ASSERT_EQ(atlas.size, 256);
    // The lower-case letters' ink runs over atlas rows 6..13 of their cell, so the accent rows are 3 and 4; the
    // capitals' from row 2, so both accent rows are 0; a cedilla goes on rows 14 and 15.
    const std::vector<ComposedCell> cells = {
        {"a acute, at (212, 0)", 'a', 106, 0, 5, {{217, 3}, {218, 3}, {216, 4}, {217, 4}}},
        {"o tilde", 'o', 114, 32, 5, {{232, 67}, {233, 67}, {235, 67}, {231, 68}, {234, 68}}},
        {"c cedilla", 'c', 114, 40, 4, {{232, 94}, {231, 95}, {232, 95}}},
        {"I acute, one unit wide in a cell of three", 'I', 114, 72, 3, {{231, 144}, {232, 144}, {230, 145}, {231, 145}}},
        {"u diaeresis", 'u', 106, 48, 5, {{215, 99}, {218, 99}, {215, 100}, {218, 100}}},
    };
    for (const ComposedCell& cell : cells) {
        SCOPED_TRACE(cell.what);
        const game::GlyphMetrics base = game::retailGlyphMetrics(cell.base);
        // The accent has no colour of its own: it takes the palette colour of the base letter's
        // ink, looked up here in FONTA's palette.
        const Texel ink = expectedColour(sheets.images[0].clut->words[glyphInkIndex(cell.base)]);
        const int left = 2 * (cell.cellX + (cell.cellWidth - base.width) / 2);
        // A cell is 8 font units high, which is 16 atlas rows at scale 2.
        for (int row = 2 * cell.cellY; row < 2 * cell.cellY + 16; ++row) {
            for (int column = 2 * cell.cellX; column < 2 * (cell.cellX + cell.cellWidth); ++column) {
                Texel expected = kClear;
                if (column >= left && column < left + 2 * base.width) {
                    // The offset within the cell is added to the base letter's own place in the
                    // atlas, so the expected texel is the one the copy should have been taken
                    // from.
                    expected = sheetTexelAt(sheets, retailGlyphTexel, 2, 2 * base.u + column - left,
                                            2 * base.v + row - 2 * cell.cellY);
                }
                // Accent texels win over the copied letter and may also lie in the clear margin
                // beside it.
                for (const auto& texel : cell.accent) {
                    expected = texel == std::array<int, 2>{column, row} ? ink : expected;
                }
                EXPECT_EQ(atlasTexel(atlas.rgba, atlas.size, column, row), expected)
                    << "texel (" << column << ", " << row << ")";
            }
        }
    }
}

// The symbols are drawn, not taken from the sheets, so a few probes per shape tell stroke from
// gap. Each probe is written as the cell's origin plus an offset within the cell.
TEST(NativeFontAtlas, PadSymbolsAreGreyOutlinesInTheirCells) {
    const FontSheetImages sheets = fontSheets(FontSheetLayout::Retail1x, retailGlyphTexel);
    const NativeFontAtlas atlas = build(sheets, Language::Portuguese);
    struct Probe {
        const char* what;
        int column; // atlas texels at scale 2
        int row;
        std::uint8_t alpha;
    };
    // The cells: cross (212, 208), circle (228, 208), square (212, 224), triangle (228, 224).
    const Probe probes[] = {
        {"the cross's centre", 212 + 7, 208 + 8, 255},
        {"the circle's centre, 2.55 units from its ring", 228 + 7, 208 + 8, 0},
        {"the circle's ring on the right", 228 + 11, 208 + 8, 255},
        {"the square's centre", 212 + 7, 224 + 8, 0},
        {"the square's left edge", 212 + 2, 224 + 8, 255},
        {"the triangle's base", 228 + 7, 224 + 12, 255},
        {"the triangle's top left corner, outside", 228, 224, 0},
    };
    for (const Probe& probe : probes) {
        // The grey is expected at alpha 0 as well: texels of a cell that lie off the strokes keep
        // the colour and differ only in alpha.
        EXPECT_EQ(atlasTexel(atlas.rgba, atlas.size, probe.column, probe.row),
                  (Texel{232, 232, 236, probe.alpha}))
            << probe.what;
    }
}

// An accent gets both its rows and its colour from the letter's ink. With no ink there is nothing
// to derive them from, and the function must still finish with a plain copy.
TEST(NativeFontAtlas, ABlankBaseLetterIsCopiedAndGetsNoAccent) {
    // An atlas of junk, but for the letter e, which is clear with a colour: its two cells (e acute at (212, 32),
    // e circumflex at (228, 32)) become the copy and nothing else.
    constexpr int kSize = 256;
    std::vector<std::uint8_t> atlas(kSize * kSize * 4);
    for (std::size_t i = 0; i < atlas.size(); i += 4) {
        // Opaque junk makes any texel of the two cells that is left unwritten show up as a
        // mismatch.
        atlas[i] = 1, atlas[i + 1] = 2, atlas[i + 2] = 3, atlas[i + 3] = 255;
    }
    const game::GlyphMetrics e = game::retailGlyphMetrics('e');
    for (int row = 2 * e.v; row < 2 * e.v + 16; ++row) {
        for (int column = 2 * e.u; column < 2 * (e.u + e.width); ++column) {
            const std::size_t at = (std::size_t(row) * kSize + std::size_t(column)) * 4;
            // The colour 9 under alpha 0 tells a true copy of all four bytes from a cell that was
            // merely cleared.
            atlas[at] = 9, atlas[at + 1] = 9, atlas[at + 2] = 9, atlas[at + 3] = 0;
        }
    }
    // Called directly on the bytes, since a built atlas could not hold this mixture of junk and a
    // blank letter.
    game::addAccentedGlyphs(atlas, kSize, 2);
    for (const int cellColumn : {212, 228}) {
        // The sixteen rows are the full cell height, so the rows above the letter, where an accent
        // would go, are checked too.
        for (int row = 32; row < 48; ++row) {
            for (int column = cellColumn; column < cellColumn + 8; ++column) {
                ASSERT_EQ(atlasTexel(atlas, kSize, column, row), (Texel{9, 9, 9, 0}))
                    << "texel (" << column << ", " << row << ")";
            }
        }
    }
}

// An HD page whose every texel is opaque and says where it lies.
game::DecodedImage positionedPage(int width, int height) {
    game::DecodedImage page{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const std::size_t at = (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 4;
            // Red and green hold the low eight bits of column and row, and blue holds the next
            // four of each. Column 300, row 260 becomes red 44, green 4 and blue 1 + 16 = 17, so
            // positions stay distinct up to 4096 a side.
            page.rgba[at] = static_cast<std::uint8_t>(column);
            page.rgba[at + 1] = static_cast<std::uint8_t>(row);
            page.rgba[at + 2] = static_cast<std::uint8_t>(column >> 8 | (row >> 8) << 4);
            // Full alpha matters: dividing the colours by it changes nothing, so the position
            // survives the overlay exactly.
            page.rgba[at + 3] = 255;
        }
    }
    return page;
}

// The page is laid on texel for texel, never stretched: a larger one is cropped and a smaller one
// leaves the sheets visible beyond its edges.
TEST(NativeFontAtlas, AnHdPageCoversTheRetailGlyphColumnsAndLeavesTheRestOfTheFourTimesAtlas) {
    const FontSheetImages sheets = fontSheets(FontSheetLayout::Retail1x, patternedFontTexel);
    struct Case {
        int width;
        int height;
        int usedColumns;
        int usedRows;
    };
    // The column limit is 106 * 4 = 424, which keeps the page off the extra glyph cells. Rows are
    // limited by the atlas at 512 or by the page's own height.
    const Case cases[] = {{1024, 1024, 424, 512}, {1024, 300, 424, 300}, {200, 100, 200, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        constexpr int kSize = 512;
        std::vector<std::uint8_t> atlas(kSize * kSize * 4);
        for (const game::TimImage& image : sheets.images) {
            // The sheets are blitted here by hand rather than through a build, whose result with a
            // page would already be refined.
            game::FontSheet{image}.blitIntoAtlas(atlas, kSize, 4);
        }
        const game::DecodedImage page = positionedPage(c.width, c.height);
        game::overlayHdFontPage(atlas, kSize, page);
        // Steps of 3 save time yet still reach each position inside the 4 x 4 blocks, as 3 and 4
        // share no factor. Column 423, the last one the page may cover, is among those sampled.
        for (int row = 0; row < kSize; row += 3) {
            for (int column = 0; column < kSize; column += 3) {
                const bool fromPage = column < c.usedColumns && row < c.usedRows;
                const Texel expected = fromPage ? atlasTexel(page.rgba, c.width, column, row)
                                                : sheetTexelAt(sheets, patternedFontTexel, 4, column, row);
                ASSERT_EQ(atlasTexel(atlas, kSize, column, row), expected)
                    << "texel (" << column << ", " << row << ")";
            }
        }
    }
}

TEST(NativeFontAtlas, HdPageColoursLeaveTheirPremultipliedFormAndFaintTexelsAreClear) {
    struct Case {
        Texel page;
        Texel atlas;
    };
    // Each colour becomes colour * 255 / alpha, rounded down and capped at 255. At alpha 32, 16
    // gives 127, 200 would give 1593 and is capped, and 3 gives 23. Alpha 31 is the strongest that
    // is dropped.
    const Case cases[] = {
        {{16, 200, 3, 31}, kClear},
        {{16, 200, 3, 32}, {127, 255, 23, 32}},
        {{0, 0, 0, 0}, kClear},
        {{255, 128, 1, 255}, {255, 128, 1, 255}},
        {{100, 50, 25, 100}, {255, 127, 63, 100}},
    };
    for (const Case& c : cases) {
        constexpr int kSize = 128;
        // The filler 77 shows that a faint page texel is written as clear, not skipped, and that
        // the neighbour outside the 1 x 1 page is left alone.
        std::vector<std::uint8_t> atlas(kSize * kSize * 4, 77);
        const game::DecodedImage page{1, 1, {c.page.begin(), c.page.end()}};
        game::overlayHdFontPage(atlas, kSize, page);
        EXPECT_EQ(atlasTexel(atlas, kSize, 0, 0), c.atlas) << int(c.page[0]) << " at alpha " << int(c.page[3]);
        EXPECT_EQ(atlasTexel(atlas, kSize, 1, 0), (Texel{77, 77, 77, 77}));
    }
}

game::DecodedImage noisyPage(int width, int height, unsigned seed) {
    // The generator yields the same sequence for the same seed, so a failure repeats. Alpha is
    // drawn independently of the colours, so many colours exceed it and run into the cap at 255.
    std::mt19937 random(seed);
    game::DecodedImage page{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 4)};
    for (std::uint8_t& byte : page.rgba) {
        byte = static_cast<std::uint8_t>(random());
    }
    return page;
}

TEST(NativeFontAtlas, ARefinedAtlasHoldsOnlyClearTexelsAndGreyInkOfAlphaTwentyFourAndAbove) {
    const FontSheetImages sheets = fontSheets(FontSheetLayout::Retail1x, patternedFontTexel);
    for (const Language language : {Language::English, Language::Portuguese}) {
        // The page is 300 columns wide, so the refined atlas is made partly from noise and partly
        // from the sheets to its right, and for Portuguese from the composed glyphs as well.
        const NativeFontAtlas atlas = build(sheets, language, [] { return noisyPage(300, 512, 5); });
        ASSERT_EQ(atlas.size, 512);
        std::set<int> alphas;
        for (int row = 0; row < atlas.size; ++row) {
            for (int column = 0; column < atlas.size; ++column) {
                const Texel texel = atlasTexel(atlas.rgba, atlas.size, column, row);
                if (texel != kClear) {
                    // Alpha is replaced by 255 for this comparison, so only the colour is judged
                    // here; the strength has its own check.
                    ASSERT_EQ((Texel{texel[0], texel[1], texel[2], 255}), kInk) << column << ", " << row;
                    ASSERT_GE(texel[3], 24) << column << ", " << row;
                }
                alphas.insert(texel[3]);
            }
        }
        // Both kinds are there, and the ink is not all of one strength.
        EXPECT_TRUE(alphas.contains(0));
        EXPECT_GT(alphas.size(), 100u);
    }
}

TEST(NativeFontAtlas, RefiningClosesAGlyphAndSoftensItsEdge) {
    // One bright 5 x 5 square with a one-texel hole: the hole fills, the inside is full, the edge is half.
    constexpr int kSize = 128;
    std::vector<std::uint8_t> atlas(kSize * kSize * 4, 0);
    for (int row = 10; row < 15; ++row) {
        for (int column = 10; column < 15; ++column) {
            if (row == 12 && column == 12) {
                continue;
            }
            const std::size_t at = (std::size_t(row) * kSize + std::size_t(column)) * 4;
            // The square is white, so finding the ink grey afterwards shows that refining replaces
            // the colour and keeps only the shape.
            atlas[at] = atlas[at + 1] = atlas[at + 2] = atlas[at + 3] = 255;
        }
    }
    game::refineReplacementFontAtlas(atlas, kSize);
    // Full alpha here needs the hole to be filled before the edge is softened; softening alone
    // would leave the centre, and its neighbour at column 11, below 255.
    EXPECT_EQ(atlasTexel(atlas, kSize, 12, 12), kInk);
    EXPECT_EQ(atlasTexel(atlas, kSize, 11, 12), kInk);
    // The left edge column: half of itself and a quarter of the full neighbour, each way: 0.75 x 0.75 etc.
    EXPECT_EQ(atlasTexel(atlas, kSize, 10, 12), (Texel{232, 232, 236, 191}));
    // One column outside the square only the quarter from the full neighbour arrives: 255 / 4 is
    // 63 after rounding down. On the edge itself it is 255 * 0.75 = 191, as the rows above and
    // below are full there.
    EXPECT_EQ(atlasTexel(atlas, kSize, 9, 12), (Texel{232, 232, 236, 63}));
    // Filling the hole must not make the square grow: were it one texel wider, the softening would
    // put ink in this column.
    EXPECT_EQ(atlasTexel(atlas, kSize, 8, 12), kClear);
    EXPECT_EQ(atlasTexel(atlas, kSize, 9, 9), kClear); // 0.25 x 0.25 of full is below 24
}

TEST(NativeFontAtlas, OnlyRetailSheetsAskForTheHdPageAndAPageThatFailsIsNone) {
    // Counts calls of the source, because the size of the atlas alone would not show a page that
    // was fetched and then ignored.
    int asked = 0;
    const auto page = [&asked] {
        ++asked;
        return std::optional<game::DecodedImage>(positionedPage(64, 64));
    };
    for (const Language language : {Language::English, Language::Portuguese}) {
        const FontSheetImages native = fontSheets(FontSheetLayout::Native2x, patternedFontTexel);
        EXPECT_EQ(build(native, language, page).size, 256);
        EXPECT_EQ(asked, 0);
    }
    const FontSheetImages retail = fontSheets(FontSheetLayout::Retail1x, patternedFontTexel);
    // With a page the atlas is 512 a side even for English, which would otherwise get 128.
    EXPECT_EQ(build(retail, Language::English, page).size, 512);
    EXPECT_EQ(asked, 1);

    struct Case {
        const char* what;
        game::HdFontPageSource source;
    };
    // Four ways to have no usable page. The third claims 4 x 4 texels, which need 64 bytes, but
    // brings 60; the last has a default image without any texels.
    const Case fallbacks[] = {
        {"no page", [] { return std::optional<game::DecodedImage>(); }},
        {"a source that throws", []() -> std::optional<game::DecodedImage> { throw std::runtime_error("bad"); }},
        {"texels short of the size", [] { return std::optional<game::DecodedImage>({4, 4, std::vector<std::uint8_t>(60)}); }},
        {"no texels", [] { return std::optional<game::DecodedImage>(game::DecodedImage{}); }},
    };
    // The reference is a build without a source. The fallbacks must match it byte for byte, so a
    // bad page may neither enlarge the atlas nor leave traces in it, and the exception must not
    // escape.
    const NativeFontAtlas plain = build(retail, Language::English);
    for (const Case& c : fallbacks) {
        const NativeFontAtlas atlas = build(retail, Language::English, c.source);
        EXPECT_EQ(atlas.size, 128) << c.what;
        EXPECT_EQ(atlas.rgba, plain.rgba) << c.what;
    }
}

TEST(NativeFontAtlas, ABuildWithAnHdPageDumpsItsThreeStagesIntoTheNamedFolder) {
    const TempDir dumps;
    ScopedEnvironment environment;
    // The variable names the folder the build writes to, so it has to be set before the build
    // runs.
    environment.set("CXVHD_DUMP_FONT", dumps.path().string());
    const FontSheetImages sheets = fontSheets(FontSheetLayout::Retail1x, patternedFontTexel);
    const game::DecodedImage page = noisyPage(100, 80, 9);
    // The page is kept outside the source, since the expected HD stage is computed from the same
    // texels further down.
    const NativeFontAtlas atlas = build(sheets, Language::English, [&] { return std::optional(page); });

    const std::vector<std::uint8_t> retail = readFile(dumps.path() / "retail_512.rgba");
    const std::vector<std::uint8_t> hd = readFile(dumps.path() / "hd_512.rgba");
    ASSERT_EQ(retail.size(), 512u * 512u * 4u);
    ASSERT_EQ(hd.size(), retail.size());
    // The last stage must be exactly what the build returns, which ties the dump to the atlas in
    // use.
    EXPECT_EQ(readFile(dumps.path() / "refined_512.rgba"), atlas.rgba);
    // The dumped bytes are wrapped as an atlas so that the sheet comparison can run on them; 512
    // columns at scale 4 cover the whole width.
    NativeFontAtlas retailAtlas{512, retail};
    EXPECT_EQ(firstSheetMismatch(retailAtlas, sheets, patternedFontTexel, 4, 512), std::nullopt);
    // The HD stage is the retail one with the page over its corner.
    for (int row = 0; row < 512; row += 7) {
        for (int column = 0; column < 512; column += 5) {
            // The clamping only keeps the lookup inside the 100 x 80 page; beyond its edges the
            // value read is not used.
            const Texel source = atlasTexel(page.rgba, 100, std::min(column, 99), std::min(row, 79));
            const bool fromPage = column < 100 && row < 80;
            Texel expected = atlasTexel(retail, 512, column, row);
            if (fromPage) {
                // A page texel starts as clear and stays so below alpha 32, so a faint one hides
                // the sheet beneath it. The same bound keeps the division from meeting an alpha of
                // 0.
                expected = kClear;
                if (source[3] >= 32) {
                    for (int channel = 0; channel < 3; ++channel) {
                        expected[std::size_t(channel)] = static_cast<std::uint8_t>(
                            std::min(source[std::size_t(channel)] * 255 / source[3], 255));
                    }
                    expected[3] = source[3];
                }
            }
            ASSERT_EQ(atlasTexel(hd, 512, column, row), expected) << column << ", " << row;
        }
    }
}

TEST(NativeFontAtlas, NothingIsDumpedWithoutAnHdPageAndAFolderThatCannotBeWrittenIsSkipped) {
    const TempDir dumps;
    ScopedEnvironment environment;
    environment.set("CXVHD_DUMP_FONT", dumps.path().string());
    const FontSheetImages sheets = fontSheets(FontSheetLayout::Retail1x, patternedFontTexel);
    // Portuguese enlarges and composes its atlas here, yet nothing is written: the dump depends on
    // the HD page, not on the variable alone.
    build(sheets, Language::Portuguese);
    EXPECT_TRUE(std::filesystem::is_empty(dumps.path()));

    // The parent folder is absent too. The build must neither create it, which the last check
    // would notice, nor fail because of it.
    environment.set("CXVHD_DUMP_FONT", (dumps.path() / "missing" / "folder").string());
    EXPECT_EQ(build(sheets, Language::English, [] { return std::optional(positionedPage(8, 8)); }).size, 512);
    EXPECT_TRUE(std::filesystem::is_empty(dumps.path()));
}

TEST(NativeFontAtlas, SheetsOfAnotherLayoutOrThatTheAtlasCannotHoldAreRefusedWithTheirMessages) {
    // The three refusals: sizes that match no layout as a set, a sheet that is not usable 8-bit
    // data with a full palette, and a sheet that lies beyond the atlas.
    const auto neither = invalidData("Font pack is neither the retail 1x nor native 2x atlas");
    const auto notIndexed = invalidData("Font sheet is not an indexed 8-bit TIM");
    const auto exceeds = invalidData("Font sheet exceeds its native atlas");
    struct Case {
        const char* what;
        std::function<void(std::vector<game::TimImage>&)> change;
        ThrownError error;
    };
    // Each case spoils one property of valid retail sheets. FONTC is 123 rows high, so y 5 just
    // fits 128 and y 6 does not. At y 0xFFFF a 16-bit sum would wrap to 122 and seem to fit, so
    // the bounds need wider arithmetic.
    const std::vector<Case> cases = {
        {"FONTC two texels narrower", [](auto& s) { s[2].pixels.width -= 1; }, neither},
        {"FONTB one row shorter", [](auto& s) { s[1].pixels.height -= 1; }, neither},
        {"FONTA at 2x among 1x sheets", [](auto& s) { s[0].pixels.width *= 2, s[0].pixels.height *= 2; }, neither},
        {"FONTA 4-bit, as wide in texels",
         [](auto& s) { s[0].pixelMode = 0, s[0].pixels.width = 8; }, notIndexed},
        {"FONTB without its palette", [](auto& s) { s[1].clut.reset(); }, notIndexed},
        {"FONTC with 255 colours", [](auto& s) { s[2].clut->words.pop_back(); }, notIndexed},
        {"FONTA left of the font page", [](auto& s) { s[0].pixels.x = 831; }, notIndexed},
        {"FONTB short of its words", [](auto& s) { s[1].pixels.words.resize(100); }, notIndexed},
        {"FONTC one row too low", [](auto& s) { s[2].pixels.y = 6; }, exceeds},
        {"FONTB past the right edge", [](auto& s) { s[1].pixels.x = 881; }, exceeds},
        {"FONTA at the largest VRAM x", [](auto& s) { s[0].pixels.x = 0xFFFF; }, exceeds},
        {"FONTC at the largest VRAM y", [](auto& s) { s[2].pixels.y = 0xFFFF; }, exceeds},
    };
    for (const Case& c : cases) {
        // Fresh sheets for each case keep one change from carrying over into the next.
        FontSheetImages sheets = fontSheets(FontSheetLayout::Retail1x, patternedFontTexel);
        c.change(sheets.images);
        // Portuguese builds at another scale, so both languages are tried to show that the refusal
        // and its message do not depend on it.
        for (const Language language : {Language::English, Language::Portuguese}) {
            EXPECT_EQ(thrownError([&] { build(sheets, language); }), c.error) << c.what;
        }
    }
}

} // namespace
} // namespace cx::test
