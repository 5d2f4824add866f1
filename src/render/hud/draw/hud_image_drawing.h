#pragma once

// The HUD's pictures drawn from VRAM, one draw-mode packet and one textured quad each, queued through the
// primitive path in guest screen units. The HUD images lie in the four texture pages at the left of VRAM (their
// retail place less 768 words, the source position) with the shared palette at CLUT word 0x3F80; every rule
// here that turns an image into page words and texel sizes is the one the HUD and menu drawing reuse.

#include "formats/tim_image.h"

#include <array>
#include <cstdint>

namespace cx::platform {

inline constexpr int kHudSourceLeft = 768;        // retail VRAM x of source x 0
inline constexpr std::uint16_t kHudClutWord = 0x3F80; // the palette at (0, 254)

// An image's width in texels from its VRAM width: 4-bit x 4, 8-bit x 2, 15-bit x 1, 24-bit x 2 / 3; the
// indexed modes give 0xFFFF for widths whose texels would not fit 16 bits.
std::uint16_t hudTexelWidth(const game::TimImage& image) noexcept;

// The texture-page word of a source position: the page's column (x / 64) and row (bit 8 of y, and bit 9 in
// bit 11), the semi-transparency mode and the colour depth of the pixel mode. Positions wrap into VRAM.
std::uint16_t hudTexturePageWord(int sourceX, int sourceY, std::uint8_t pixelMode,
                                 std::uint8_t semiTransparency = 0) noexcept;

// Where a source position starts inside its page, in texels: u kept to 8 bits, v = y mod 256.
struct HudPageTexel {
    std::uint8_t u = 0;
    std::uint8_t v = 0;
};
HudPageTexel hudPageTexel(int sourceX, int sourceY, std::uint8_t pixelMode) noexcept;

// The source position of an atlas image: its VRAM place less 768 words across.
inline int hudSourceX(const game::TimImage& image) noexcept { return int(image.pixels.x) - kHudSourceLeft; }
inline int hudSourceY(const game::TimImage& image) noexcept { return int(image.pixels.y); }

// How a HUD image is shaded: tinted by the intensity (128 leaves the texels as they are) or raw, opaque or
// semi-transparent in a PSX blend mode (0..3).
struct HudBlit {
    std::uint8_t intensity = 128;
    bool raw = false;
    bool semiTransparent = false;
    int blendMode = 0;
};

// The whole image at its own size, its top-left corner at (x, y), read from the given source position.
void blitHudImage(const game::TimImage& image, int sourceX, int sourceY, int x, int y, const HudBlit& shading);

// The whole image stretched over a screen rectangle, raw and opaque, from its own source position.
void blitHudImageAt(const game::TimImage& image, float x, float y, float width, float height);

// One glyph cell of the font page, (u, v) width x height texels, drawn scaled at (x, y) in a colour. The cell is
// cut at the page's right edge so that it never samples round into the page's left.
using HudColour = std::array<std::uint8_t, 3>;
void drawHudGlyph(const game::TimImage& font, float x, float y, std::uint8_t u, std::uint8_t v,
                  std::uint8_t width, std::uint8_t height, float scale, HudColour colour);

// One opaque flat rectangle (a tile), queued.
void fillHudRect(float x, float y, float width, float height, HudColour colour);

namespace hud_detail {
// The draw-mode packet of a page word, and one glyph's quad without it: a text's glyphs share their page.
void submitPageMode(std::uint16_t pageWord);
void submitGlyphQuad(std::uint16_t pageWord, float x, float y, std::uint8_t u, std::uint8_t v, std::uint8_t width,
                     std::uint8_t height, float scale, HudColour colour);
} // namespace hud_detail

} // namespace cx::platform
