/*
 * Checks the launcher's geometry, scaled resources, fallback icon and texts by calling plain
 * functions and comparing their results, without opening a window. The layout takes a client size
 * in pixels, while the DPI goes into the window size, the fonts and the icons, so the two are
 * tested as separate inputs. The widening from UTF-8 to UTF-16 is tested by itself and also serves
 * as the validity check on the rows of the language tables. The tests share no state and can run
 * in any order.
 */
#include "launcher/core/launcher_layout.h"
#include "launcher/core/launcher_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace cx::platform {
namespace {

// The expected numbers follow from the margins. At 960 wide, two margins of 24 leave 912, three
// gaps of 8 leave 888, and a quarter of that is a tab of 222. Close ends at the right margin, 960
// - 24 - 124 = 812, and Play stands 12 pixels to its left, 812 - 12 - 148 = 652.
TEST(LauncherLayout, PlacesTabsButtonsAndContentByTheClientSize) {
    struct Case {
        int width, height;
        // The last tab has its own width because it runs up to the right margin; in the 10 pixel
        // client that remainder is negative and becomes 0, while the other tabs keep 1.
        int tabWidth, lastTabWidth, closeX, playX, bottomY;
        LauncherRect content;
    };
    const Case cases[] = {
        // The smallest client of the rule: tabs 62 wide, Close and Play pushed to their floors.
        {320, 240, 62, 320 - (24 + 3 * 70) - 24, 172, 24, 184, {24, 132, 272, 38}},
        {960, 720, 222, 960 - (24 + 3 * 230) - 24, 812, 652, 664, {24, 132, 912, 518}},
        // A client too small for the rule keeps every size non-negative.
        {10, 10, 1, 0, 24, 24, 0, {24, 132, 1, 1}},
    };
    for (const Case& c : cases) {
        const LauncherLayout layout = layoutLauncher(c.width, c.height);
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(layout.tabs[static_cast<std::size_t>(i)], (LauncherRect{24 + i * (c.tabWidth + 8), 78, c.tabWidth, 42}));
        }
        EXPECT_EQ(layout.tabs[3].width, c.lastTabWidth);
        EXPECT_EQ(layout.close, (LauncherRect{c.closeX, c.bottomY, 124, 42}));
        EXPECT_EQ(layout.play, (LauncherRect{c.playX, c.bottomY, 148, 42}));
        EXPECT_EQ(layout.content, c.content);
    }
}

// Sizes scale by DPI / 96, so 144 gives one and a half times the base. At a DPI of 1, 960 / 96 is
// 10 and 720 / 96 is 7.5, which rounds up to 8.
TEST(LauncherLayout, ScalesTheWindowButNotTheControlsWithTheDpi) {
    EXPECT_EQ(launcherClientSize(96), (LauncherSize{960, 720}));
    EXPECT_EQ(launcherMinimumClientSize(96), (LauncherSize{800, 620}));
    EXPECT_EQ(launcherClientSize(144), (LauncherSize{1440, 1080}));
    EXPECT_EQ(launcherMinimumClientSize(144), (LauncherSize{1200, 930}));
    // A DPI of 0 counts as 1 and gives no zero-sized window of a positive size's rounding.
    EXPECT_EQ(launcherClientSize(0), (LauncherSize{10, 8}));
    const LauncherResources resources = makeLauncherResources(144);
    EXPECT_EQ(resources.titleFontSize, 48.0F);
    EXPECT_EQ(resources.headingFontSize, 27.0F);
    EXPECT_EQ(resources.bodyFontSize, 24.0F);
    EXPECT_EQ(resources.bigIconSide, 48);
    EXPECT_EQ(resources.smallIconSide, 24);
    EXPECT_EQ(resources.bigIcon.size(), 48U * 48U);
    // Control positions are client pixels at any DPI.
    EXPECT_EQ(layoutLauncher(1440, 1080).tabs[0], (LauncherRect{24, 78, 342, 42}));
}

// The samples sit close to the edges of the shapes: at side 16, row 1 is still frame and row 2 is
// already field, so a frame one pixel too thin or too thick fails.
TEST(LauncherLayout, DrawsTheFallbackIconFrameFieldAndCross) {
    constexpr std::uint32_t kFrame = 0xFF5067C4;
    constexpr std::uint32_t kField = 0xFF070D1D;
    constexpr std::uint32_t kCross = 0xFFF29A2E;
    struct Pixel {
        int side, row, column;
        std::uint32_t colour;
    };
    const Pixel pixels[] = {
        {16, 0, 0, kFrame},  {16, 1, 8, kFrame},   {16, 2, 2, kField},  {16, 8, 8, kCross},  {16, 7, 9, kCross},
        {16, 2, 5, kField},  {16, 13, 13, kField}, {16, 14, 8, kFrame}, {32, 16, 16, kCross}, {32, 15, 17, kCross},
        {32, 16, 19, kField}, {32, 4, 16, kField}, {32, 29, 29, kField}, {32, 31, 0, kFrame},  {48, 24, 24, kCross},
        {48, 23, 25, kCross}, {48, 24, 27, kCross}, {48, 24, 29, kField}, {48, 2, 24, kField}, {48, 47, 47, kFrame},
        // A diagonal outside the cross stays the field.
        {48, 10, 10, kField},
    };
    for (const Pixel& p : pixels) {
        const std::vector<std::uint32_t> icon = makeFallbackIcon(p.side);
        ASSERT_EQ(icon.size(), static_cast<std::size_t>(p.side * p.side));
        // Pixels are stored row by row, so row 2, column 5 of a 16 pixel icon is entry 2 * 16 + 5
        // = 37.
        EXPECT_EQ(icon[static_cast<std::size_t>(p.row * p.side + p.column)], p.colour)
            << p.side << " row " << p.row << " column " << p.column;
    }
    EXPECT_TRUE(makeFallbackIcon(0).empty());
    EXPECT_TRUE(makeFallbackIcon(-5).empty());
}

// One bad sequence switches the whole string to widening byte by byte. Byte 0xC3 is -61 as a
// signed char and becomes 0xFFC3, while ASCII bytes keep their value.
TEST(LauncherLayout, WidensUtf8AndKeepsInvalidBytesOneUnitEach) {
    struct Case {
        std::string text;
        std::u16string wide;
    };
    const Case cases[] = {
        {"", u""},
        {"Play", u"Play"},
        {"Запуск", u"Запуск"},
        {"1920 \xC3\x97 1080", u"1920 \u00D7 1080"},
        {"\xF0\x9F\x8E\xAE", u"\U0001F3AE"},
        // Invalid anywhere: every byte becomes one unit, the high ones widened with their sign.
        {"a\xFF", u"a\uFFFF"},
        {"\xC3", u"\uFFC3"},
        {"\xC0\xAF", u"\uFFC0\uFFAF"},             // an overlong '/'
        {"\xED\xA0\x80", u"\uFFED\uFFA0\uFF80"},   // a surrogate
        {"\xF4\x90\x80\x80", u"\uFFF4\uFF90\uFF80\uFF80"}, // above U+10FFFF
        {"\xD0\x97\x80", u"\uFFD0\uFF97\uFF80"},   // a valid letter before a stray continuation
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8ToWide(c.text), c.wide) << c.text;
    }
}

TEST(LauncherTexts, EveryLanguageFillsEveryRowAndPicksItsRecord) {
    for (const game::Language language :
         {game::Language::English, game::Language::Russian, game::Language::Portuguese}) {
        const LauncherTexts& texts = launcherTexts(language);
        for (std::size_t row = 0; row < kLauncherTextCount; ++row) {
            EXPECT_FALSE(texts.rows[row].empty()) << static_cast<int>(language) << " row " << row;
            // Every row is valid UTF-8: the widening keeps no sign-widened unit.
            for (const char16_t unit : utf8ToWide(texts.rows[row])) {
                // Sign-widened bytes land in 0xFF80 to 0xFFFF, so a single unit in that range
                // means the row failed to decode.
                EXPECT_LT(unit, 0xFF80) << texts.rows[row];
            }
        }
    }
    EXPECT_EQ(launcherTexts(game::Language::Russian)[LauncherText::SettingsTab], "Графика");
    EXPECT_EQ(launcherTexts(game::Language::Portuguese)[LauncherText::Play], "Jogar");
    // A language value outside the three above falls back to the English record.
    EXPECT_EQ(launcherTexts(static_cast<game::Language>(7))[LauncherText::Close], "Close");
    EXPECT_EQ(launcherWindowTitle(game::Language::Portuguese), "Corvane Veridane HD PC");
    EXPECT_EQ(launcherWindowTitle(game::Language::Russian), "Corvane PC");
}

} // namespace
} // namespace cx::platform
