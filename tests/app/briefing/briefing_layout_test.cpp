#include "app/briefing/briefing_layout.h"
#include "support/active_language.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using game::Language;
using test::ActiveLanguage;

struct Placed {
    int x = 0;
    int y = 0;
    friend bool operator==(const Placed&, const Placed&) = default;
};

std::ostream& operator<<(std::ostream& out, const Placed& placed) {
    return out << '(' << placed.x << ", " << placed.y << ')';
}

struct Laid {
    int lines = 0;
    std::vector<Placed> glyphs;
};

Laid layout(std::string_view text, int bottom = kBriefingTextBottom) {
    std::vector<BriefingGlyph> glyphs;
    Laid laid;
    laid.lines =
        layoutBriefingText(text, kBriefingTextLeft, kBriefingTextTop, kBriefingTextRight, bottom, glyphs);
    for (const BriefingGlyph& glyph : glyphs) {
        laid.glyphs.push_back({glyph.x, glyph.y});
    }
    return laid;
}

constexpr int kLeft = kBriefingTextLeft;
constexpr int kTop = kBriefingTextTop;
constexpr int kNext = kTop + kBriefingLineHeight;

TEST(BriefingLayout, WrapsWordsAtTheLanguagesRightEdge) {
    // 'A' is 6 wide (advance 8) and 'E' 4 (advance 6) in every language's table. The first word of 36 A and
    // EE ends at x 337; after the space the word "A" would end at 347: the English edge, 2 past the others'.
    const std::string fitsOnlyInEnglish = std::string(36, 'A') + "EE A";
    // 40 A in one word: the line holds the glyphs up to the one ending at 347 (39) or at 339 (38).
    const std::string overlong(40, 'A');
    struct Case {
        Language language;
        std::string text;
        int lines;
        std::size_t glyph;
        Placed at;
    };
    const std::vector<Case> cases = {
        {Language::English, fitsOnlyInEnglish, 1, 38, {341, kTop}},
        {Language::Russian, fitsOnlyInEnglish, 2, 38, {kLeft, kNext}},
        {Language::Portuguese, fitsOnlyInEnglish, 2, 38, {kLeft, kNext}},
        {Language::English, overlong, 2, 38, {341, kTop}},
        {Language::English, overlong, 2, 39, {kLeft, kNext}},
        {Language::Russian, overlong, 2, 37, {333, kTop}},
        {Language::Russian, overlong, 2, 38, {kLeft, kNext}},
    };
    for (const Case& c : cases) {
        const ActiveLanguage language(c.language);
        const Laid laid = layout(c.text);
        SCOPED_TRACE(testing::Message() << "language " << int(c.language) << " text " << c.text);
        EXPECT_EQ(laid.lines, c.lines);
        ASSERT_GT(laid.glyphs.size(), c.glyph);
        EXPECT_EQ(laid.glyphs[c.glyph], c.at);
    }
}

TEST(BriefingLayout, PlacesSpacesNewLinesAndSkipsWhatHasNoGlyph) {
    // 'A' 6 wide, 'B' 5: a glyph advances its width and 2, a space 4.
    struct Case {
        std::string text;
        int lines;
        std::vector<Placed> glyphs;
    };
    const std::vector<Case> cases = {
        {"AB", 1, {{kLeft, kTop}, {kLeft + 8, kTop}}},
        {"A B", 1, {{kLeft, kTop}, {kLeft + 12, kTop}}},
        {"A\rB", 1, {{kLeft, kTop}, {kLeft + 8, kTop}}},
        {"A\r\nB", 2, {{kLeft, kTop}, {kLeft, kNext}}},
        {"A#B", 1, {{kLeft, kTop}, {kLeft + 8, kTop}}},
        {"\n\nA", 3, {{kLeft, kTop + 16}}},
        {"", 1, {}},
        // A line starting with spaces keeps them.
        {"  A", 1, {{kLeft + 8, kTop}}},
    };
    for (const Case& c : cases) {
        const Laid laid = layout(c.text);
        EXPECT_EQ(laid.lines, c.lines) << c.text;
        EXPECT_EQ(laid.glyphs, c.glyphs) << c.text;
    }
}

TEST(BriefingLayout, DropsGlyphsBelowTheBottomButKeepsCountingTheirLines) {
    // Room for one line: 80 A wrap onto three lines (39, 39, 2) of which only the first is placed.
    const Laid laid = layout(std::string(80, 'A'), kTop + kBriefingLineHeight);
    EXPECT_EQ(laid.lines, 3);
    ASSERT_EQ(laid.glyphs.size(), 39u);
    EXPECT_EQ(laid.glyphs.back(), (Placed{kLeft + 38 * 8, kTop}));
}

TEST(BriefingLayout, RevealsOneGlyphPerLineAndStep) {
    struct Case {
        int glyphs;
        int lines;
        int lastIncompleteStep; // -1: complete from step 0
        int completeStep;
    };
    const std::vector<Case> cases = {
        {30, 3, 8, 9},
        {5, 1, 3, 4},
        {2, 3, -1, 0},
        {0, 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.glyphs << " glyphs on " << c.lines << " lines");
        if (c.lastIncompleteStep >= 0) {
            EXPECT_LT(revealedGlyphCount(c.glyphs, c.lines, c.lastIncompleteStep), c.glyphs);
        }
        EXPECT_EQ(revealedGlyphCount(c.glyphs, c.lines, c.completeStep), c.glyphs);
        EXPECT_EQ(revealSteps(c.glyphs, c.lines), c.glyphs == 0 ? 0 : c.completeStep + 1);
    }
    EXPECT_EQ(revealedGlyphCount(30, 3, 0), 3);
}

TEST(BriefingLayout, ProgressRunsFromOneShareOfTheLongestTextToOne) {
    const std::vector<int> steps = {10, 5, 0};
    struct Case {
        double clock;
        double progress;
    };
    for (const Case& c : std::vector<Case>{{0.0, 0.1},
                                           {-4.0, 0.1},
                                           {std::nan(""), 0.1},
                                           {4.5, 0.55},
                                           {9.0, 1.0},
                                           {200.0, 1.0},
                                           {HUGE_VAL, 1.0}}) {
        EXPECT_DOUBLE_EQ(revealProgress(steps, c.clock), c.progress) << c.clock;
    }
    EXPECT_DOUBLE_EQ(revealProgress(std::vector<int>{0, 0, 0}, 0.0), 1.0);
}

TEST(BriefingLayout, GlyphsFadeFromWhiteTowardTheTextColour) {
    struct Case {
        int age;
        game::ScreenColour colour;
    };
    const std::vector<Case> cases = {
        {0, {255, 255, 255}},
        {1, {219, 224, 242}},
        {2, {192, 201, 232}},
        // Each step moves a quarter of the distance, rounded toward zero: it stops within 3 of the target.
        {64, {113, 133, 203}},
    };
    for (const Case& c : cases) {
        const game::ScreenColour colour = glyphFadeColour(c.age);
        EXPECT_EQ((std::array<int, 3>{colour.r, colour.g, colour.b}),
                  (std::array<int, 3>{c.colour.r, c.colour.g, c.colour.b}))
            << "age " << c.age;
    }
    // On three lines glyph 17 appeared at step 5 and glyph 0 at step 0; age stops at 64.
    EXPECT_EQ(revealedGlyphColour(17, 3, 5).r, 255);
    EXPECT_EQ(revealedGlyphColour(0, 3, 2).r, glyphFadeColour(2).r);
    EXPECT_EQ(revealedGlyphColour(0, 3, 500).b, 203);
}

TEST(BriefingLayout, PromptPulsesOverSixtyFourSteps) {
    struct Case {
        int phase;
        int grey;
    };
    const std::vector<Case> cases = {{0, 0},   {7, 175}, {8, 200}, {31, 200}, {32, 200},
                                     {39, 25}, {40, 0},  {63, 0},  {64, 0},   {71, 175}};
    for (const Case& c : cases) {
        EXPECT_EQ(promptGreyLevel(c.phase), c.grey) << "phase " << c.phase;
    }
}

TEST(BriefingLayout, PromptEndsAtItsRightEdge) {
    // A 6 + 2, space 4, B 5: the last glyph's right edge is the prompt's end.
    struct Case {
        std::string text;
        int left;
    };
    const std::vector<Case> cases = {
        {"AB", kBriefingPromptRight - 13},
        {"A B", kBriefingPromptRight - 17},
        {"A#", kBriefingPromptRight - 6},
        {"", kBriefingPromptRight},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(promptLeft(c.text), c.left) << c.text;
    }
}

} // namespace
} // namespace cx::platform
