#pragma once

#include "platform/hal/render/gr_render_targets.h"

#include <array>
#include <cstdint>

// The drawing environment primitives are drawn with: the PlayStation's drawing state as the GPU packets set it
// (E1..E5), the displayed area, the port's own extensions (native texture override, debug label) and the
// background clear that every frame start applies. One process-wide record; the host's display reset fills it,
// the primitive parser updates it, and every draw split takes a copy. Main thread only.
struct GR_DrawEnvState {
    GR_DrawArea drawArea;            // clip rectangle in VRAM pixels (E3, E4)
    std::uint16_t offsetX = 0;       // drawing offset, the unsigned 11-bit fields of E5
    std::uint16_t offsetY = 0;
    std::uint16_t textureWindowOffsetX = 0; // E2; recorded, not applied to drawing
    std::uint16_t textureWindowOffsetY = 0;
    std::uint16_t textureWindowMaskX = 0;
    std::uint16_t textureWindowMaskY = 0;
    // The tpage field: bits 0-3 page x in 64-texel units, bit 4 page y in 256-line units, bits 5-6 the
    // semi-transparency mode, bits 7-8 the colour depth; 1024 and above select an alias page.
    std::uint16_t texturePage = 0;
    std::uint8_t dither = 0;         // E1 bit 9
    std::uint8_t drawsToDisplay = 0; // E1 bit 10: drawing goes to the displayed area, else off-screen into VRAM
    GR_DrawArea display;             // the displayed area's origin and size
    std::uint8_t forceScissor = 0;   // clip every display draw to its drawing area
    // Native texture override: a GL texture name (0 for none; 24 bits) and its size (12 bits each).
    std::uint32_t overrideTexture = 0;
    std::uint16_t overrideWidth = 0;
    std::uint16_t overrideHeight = 0;
    const char* label = nullptr; // debug label of the draws that follow, or none
    // Whether each frame start clears colour and depth with the background colour, and that colour.
    std::uint8_t clearBackground = 0;
    std::array<std::uint8_t, 3> backgroundColour{};
    friend bool operator==(const GR_DrawEnvState&, const GR_DrawEnvState&) = default;
};

namespace gr_draw_env_detail {
// The one drawing environment. Reach it through GR_DrawEnv(): inline, because the parser reads it for every
// primitive.
extern GR_DrawEnvState gDrawEnv;
} // namespace gr_draw_env_detail

inline GR_DrawEnvState& GR_DrawEnv() { return gr_draw_env_detail::gDrawEnv; }

// A display environment: the VRAM area shown, the screen area it is shown in (none: zero), interlacing and
// 24-bit colour (else 15-bit).
struct GR_DisplayEnvState {
    GR_DrawArea area;
    GR_DrawArea screen;
    std::uint8_t interlaced = 0;
    std::uint8_t colour24 = 0;
    friend bool operator==(const GR_DisplayEnvState&, const GR_DisplayEnvState&) = default;
};

// The display environment in effect and the one set before it.
struct GR_DisplayEnvs {
    GR_DisplayEnvState current;
    GR_DisplayEnvState previous;
};

GR_DisplayEnvs& GR_DisplayEnv();

// The texture page of a drawing environment reset: page x 10 (VRAM x 640), 4-bit, no semi-transparency.
inline constexpr std::uint16_t kGR_DefaultTexturePage = 10;

// Drawing into the displayed area is allowed for displays below this height (NTSC; PAL would allow 257 lines
// more).
inline constexpr int kGR_DisplayDrawHeightLimit = 289;

// Resets the drawing environment for a display of width x height: clip area (0, 0, width, height), no offset,
// no texture window, the default page, no dithering, display drawing allowed below the height limit, the
// background cleared to black at every frame start; every other field zero. Sizes are kept as 16-bit values.
void GR_ResetDrawEnv(int width, int height);

// Resets the display environments for a display of width x height, not interlaced, 15-bit colour: the current
// one shows (0, 0, width, height), unless the previous one is progressive and starts below row 0, which then
// stays in effect unchanged; the previous one becomes the full area. The drawing environment's displayed area
// follows the current one.
void GR_ResetDisplayEnv(int width, int height);
