/*
 * Wraps text into positioned glyphs, then works out from the glyph and line counts how many show
 * at a step and in which colour. The reveal functions share one rule: each step uncovers as many
 * further glyphs, in text order, as there are lines. The count, the number of steps and the
 * colours therefore have to change together. No state is kept but a constant fade table, so time
 * comes in from the caller as a step, clock or phase.
 */
#include "app/briefing/briefing_layout.h"

#include "game/language/language.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cx::platform {
namespace {

constexpr int kNonEnglishInset = 2; // the other languages' glyph tables run wider

int advance(const game::GlyphMetrics& metrics) {
    return metrics.width + game::kGlyphSpacing;
}

bool endsWord(char c) {
    return c == ' ' || c == '\r' || c == '\n';
}

// The colour after each number of fade steps: every channel moves a quarter of the way (rounded toward zero)
// each step, so it stops a few units short of the target. Made once, as the page colours every glyph every
// frame.
constexpr std::array<game::ScreenColour, kBriefingFadeSteps + 1> makeFadeTable() {
    std::array<game::ScreenColour, kBriefingFadeSteps + 1> table{};
    int r = 255;
    int g = 255;
    int b = 255;
    for (std::size_t age = 0; age < table.size(); ++age) {
        table[age] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                      static_cast<std::uint8_t>(b)};
        // A gap of 3 or less divides to 0, which is where the channel stops; it never overshoots,
        // so the narrowing casts above hold.
        r += (kBriefingTextColour.r - r) / 4;
        g += (kBriefingTextColour.g - g) / 4;
        b += (kBriefingTextColour.b - b) / 4;
    }
    return table;
}
constexpr std::array<game::ScreenColour, kBriefingFadeSteps + 1> kFadeTable = makeFadeTable();

} // namespace

// Returns the number of lines the whole text takes, counting blank lines and those below the
// bottom, whose glyphs are not stored. Empty text counts as one line.
int layoutBriefingText(std::string_view text, int left, int top, int right, int bottom,
                       std::vector<BriefingGlyph>& glyphs) {
    glyphs.clear();
    const int usableRight =
        game::currentLanguage() == game::Language::English ? right : right - kNonEnglishInset;
    int x = left;
    int y = top;
    int lines = 1;
    const auto newLine = [&] {
        x = left;
        y += kBriefingLineHeight;
        ++lines;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '\n') {
            newLine();
            ++i;
            continue;
        }
        if (c == ' ') {
            x += game::kSpaceAdvance;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !endsWord(text[end])) {
            ++end;
        }
        // A word already at the left edge is not moved down, as a new line would give it no more
        // room.
        if (x != left) {
            int measure = 0;
            for (std::size_t k = i; k < end; ++k) {
                const game::GlyphMetrics metrics = game::glyphMetrics(static_cast<std::uint8_t>(text[k]));
                if (metrics.present != 0) {
                    measure += advance(metrics);
                }
            }
            // The spacing after the word's last glyph may hang over the edge, so it is taken off;
            // a word with no present glyphs has none to take off.
            if ((measure == 0 ? x : x + measure - game::kGlyphSpacing) > usableRight) {
                newLine();
            }
        }
        for (; i < end; ++i) {
            const game::GlyphMetrics metrics = game::glyphMetrics(static_cast<std::uint8_t>(text[i]));
            if (metrics.present == 0) {
                continue;
            }
            // Breaks a word wider than a whole line between glyphs. A single glyph too wide for
            // the line is still placed at the left edge.
            if (x != left && x + metrics.width > usableRight) {
                newLine();
            }
            if (y + kBriefingLineHeight <= bottom) {
                glyphs.push_back({metrics, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)});
            }
            x += advance(metrics);
        }
    }
    return lines;
}

int revealedGlyphCount(int glyphs, int lines, int step) {
    // With 4 lines, step 0 shows 4 glyphs and step 2 shows 12. The 64-bit product keeps a large
    // step from overflowing.
    const long long shown = static_cast<long long>(lines) * (static_cast<long long>(step) + 1);
    return static_cast<int>(std::min<long long>(shown, glyphs));
}

int revealSteps(int glyphs, int lines) {
    if (glyphs <= 0 || lines <= 0) {
        return 0;
    }
    // Rounds up: 10 glyphs on 4 lines need 13 / 4 = 3 steps, so the last glyph appears at step 2.
    return (glyphs + lines - 1) / lines;
}

double revealProgress(std::span<const int> stepsPerText, double pageClock) {
    int longest = 0;
    for (const int steps : stepsPerText) {
        longest = std::max(longest, steps);
    }
    if (longest == 0) {
        return 1.0;
    }
    // A clock before the start, or not a number, counts as the start.
    const double clock = pageClock >= 0.0 ? pageClock : 0.0;
    return std::min((clock + 1.0) / longest, 1.0);
}

game::ScreenColour glyphFadeColour(int age) {
    return kFadeTable[static_cast<std::size_t>(std::clamp(age, 0, kBriefingFadeSteps))];
}

game::ScreenColour revealedGlyphColour(int index, int lines, int step) {
    // The inverse of revealedGlyphCount: with 4 lines, glyph 9 appears at step 2, so at step 5 its
    // age is 3.
    const int appeared = lines > 0 ? index / lines : 0;
    return glyphFadeColour(std::min(step - appeared, kBriefingFadeSteps));
}

std::uint8_t promptGreyLevel(int phase) {
    // The second modulo brings negative phases into 0..63, so -1 becomes 63. The level climbs from
    // 0 to 175, holds 200 from 8 to 32, falls to 25 at 39, then stays 0.
    const int b = ((phase % 64) + 64) % 64;
    if (b < 8) {
        return static_cast<std::uint8_t>(25 * b);
    }
    if (b < 32) {
        return 200;
    }
    if (b < 40) {
        return static_cast<std::uint8_t>(1000 - 25 * b);
    }
    return 0;
}

int promptLeft(std::string_view text) {
    int width = 0;
    for (const char c : text) {
        if (c == ' ') {
            width += game::kSpaceAdvance;
            continue;
        }
        const game::GlyphMetrics metrics = game::glyphMetrics(static_cast<std::uint8_t>(c));
        if (metrics.present != 0) {
            width += advance(metrics);
        }
    }
    // The spacing after the last glyph is not drawn.
    return kBriefingPromptRight - std::max(width - game::kGlyphSpacing, 0);
}

} // namespace cx::platform
