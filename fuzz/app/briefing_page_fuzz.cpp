// Coverage: src/app/briefing/briefing_textures.cpp:loadBriefingSheets
// Coverage: src/app/briefing/briefing_layout.cpp
// The briefing page's sheets come from the disc or a language pack and its texts from the disc: four sheets
// of any bytes go through the loader (into the renderer's CPU copy of VRAM; there is no GL context), and the
// rest of the input is laid out as a text in one of the three languages.
#include "app/briefing/briefing_page.h"
#include "core/error.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "game/language/language.h"
#include "support/writers/archive_writers.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace {

using cx::fuzz::check;
using namespace cx::platform;

// Input bodies are paired with these names by position, since the input carries no names of its
// own. The size check in loadSheets expects one loaded sheet per name.
constexpr std::array<const char*, 4> kNames = {"FONTA.TIM", "FONTB.TIM", "FONTC.TIM", "SYMBOL.TIM"};

// Takes four bodies off the input, each a 16-bit length followed by that many bytes, and leaves
// input.at just past the last one, where the caller starts the text.
void loadSheets(cx::fuzz::InputReader& input) {
    std::vector<cx::test::ArchiveMember> members;
    for (const char* name : kNames) {
        const std::size_t length = input.read<std::uint16_t>();
        // Both ends are clamped to the data so that from never passes to: a length of 500 with 20
        // bytes left gives a 20-byte member.
        const std::size_t from = std::min(input.at, input.data.size());
        const std::size_t to = std::min(from + length, input.data.size());
        members.push_back({name,
                           {input.data.begin() + static_cast<std::ptrdiff_t>(from),
                            input.data.begin() + static_cast<std::ptrdiff_t>(to)}});
        input.at = to;
    }
    // A cx::core::Error is a proper refusal of bad sheets and ends the attempt quietly. An
    // exception of another type leaves the function and fails the run.
    try {
        const BriefingTextures textures =
            loadBriefingSheets(cx::game::parseHogArchive(cx::test::writeHogArchive(members)));
        check(textures.sheets.size() == kNames.size());
        // The first sheet is the reference for the rest: one palette and one 64 by 256 texture
        // page for all. For example, x 896 and x 959 share column 14, while 960 starts column 15.
        const cx::game::TimImage& first = textures.sheets.front().image;
        for (const BriefingSheet& sheet : textures.sheets) {
            check(sheet.image.pixelMode == 1 && sheet.image.clut.has_value());
            check(sheet.image.clut->words == first.clut->words);
            check(sheet.image.pixels.x / 64 == first.pixels.x / 64 &&
                  sheet.image.pixels.y / 256 == first.pixels.y / 256);
        }
    } catch (const cx::core::Error&) {
    }
}

void layOut(std::string_view text) {
    std::vector<BriefingGlyph> glyphs;
    const int lines = layoutBriefingText(text, kBriefingTextLeft, kBriefingTextTop, kBriefingTextRight,
                                         kBriefingTextBottom, glyphs);
    // Even an empty text counts as one line, and a text gives at most one glyph per byte.
    check(lines >= 1 && glyphs.size() <= text.size());
    for (const BriefingGlyph& glyph : glyphs) {
        check(glyph.metrics.present != 0);
        check(glyph.x >= kBriefingTextLeft && glyph.x + glyph.metrics.width <= kBriefingTextRight);
        check(glyph.y >= kBriefingTextTop && glyph.y + kBriefingLineHeight <= kBriefingTextBottom);
        check((glyph.y - kBriefingTextTop) % kBriefingLineHeight == 0);
    }
    const int count = static_cast<int>(glyphs.size());
    const int steps = revealSteps(count, lines);
    // The last step, steps - 1, must already show every glyph; max keeps the index at 0 if there
    // are no steps.
    check(revealedGlyphCount(count, lines, std::max(steps - 1, 0)) == count);
    const std::array<int, 1> perText = {steps};
    // The text length doubles as an arbitrary time. Converting before subtracting lets short texts
    // go negative (3 bytes give -5), so the lower clamp is exercised too.
    const double progress = revealProgress(perText, static_cast<double>(text.size()) - 8.0);
    check(progress >= 0.0 && progress <= 1.0);
    check(promptLeft(text) <= kBriefingPromptRight);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cx::fuzz::InputReader input{std::span<const std::uint8_t>(data, size)};
    const auto language = static_cast<cx::game::Language>(input.read<std::uint8_t>() % 3);
    // The language is process-wide state, so it is set anew for each input, before the sheets and
    // the layout.
    cx::game::exchangeLanguage(language);
    loadSheets(input);
    // Clamped so that size - from cannot wrap around.
    const std::size_t from = std::min(input.at, size);
    layOut(std::string_view(reinterpret_cast<const char*>(data) + from, size - from));
    return 0;
}
