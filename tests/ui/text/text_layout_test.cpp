#include "game/language/language.h"
#include "support/active_language.h"
#include "ui/text/text_layout.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using test::ActiveLanguage;

TEST(TextWidth, SumsTheAdvancesLessTheLastSpacingInTheActiveLanguage) {
    struct Case {
        Language language;
        std::string text;
        int width;
    };
    const std::vector<Case> cases = {
        {Language::English, "", 0},
        {Language::English, " ", 2},             // a space advances 4, less the spacing after it
        {Language::English, "#~", 0},            // bytes without a glyph take no room
        {Language::English, "AB", 6 + 2 + 5},    // widths and one spacing between them
        {Language::English, "A B", 6 + 4 + 5 + 2},
        {Language::English, "A ", 6 + 2 + 4 - 2}, // the last 2 goes even after a trailing space
        {Language::English, "\xE0", 0},          // no Cyrillic in the retail font
        {Language::Russian, "\xE0", 5},          // the second Cyrillic glyph
        {Language::Russian, "W", 8},             // Russian narrows the W
        {Language::English, "W", 9},
        {Language::Portuguese, "\x9A", 7},       // the cross symbol
        {Language::Portuguese, "\x9E", 0},       // past the symbols
        {Language::Portuguese, "\x80\x9A", 5 + 2 + 7},
    };
    for (const Case& c : cases) {
        const ActiveLanguage language(c.language);
        EXPECT_EQ(textWidth(c.text), c.width) << int(c.language) << " \"" << c.text << "\"";
    }
}

TEST(WrapTextLines, MovesWholeWordsSplitsOverlongOnesAndKeepsExplicitBreaks) {
    struct Case {
        std::string text;
        int maxWidth;
        std::string wrapped;
    };
    const std::vector<Case> cases = {
        {"", 10, ""},
        {"A B", 0, "A B"},                 // no width: unchanged
        {"A B", -5, "A B"},
        {"A\n\nB", 100, "A\n\nB"},         // the empty line stays
        {"A B ", 100, "A B"},              // the final space goes
        {"A\n", 100, "A\n"},               // a final break of the text stays
        {"A  \n", 100, "A\n"},             // spaces before a break go
        {"AB CD", 13, "AB\nCD"},           // AB is 13 wide: CD moves down whole
        {"AB CD", 32, "AB CD"},            // 13, the gap of 6 (spacing and space), 13: fits exactly
        {"AB CD", 31, "AB\nCD"},
        {"AB   CD", 13, "AB\nCD"},         // runs of spaces are one gap
        {"  AB", 100, "AB"},               // leading spaces go
        {"WWW", 10, "W\nW\nW"},            // a word wider than the line splits between bytes
        {"iW", 5, "i\nW"},                 // a glyph wider than the line stands alone
        {"WWW A", 21, "W\nW\nW A"},       // after a split the last spacing is taken back: 9 + 6 + 6 fits
        {"WWW A", 20, "W\nW\nW\nA"},
        {"A B\n", 5, "A\nB\n"},
        {"AB\nCD EF", 13, "AB\nCD\nEF"},
        {"#### A", 3, "####\nA"},          // a word of bytes without glyphs is 0 wide and fits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wrapTextLines(c.text, c.maxWidth), c.wrapped) << "\"" << c.text << "\" in " << c.maxWidth;
    }
}

TEST(WrapTextLines, NoLineOfAWrappedTextIsWiderThanTheWidthUnlessItIsOneGlyph) {
    const std::string text = "The quick brown fox jumps over the lazy dog while WWWWWWWWWWWWWWWW waits";
    for (int maxWidth = 1; maxWidth < 200; maxWidth += 7) {
        const std::string wrapped = wrapTextLines(text, maxWidth);
        std::size_t at = 0;
        while (at <= wrapped.size()) {
            const std::size_t end = std::min(wrapped.find('\n', at), wrapped.size());
            const std::string_view line(wrapped.data() + at, end - at);
            EXPECT_TRUE(textWidth(line) <= maxWidth || line.size() == 1) << maxWidth << ": \"" << line << "\"";
            EXPECT_FALSE(line.empty()) << maxWidth;
            at = end + 1;
        }
    }
}

TEST(FormatAmmoCounter, LoadedInTwoDigitsAndTheReserveAfterASlashWhenThereIsOne) {
    WeaponDefinition counted;
    counted.showsAmmoCounter = true;
    WeaponDefinition uncounted;
    struct Case {
        const WeaponDefinition* weapon;
        std::uint16_t loaded;
        std::uint16_t reserve;
        std::string text;
    };
    const std::vector<Case> cases = {
        {&counted, 0, 5, "00/05"},
        {&counted, 7, 0, "07"},
        {&counted, 15, 45, "15/45"},
        {&counted, 3, 100, "03/100"},
        {&counted, 120, 1500, "99/999"},
        {&counted, 65535, 65535, "99/999"},
        {&uncounted, 15, 45, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatAmmoCounter(*c.weapon, WeaponSlot{1, c.loaded, c.reserve}), c.text)
            << c.loaded << "/" << c.reserve;
    }
}

TEST(ReticleScale, FollowsTheDistanceWithinItsBoundsAndIsNeutralWithoutAUsableDistance) {
    struct Case {
        int projection;
        double distance;
        double scale;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {320, 3072.0, 0.8}, {320, 6144.0, 0.4}, {640, 3072.0, 1.6}, {320, 0.0, 0.8},  {320, -10.0, 0.8},
        {320, 100.0, 2.4},  {320, 1e9, 0.08},   {0, 3072.0, 0.8},   {-320, 3072.0, 0.8}, {320, nan, 0.8},
        {320, inf, 0.8},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(reticleScale(c.projection, c.distance), c.scale) << c.projection << " " << c.distance;
    }
}

TEST(RadarLayout, OpensInTwelveStepsBlendingBetweenThem) {
    struct Case {
        double step;
        RadarLayout layout;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {0.0, {0, 0, 0, 0, 0, 0, 0}},
        {-3.0, {0, 0, 0, 0, 0, 0, 0}},
        {nan, {0, 0, 0, 0, 0, 0, 0}},
        {0.5, {1, 1, 1, 0, 0, 0, 0}},   // half of step 1: outer 2 x 1
        {6.0, {6, 12, 10, 4, 3, 0, 0}}, // inner ((108 / 12) x 6) / 12 = 4, ((90 / 12) x 6) / 12 = 3
        {11.5, {11, 23, 19, 16, 13, 9, 6}},
        {12.0, {12, 24, 20, 18, 15, 9, 8}},
        {30.0, {12, 24, 20, 18, 15, 9, 8}},
    };
    for (const Case& c : cases) {
        const RadarLayout layout = radarLayout(c.step);
        EXPECT_EQ(layout, c.layout) << c.step << ": " << int(layout.openLevel) << " " << layout.outerHalfWidth
                                    << "x" << layout.outerHalfHeight << " " << layout.innerHalfWidth << "x"
                                    << layout.innerHalfHeight << " " << layout.frameHalfWidth << "x"
                                    << layout.frameHalfHeight;
    }
}

} // namespace
} // namespace cx::game
