#pragma once

// Single flat primitives in guest screen units (the 384 x 240 frame the primitive path maps into the window),
// built on the stack and queued through Hal_DrawPrimitive, which copies them into the batch at once. Nothing
// is drawn until the caller flushes (Hal_FlushPrimitives). Main thread only.

#include <cstdint>

namespace cx::game {

struct ScreenColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

struct ScreenPoint {
    float x = 0.0f;
    float y = 0.0f;
};

inline constexpr float kScreenWidth = 384.0f;
inline constexpr float kScreenHeight = 240.0f;

// The draw-mode word that allows drawing into the displayed area; the texture page bits and the
// semi-transparency mode (bits 5-6) are added to it.
inline constexpr std::uint32_t kDrawModeBase = 0xE1000400u;

// A tile (code 0x60, or 0x62 semi-transparent) of any size.
void drawScreenTile(ScreenColour colour, float x, float y, float width, float height,
                    bool semiTransparent = false);

// A flat opaque quad (code 0x28); corners top left, top right, bottom left, bottom right.
void drawScreenQuad(ScreenColour colour, ScreenPoint topLeft, ScreenPoint topRight, ScreenPoint bottomLeft,
                    ScreenPoint bottomRight);

// A flat opaque line (code 0x40).
void drawScreenLine(ScreenColour colour, ScreenPoint from, ScreenPoint to);

// A rectangle of width x height texels from (u, v) of a texture page (its page word as the 0xE1 word holds
// it) with a CLUT, as a flat textured quad (code 0x2C), tinted by the colour (128 leaves the texels as they
// are).
struct ScreenTexture {
    std::uint16_t page = 0;
    std::uint16_t clut = 0; // y x 64 + x / 16 of the CLUT in VRAM
};
void drawScreenTexturedRect(ScreenColour tint, float x, float y, std::uint8_t width, std::uint8_t height,
                            std::uint8_t u, std::uint8_t v, ScreenTexture texture);

// The same with the texels stretched over a screen rectangle of another size, and semi-transparent (code
// 0x2E) when asked. The texel rectangle's right and bottom edges wrap to a byte, as the packet holds them.
struct ScreenRect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};
struct TexelRect {
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    int width = 0;
    int height = 0;
};
void drawScreenTexturedQuad(ScreenColour tint, ScreenRect screen, TexelRect texels, ScreenTexture texture,
                            bool semiTransparent = false);

// One draw-mode (0xE1) word.
void drawScreenDrawMode(std::uint32_t word);

} // namespace cx::game
