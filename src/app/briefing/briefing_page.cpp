// The page drawing: renderer state for 2D, the frame, the three texts with their reveal, the prompt, and the
// 3D state back afterwards.
#include "app/briefing/briefing_page.h"

#include "app/briefing/briefing_frame.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "platform/input/prompt_texts.h"
#include "render/hud/native_font_texture.h"
#include "ui/screen/screen_packets.h"
#include "ui/text/text_translation.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace cx::platform {
namespace {

constexpr std::string_view kFontSheet = "FONTA.TIM";
constexpr std::string_view kContinuePrompt = "Press %x to continue";
// "%x" names the confirm slot; "%t" (slot 2) is not in the English text but may be in a translation.
constexpr std::uint16_t kPromptSelector = 0x0200;
constexpr std::uint16_t kPage8Bit = 1u << 7;
// Far beyond any page's life (about 1.6 years of twentieths) and far from overflowing the reveal arithmetic.
constexpr double kLastStep = 1.0e9;

// The texture page word and CLUT field of a sheet, as the draw-mode word and the textured quads hold them.
game::ScreenTexture sheetTexture(const game::TimImage& image) {
    const game::TimBlock& pixels = image.pixels;
    const game::TimBlock& clut = *image.clut;
    const auto page = static_cast<std::uint16_t>(((pixels.x / kGR_TexturePageWidth) & 0xF) |
                                                 (((pixels.y / kGR_TexturePageHeight) & 1) << 4) | kPage8Bit);
    const auto clutField = static_cast<std::uint16_t>(((clut.y & 0x1FF) << 6) | ((clut.x >> 4) & 0x3F));
    return {page, clutField};
}

// A text laid out before (the frame's progress bar needs every layout first): its glyphs up to `shown`, each
// in the colour of its age, from the font sheet.
void drawBriefingText(std::span<const BriefingGlyph> glyphs, int shown, int lines, int step,
                      game::ScreenTexture texture) {
    for (int index = 0; index < shown; ++index) {
        const BriefingGlyph& glyph = glyphs[static_cast<std::size_t>(index)];
        game::drawScreenTexturedRect(revealedGlyphColour(index, lines, step), glyph.x, glyph.y,
                                     glyph.metrics.width, game::kGlyphHeight, glyph.metrics.u,
                                     glyph.metrics.v, texture);
    }
}

void drawPrompt(BriefingPageScratch& scratch, const PromptBindingNames& names, int phase,
                game::ScreenTexture texture) {
    if (!scratch.promptMade || !(scratch.promptNames == names)) {
        scratch.prompt =
            expandBindingPlaceholders(game::translateGameText(kContinuePrompt), names, kPromptSelector);
        scratch.promptNames = names;
        scratch.promptMade = true;
    }
    const std::uint8_t grey = promptGreyLevel(phase);
    const game::ScreenColour colour{grey, grey, grey};
    int x = promptLeft(scratch.prompt);
    for (const char c : scratch.prompt) {
        if (c == ' ') {
            x += game::kSpaceAdvance;
            continue;
        }
        const game::GlyphMetrics metrics = game::glyphMetrics(static_cast<std::uint8_t>(c));
        if (metrics.present == 0) {
            continue;
        }
        game::drawScreenTexturedRect(colour, static_cast<float>(x), kBriefingPromptTop, metrics.width,
                                     game::kGlyphHeight, metrics.u, metrics.v, texture);
        x += metrics.width + game::kGlyphSpacing;
    }
}

void enter2dState() {
    GR_SetBlendMode(0);
    // Native depth off: outside a depth prepass the page neither tests nor writes depth.
    GR_EnableDepthTest(false);
}

} // namespace

bool drawBriefingPage(BriefingTextures& textures, const game::MissionBriefing& briefing, double pageClock,
                      const PromptBindingNames& names) {
    const game::TimImage& font = findBriefingSheet(textures, kFontSheet).image;
    const game::ScreenTexture texture = sheetTexture(font);
    BriefingPageScratch& scratch = textures.scratch;

    enter2dState();
    game::drawScreenTile({0, 0, 0}, 0, 0, game::kScreenWidth, game::kScreenHeight);
    // A clock before the start, or not a number, shows the first step.
    const int step = pageClock >= 0.0 ? static_cast<int>(std::min(std::floor(pageClock), kLastStep)) : 0;

    // The header and the title share the first text; empty later texts take no lines.
    scratch.header.clear();
    if (!briefing.location.empty()) {
        scratch.header += briefing.location;
        scratch.header += ": ";
    }
    scratch.header += briefing.title;
    const std::array<std::string_view, 3> sources = {scratch.header, briefing.lineBefore,
                                                     briefing.lineTwoBefore};
    std::array<int, 3> lines{};
    std::array<int, 3> steps{};
    std::array<bool, 3> present{};
    int top = kBriefingTextTop;
    for (std::size_t text = 0; text < sources.size(); ++text) {
        present[text] = text == 0 || !sources[text].empty();
        if (!present[text]) {
            scratch.texts[text].clear();
            continue;
        }
        lines[text] = layoutBriefingText(sources[text], kBriefingTextLeft, top, kBriefingTextRight,
                                         kBriefingTextBottom, scratch.texts[text]);
        steps[text] = revealSteps(static_cast<int>(scratch.texts[text].size()), lines[text]);
        top += kBriefingLineHeight * lines[text];
    }

    drawBriefingFrame(step, revealProgress(steps, pageClock));

    // One draw-mode packet for every glyph of the texts and the prompt: each such packet ends the parser's
    // run of primitives that share a draw call, and the page never changes between them.
    game::drawScreenDrawMode(game::kDrawModeBase | texture.page);
    // The glyphs' (u, v) are font units, which the native font's texel space shares with the sheets' page.
    std::optional<game::NativeTextureBinding> nativeFont;
    if (textures.nativeFont) {
        nativeFont.emplace(*textures.nativeFont);
    }
    bool allRevealed = true;
    for (std::size_t text = 0; text < sources.size(); ++text) {
        if (!present[text]) {
            continue;
        }
        const std::vector<BriefingGlyph>& glyphs = scratch.texts[text];
        const int shown = revealedGlyphCount(static_cast<int>(glyphs.size()), lines[text], step);
        allRevealed = allRevealed && shown == static_cast<int>(glyphs.size());
        drawBriefingText(glyphs, shown, lines[text], step, texture);
    }

    if (allRevealed) {
        if (!textures.revealSeen) {
            textures.revealSeen = true;
            textures.revealStep = step;
        }
        drawPrompt(scratch, names, step - textures.revealStep, texture);
    } else {
        textures.revealSeen = false;
    }
    nativeFont.reset();

    Hal_FlushPrimitives();
    GR_EnableDepthTest(true);
    return allRevealed;
}

} // namespace cx::platform
