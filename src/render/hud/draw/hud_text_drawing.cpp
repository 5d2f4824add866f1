/*
 * Draws HUD text from the atlas's font sheets. findHudFont gathers the sheets and the native
 * texture, and the resulting HudFont points into the atlas, which must therefore outlive it.
 * drawText lays out a string itself, as textured glyph quads or, without a native texture, as one
 * rectangle per inked texel; drawTextRun draws glyphs that already have positions. The FPS counter
 * and the banner enter the HUD draw state themselves, whereas drawText and drawTextRun leave that
 * to their caller.
 */
#include "render/hud/draw/hud_text_drawing.h"

#include "render/hud/draw/hud_draw_state.h"
#include "render/hud/native_font_texture.h"
#include "render/world/camera/guest_window_rect.h"
#include "ui/text/glyph_metrics.h"
#include "ui/text/text_layout.h"
#include "ui/text/text_translation.h"

#include <string>

namespace cx::platform {
namespace {

// The order fixes the indices in HudFont::sheets; index 0 must stay FONTA, whose page is the
// origin for glyph cells.
constexpr std::array<std::string_view, 3> kFontSheets = {"FONTA.TIM", "FONTB.TIM", "FONTC.TIM"};
constexpr std::string_view kMissionComplete = "MISSION COMPLETE";
constexpr int kBannerTop = 115;
constexpr std::uint8_t kBright = 255;
constexpr int kNeutralIntensity = 128;
constexpr int kFontPageUnits = 64;
constexpr int kFontPageTexels = 128; // 8-bit texels in a 64-unit page
constexpr int kPageRows = 256;

// A 5-bit component widened to 8 bits and tinted by the intensity (128 neutral), at most 255.
std::uint8_t tinted(unsigned c5, int intensity) {
    // Repeating the top bits at the bottom makes 31 widen to 255, not 248. A component of 16
    // widens to 132, and intensity 64 halves it to 66.
    const unsigned wide = (c5 << 3) | (c5 >> 2);
    return static_cast<std::uint8_t>(std::min<unsigned>(wide * unsigned(intensity) / kNeutralIntensity, 255));
}

// The palette index of a glyph texel, from the first sheet that holds it; nothing when none does. The cell's
// position is taken in FONTA's page, then looked for in each sheet's own VRAM place.
std::optional<std::uint16_t> fontTexel(const HudFont& font, int column, int row) {
    // Read before the loop's null test, so sheet 0 must be present; callers check usable() first.
    const game::TimImage& a = *font.sheets[0];
    for (const game::TimImage* sheet : font.sheets) {
        if (sheet == nullptr || sheet->pixelMode != 1 || !sheet->clut) {
            continue;
        }
        // Both terms count 8-bit texels from VRAM's left edge. With FONTA at x = 896, column 10 is
        // 10 + 14 * 128 = 1802; a sheet at x = 900 starts at 1800, so o is 2.
        const int o = column % kPageRows + (a.pixels.x / kFontPageUnits) * kFontPageTexels - sheet->pixels.x * 2;
        const int t = row % kPageRows + (a.pixels.y & ~0xFF) - sheet->pixels.y;
        if (o < 0 || o >= sheet->pixels.width * 2 || t < 0 || t >= sheet->pixels.height) {
            continue;
        }
        const std::size_t word = std::size_t(t) * sheet->pixels.width + std::size_t(o / 2);
        // The sheet covers the cell but its data ends early; the search stops here and does not
        // try later sheets.
        if (word >= sheet->pixels.words.size()) {
            return std::nullopt;
        }
        // Each VRAM word packs two texels, the left one in the low byte.
        const unsigned index = (sheet->pixels.words[word] >> ((o % 2) * 8)) & 0xFFu;
        const std::vector<std::uint16_t>& clut = sheet->clut->words;
        // What is returned is the palette's 16-bit colour word, and an index past the palette's
        // end gives no colour.
        return index < clut.size() ? std::optional<std::uint16_t>(clut[index]) : std::nullopt;
    }
    return std::nullopt;
}

// A glyph drawn as 1 x 1 rectangles of its inked texels, for an atlas without a native font texture.
void drawGlyphTexels(const HudFont& font, const game::GlyphMetrics& glyph, int x, int y, std::uint8_t intensity) {
    for (int i = 0; i < game::kGlyphHeight; ++i) {
        for (int j = 0; j < glyph.width; ++j) {
            const std::optional<std::uint16_t> colour = fontTexel(font, glyph.u + j, glyph.v + i);
            // Colour word 0 is the PSX's transparent texel. Black with bit 15 set is not 0, so it
            // is still drawn.
            if (!colour || *colour == 0) {
                continue;
            }
            fillHudRect(float(x + j), float(y + i), 1.0f, 1.0f,
                        {tinted(*colour & 31u, intensity), tinted((*colour >> 5) & 31u, intensity),
                         tinted((*colour >> 10) & 31u, intensity)});
        }
    }
}

} // namespace

HudFont findHudFont(const HudAtlas& atlas) noexcept {
    HudFont font;
    for (std::size_t k = 0; k < kFontSheets.size(); ++k) {
        for (const HudAtlasEntry& entry : atlas.entries()) {
            // The name must match exactly, case included, and the first entry bearing it wins.
            if (entry.name == kFontSheets[k]) {
                font.sheets[k] = &entry.image;
                break;
            }
        }
    }
    font.nativeTexture = atlas.nativeFontTexture();
    return font;
}

void drawText(const HudFont& font, std::string_view text, int x, int y, std::uint8_t intensity) {
    if (!font.usable()) {
        return;
    }
    const game::GlyphTable& glyphs = game::glyphTable(game::currentLanguage());
    // Both branches must advance x by the same rules, or a line's length would depend on whether
    // the atlas has a native texture. A character without a glyph draws nothing and takes no
    // space.
    if (font.nativeTexture == 0) {
        for (const char c : text) {
            // The cast matters where char is signed: byte 0xE9 would otherwise index at -23.
            const game::GlyphMetrics& glyph = glyphs[static_cast<std::uint8_t>(c)];
            if (c == ' ') {
                x += game::kSpaceAdvance;
            } else if (glyph.present != 0) {
                drawGlyphTexels(font, glyph, x, y, intensity);
                x += glyph.width + game::kGlyphSpacing;
            }
        }
        return;
    }
    const game::NativeTextureBinding binding(font.nativeTexture);
    const game::TimImage& sheet = *font.sheets[0];
    // Every glyph lies in FONTA's page: one draw-mode word serves the whole line.
    const std::uint16_t page = hudTexturePageWord(hudSourceX(sheet), hudSourceY(sheet), sheet.pixelMode);
    hud_detail::submitPageMode(page);
    const HudColour colour{intensity, intensity, intensity};
    for (const char c : text) {
        const game::GlyphMetrics& glyph = glyphs[static_cast<std::uint8_t>(c)];
        if (c == ' ') {
            x += game::kSpaceAdvance;
        } else if (glyph.present != 0) {
            hud_detail::submitGlyphQuad(page, float(x), float(y), glyph.u, glyph.v, glyph.width,
                                        game::kGlyphHeight, 1.0f, colour);
            x += glyph.width + game::kGlyphSpacing;
        }
    }
}

void drawTextRun(const HudFont& font, std::span<const HudGlyphRecord> glyphs, int offsetX, int offsetY,
                 std::uint32_t texture) {
    if (!font.usable()) {
        return;
    }
    // A nonzero texture replaces the font's native one for the whole run.
    const game::NativeTextureBinding binding(texture != 0 ? texture : font.nativeTexture);
    for (const HudGlyphRecord& glyph : glyphs) {
        if (glyph.width == 0 || glyph.height == 0) {
            continue;
        }
        // Records are placed relative to the middle of the 384 x 240 screen, so (0, 0) with no
        // offset lands at (192, 120).
        drawHudGlyph(*font.sheets[0], float(glyph.x + offsetX + 192), float(glyph.y + offsetY + 120), glyph.u,
                     glyph.v, glyph.width, glyph.height, 1.0f, glyph.colour);
    }
}

bool drawFpsCounter(const HudFont& font, std::string_view text) {
    if (!font.usable()) {
        return false;
    }
    if (text.empty()) {
        // Empty text counts as success; false is kept for a font that cannot be used.
        return true;
    }
    const HudDrawScope scope;
    const GuestWindowRect window = computeGuestWindowRect();
    const int w = game::textWidth(text);
    // With the window's right edge at 384 and text 40 wide, the box spans 338 to 382 and the text
    // starts at 340, leaving a margin of 2 on each side.
    fillHudRect(float(window.right - w - 6), float(window.top + 2), float(w + 4), 11.0f, {0, 0, 0});
    drawText(font, text, window.right - w - 4, window.top + 4, kBright);
    return true;
}

bool drawMissionCompleteBanner(const HudFont& font) {
    if (!font.usable()) {
        return false;
    }
    const HudDrawScope scope;
    fillHudRect(0.0f, 0.0f, 384.0f, 240.0f, {0, 0, 0});
    // Translated before it is measured, so that the line is centred by the width actually drawn: a
    // width of 100 starts at x = 142.
    const std::string text = game::translateGameText(kMissionComplete);
    drawText(font, text, (384 - game::textWidth(text)) / 2, kBannerTop, kBright);
    return true;
}

} // namespace cx::platform
