#pragma once

// The arithmetic of the briefing page, apart from any drawing: the word wrap of its texts, the glyph-by-glyph
// reveal with its colour fade, the progress of the reveal and the pulse and placement of the continue prompt.

#include "ui/screen/screen_packets.h"
#include "ui/text/glyph_metrics.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace cx::platform {

// One placed character: its cell in the font sheet and where its top-left corner goes on the page.
struct BriefingGlyph {
    game::GlyphMetrics metrics;
    std::int16_t x = 0;
    std::int16_t y = 0;

    friend bool operator==(const BriefingGlyph&, const BriefingGlyph&) = default;
};

// Where the page's texts go: lines of 8 pixels from the left edge, wrapped at the right edge, and no glyph
// placed whose line would reach below the bottom.
inline constexpr int kBriefingTextLeft = 37;
inline constexpr int kBriefingTextTop = 30;
inline constexpr int kBriefingTextRight = 347;
inline constexpr int kBriefingTextBottom = 200;
inline constexpr int kBriefingLineHeight = 8;

// The fade's end colour and the most steps it runs.
inline constexpr game::ScreenColour kBriefingTextColour{110, 130, 200};
inline constexpr int kBriefingFadeSteps = 64;

// The continue prompt: its last glyph ends at this x, on this line.
inline constexpr int kBriefingPromptRight = 362;
inline constexpr int kBriefingPromptTop = 218;

// Word-wraps text into glyphs (cleared first, then filled; their capacity is kept) and returns the number of
// lines, the dropped ones below the bottom included. Outside English the right edge is 2 pixels further in.
// "\r" is ignored, "\n" starts a line, a word that does not fit starts a line, and a word longer than a line
// breaks inside; bytes without a glyph take no room.
int layoutBriefingText(std::string_view text, int left, int top, int right, int bottom,
                       std::vector<BriefingGlyph>& glyphs);

// How many of a text's glyphs show at a reveal step: one more per line at every step.
int revealedGlyphCount(int glyphs, int lines, int step);

// The first step at which every glyph of a text shows, counted from 1 (0 for a text without glyphs).
int revealSteps(int glyphs, int lines);

// The share of the reveal done, 0..1, from the steps each text needs (the largest counts) and the page clock;
// 1 when no text needs any.
double revealProgress(std::span<const int> stepsPerText, double pageClock);

// The colour of a glyph `age` steps after it appeared: white at 0, fading toward kBriefingTextColour.
game::ScreenColour glyphFadeColour(int age);

// The colour of glyph `index` (layout order) of a text of `lines` lines at a reveal step.
game::ScreenColour revealedGlyphColour(int index, int lines, int step);

// The prompt's grey level at a phase (steps since the page became complete): a pulse 64 steps long.
std::uint8_t promptGreyLevel(int phase);

// The x at which the one-line prompt starts so that its last glyph ends at kBriefingPromptRight.
int promptLeft(std::string_view text);

} // namespace cx::platform
