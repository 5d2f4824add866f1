#pragma once

// Game text drawn from the HUD atlas's font in the active language: a line of text, a run of positioned glyph
// records, the frame-rate line and the mission-complete banner. Glyphs sample the atlas's native font texture
// when it has one; otherwise each glyph is drawn texel by texel from the font sheets' own pixels. Main thread,
// inside a frame.

#include "render/hud/draw/hud_image_drawing.h"
#include "render/hud/hud_atlas.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace cx::platform {

// The font of a text pass, looked up in the atlas once: FONTA (whose page the glyph cells address), FONTB and
// FONTC (the texel drawing's further sheets), and the native font texture (0 without one).
struct HudFont {
    std::array<const game::TimImage*, 3> sheets{};
    std::uint32_t nativeTexture = 0;

    // Without FONTA there is nothing to draw text from.
    bool usable() const noexcept { return sheets[0] != nullptr; }
};
HudFont findHudFont(const HudAtlas& atlas) noexcept;

// One line at (x, y): a space advances 4, a glyph its width and 2, a byte without a glyph nothing; 128 is the
// neutral intensity. An empty text still binds and unbinds the native texture. Nothing without FONTA.
void drawText(const HudFont& font, std::string_view text, int x, int y, std::uint8_t intensity);

// A glyph the guest laid out: its place relative to the screen centre, its cell and its colour.
struct HudGlyphRecord {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    HudColour colour{128, 128, 128};
};

// The records moved by the offsets, each with a width and height drawn as a glyph, sampling `texture` when
// given (else the font's native texture, else VRAM).
void drawTextRun(const HudFont& font, std::span<const HudGlyphRecord> glyphs, int offsetX, int offsetY,
                 std::uint32_t texture = 0);

// The frame-rate line in the window's top-right corner on a black box, in its own HUD pass; nothing for an
// empty text. Returns false, drawing nothing, without FONTA.
bool drawFpsCounter(const HudFont& font, std::string_view text);

// The end of a mission: the guest frame blacked out and "MISSION COMPLETE" in the active language centred on
// it, in its own HUD pass. Returns false, drawing nothing, without FONTA.
bool drawMissionCompleteBanner(const HudFont& font);

} // namespace cx::platform
