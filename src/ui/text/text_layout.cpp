/*
 * Measures and wraps game text, and works out three HUD values that stand apart from it: the
 * ammunition string, the reticle's scale and the radar's sizes. wrapTextLines cuts its text at
 * newlines and spaces and hands the words to placeWord, which joins each to the current line,
 * breaks before it or splits it, and writes to a WrappedText. Widths are kept without the spacing
 * after a line's last glyph. The language's glyph table is fetched once per call and passed down,
 * so a text is measured in one font throughout.
 */
#include "ui/text/text_layout.h"

#include "ui/text/glyph_metrics.h"

#include <algorithm>
#include <cmath>

namespace cx::game {
namespace {

constexpr std::uint16_t kLoadedLimit = 99;
constexpr std::uint16_t kReserveLimit = 999;

// The advance of one byte: a space's, a glyph's width and spacing, nothing for a byte without a glyph.
int advanceOf(const GlyphTable& table, std::uint8_t c) noexcept {
    if (c == ' ') {
        return kSpaceAdvance;
    }
    const GlyphMetrics& glyph = table[c];
    return glyph.present != 0 ? glyph.width + kGlyphSpacing : 0;
}

int measure(const GlyphTable& table, std::string_view text) noexcept {
    int sum = 0;
    for (const char c : text) {
        // A plain char may be signed, so a byte such as 0x80 must become unsigned before it
        // indexes the table.
        sum += advanceOf(table, static_cast<std::uint8_t>(c));
    }
    return sum > 0 ? sum - kGlyphSpacing : 0;
}

// The output of the wrap, one line at a time.
class WrappedText {
public:
    explicit WrappedText(std::size_t inputSize) { text_.reserve(inputSize + inputSize / 16); }

    bool lineEmpty() const noexcept { return text_.size() == lineStart_; }
    void breakLine() {
        while (text_.size() > lineStart_ && text_.back() == ' ') {
            text_.pop_back();
        }
        text_.push_back('\n');
        lineStart_ = text_.size();
        width = 0;
    }
    void append(std::string_view part) { text_.append(part); }
    void append(char c) { text_.push_back(c); }
    std::string take(bool keepFinalBreaks) {
        while (!keepFinalBreaks && !text_.empty() && text_.back() == '\n') {
            text_.pop_back();
        }
        return std::move(text_);
    }

    // Drawn width of the current line, less the spacing after its last glyph. append does not
    // touch it, so the caller updates it alongside.
    int width = 0;

private:
    std::string text_;
    std::size_t lineStart_ = 0;
};

void placeWord(WrappedText& out, const GlyphTable& table, std::string_view word, int maxWidth) {
    const int w = measure(table, word);
    if (!out.lineEmpty()) {
        // The gap is the space's advance and the spacing after the glyph before it, which the line's width
        // left out: counting the space alone let every joined word push the line 2 units past the width.
        constexpr int kGap = kSpaceAdvance + kGlyphSpacing;
        if (out.width + kGap + w <= maxWidth) {
            out.append(' ');
            out.append(word);
            out.width += kGap + w;
            return;
        }
        out.breakLine();
    }
    if (w <= maxWidth) {
        out.append(word);
        out.width = w;
        return;
    }
    // Wider than a whole line: split between bytes, each piece as wide as a line takes.
    for (const char c : word) {
        const int a = advanceOf(table, static_cast<std::uint8_t>(c));
        // The empty-line test lets a glyph wider than maxWidth stand alone; without it a blank
        // line would come before that glyph.
        if (!out.lineEmpty() && out.width + a > maxWidth) {
            out.breakLine();
        }
        out.append(c);
        out.width += a;
    }
    // The loop counted the spacing after the last glyph too; taking it off restores the form kGap
    // expects when the next word joins.
    if (out.width >= kGlyphSpacing) {
        out.width -= kGlyphSpacing;
    }
}

void appendDigits(std::string& text, unsigned value, int minimumDigits) {
    char digits[8]{};
    int count = 0;
    // Digits come out lowest first and are pushed in reverse. The loop runs once even for 0, so at
    // two digits 0 gives "00" and 7 gives "07".
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 8);
    for (int pad = count; pad < minimumDigits; ++pad) {
        text.push_back('0');
    }
    while (count > 0) {
        text.push_back(digits[--count]);
    }
}

// One step of the radar's opening: every size as the guest's integer arithmetic gives it.
struct RadarStep {
    int outerW, outerH, innerW, innerH, frameW, frameH;
};
constexpr RadarStep radarStep(int k) noexcept {
    // Dividing before the second multiplication matters: step 7 gives 105 / 12 = 8, then 56 / 12 =
    // 4, where 15 * 49 / 144 would give 5.
    const int innerH = ((15 * k / 12) * k) / 12;
    const int frameH = innerH > 7 ? innerH - 7 : 0;
    return {2 * k, 20 * k / 12, ((18 * k / 12) * k) / 12, innerH, frameH > 0 ? 9 : 0, frameH};
}

std::int32_t blend(int from, int to, double f) noexcept {
    return static_cast<std::int32_t>(std::lround(from + (to - from) * f));
}

} // namespace

int textWidth(std::string_view text) noexcept {
    return measure(glyphTable(currentLanguage()), text);
}

std::string wrapTextLines(std::string_view text, int maxWidth) {
    if (text.empty() || maxWidth <= 0) {
        return std::string(text);
    }
    const GlyphTable& table = glyphTable(currentLanguage());
    WrappedText out(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t newline = text.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
        std::size_t i = at;
        while (i < end) {
            // Spaces are skipped, not copied, so leading ones vanish and a run between words
            // becomes the single space placeWord adds.
            if (text[i] == ' ') {
                ++i;
                continue;
            }
            const std::size_t wordEnd = std::min(text.find(' ', i), end);
            placeWord(out, table, text.substr(i, wordEnd - i), maxWidth);
            i = wordEnd;
        }
        if (newline == std::string_view::npos) {
            break;
        }
        out.breakLine();
        at = newline + 1;
    }
    return out.take(text.back() == '\n');
}

std::string formatAmmoCounter(const WeaponDefinition& weapon, const WeaponSlot& slot) {
    std::string text;
    if (!weapon.showsAmmoCounter) {
        return text;
    }
    appendDigits(text, std::min(slot.loaded, kLoadedLimit), 2);
    if (slot.reserve != 0) {
        text.push_back('/');
        appendDigits(text, std::min(slot.reserve, kReserveLimit), 2);
    }
    return text;
}

double reticleScale(int projection, double distance) noexcept {
    constexpr double kNeutral = 0.8;
    if (projection <= 0 || !std::isfinite(distance) || distance <= 0.0) {
        return kNeutral;
    }
    // At projection 320 the upper bound takes over below distance 1024 and the lower one beyond
    // 30720.
    const double s = projection * kNeutral / 320.0 * 3072.0 / distance;
    return std::clamp(s, 0.08, 2.4);
}

RadarLayout radarLayout(double openStep) noexcept {
    constexpr int kOpen = 12;
    // Not a number counts as closed.
    const double x = openStep > 0.0 ? std::min(openStep, double(kOpen)) : 0.0;
    const int c = static_cast<int>(x);
    const RadarStep from = radarStep(std::min(c, kOpen));
    // At step 12 both ends are the open step and f is 0. At 8.5 the inner half height blends 6 and
    // 8 into 7.
    const RadarStep to = radarStep(std::min(c + 1, kOpen));
    const double f = x - c;
    RadarLayout layout;
    // An opening that has begun reports at least 1, so 0.5 gives 1, while 11.9 still gives 11.
    layout.openLevel = static_cast<std::uint8_t>(x <= 0.0 ? 0 : x >= kOpen ? kOpen : std::max(c, 1));
    layout.outerHalfWidth = blend(from.outerW, to.outerW, f);
    layout.outerHalfHeight = blend(from.outerH, to.outerH, f);
    layout.innerHalfWidth = blend(from.innerW, to.innerW, f);
    layout.innerHalfHeight = blend(from.innerH, to.innerH, f);
    layout.frameHalfWidth = blend(from.frameW, to.frameW, f);
    layout.frameHalfHeight = blend(from.frameH, to.frameH, f);
    return layout;
}

} // namespace cx::game
