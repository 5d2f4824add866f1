/*
 * Turns images, glyph cells and rectangles into PSX packets and passes each to Hal_DrawPrimitive
 * as soon as it is filled. A textured draw works out its page word and its texel start from the
 * same source position, sends the page through submitPageMode, then the quad through submitQuad.
 * Screen positions are packed as half floats, which is why callers may pass fractions. Packets are
 * queued in call order, so later pictures are meant to lie over earlier ones.
 */
#include "render/hud/draw/hud_image_drawing.h"

#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/render/parse/packets.h"

#include <algorithm>

namespace cx::platform {
namespace {

// The top byte is the PSX draw-mode command. Page words use bits 0 to 8 and 11, so they never
// collide with bit 10, set here.
constexpr std::uint32_t kDrawModeBase = 0xE1000400u;
constexpr std::uint8_t kTexturedQuad = 0x2C;
constexpr std::uint8_t kTile = 0x60;
constexpr std::uint8_t kRawBit = 0x01;
constexpr std::uint8_t kSemiTransparentBit = 0x02;
constexpr int kPageWidth = 64;   // 16-bit units
constexpr int kPageHeight = 256;
constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;
constexpr int kPageTexels = 256; // u and v are bytes

int texelsPerUnit(std::uint8_t pixelMode) noexcept {
    switch (pixelMode) {
    case 0:
        return 4;
    case 1:
        return 2;
    default:
        return 1;
    }
}

std::uint16_t half(float value) { return Hal_FloatToHalf(value); }

// A textured quad over a screen rectangle from a texel rectangle whose far edges are bytes, as the packet
// holds them.
void submitQuad(std::uint8_t code, HudColour colour, float x, float y, float right, float bottom, int u, int v,
                int uRight, int vBottom, std::uint16_t pageWord) {
    FlatTexturedQuadPacket quad{};
    quad.tag = singlePacketTag(kFlatTexturedQuadWords);
    quad.r0 = colour[0];
    quad.g0 = colour[1];
    quad.b0 = colour[2];
    quad.code = code;
    // The corners go top left, top right, bottom left, bottom right, the order in which a PSX
    // quad's two triangles share an edge.
    quad.x0 = half(x);
    quad.y0 = half(y);
    quad.x1 = half(right);
    quad.y1 = half(y);
    quad.x2 = half(x);
    quad.y2 = half(bottom);
    quad.x3 = half(right);
    quad.y3 = half(bottom);
    // The casts keep the low 8 bits, so an edge at 256 would become 0; callers have to keep the
    // far edges at 255 or below.
    quad.u0 = quad.u2 = static_cast<std::uint8_t>(u);
    quad.u1 = quad.u3 = static_cast<std::uint8_t>(uRight);
    quad.v0 = quad.v1 = static_cast<std::uint8_t>(v);
    quad.v2 = quad.v3 = static_cast<std::uint8_t>(vBottom);
    // The shared palette is used for each quad; an image's own CLUT position is not consulted.
    quad.clut = kHudClutWord;
    quad.tpage = pageWord;
    Hal_DrawPrimitive(&quad.tag);
}

} // namespace

// The limits guard the 16-bit result: a 4-bit width of 0x3FFF gives 0xFFFC, while 0x4000 would
// wrap to 0. A 24-bit image 96 words wide holds 96 * 2 / 3 = 64 texels.
std::uint16_t hudTexelWidth(const game::TimImage& image) noexcept {
    const std::uint32_t width = image.pixels.width;
    switch (image.pixelMode) {
    case 0:
        return width >= 0x4000 ? 0xFFFF : static_cast<std::uint16_t>(width * 4);
    case 1:
        return width >= 0x8000 ? 0xFFFF : static_cast<std::uint16_t>(width * 2);
    case 3:
        return static_cast<std::uint16_t>(width * 2 / 3);
    default:
        return static_cast<std::uint16_t>(width);
    }
}

// Source (130, 300) in pixel mode 1 gives column 2, row bit 16 and depth bits 128, together 146.
// Masking the unsigned value also wraps negative positions: x = -64 becomes 960, column 15.
std::uint16_t hudTexturePageWord(int sourceX, int sourceY, std::uint8_t pixelMode,
                                 std::uint8_t semiTransparency) noexcept {
    const auto x = static_cast<unsigned>(sourceX) & (kVramWidth - 1);
    const auto y = static_cast<unsigned>(sourceY) & (2 * kVramHeight - 1);
    const unsigned word = (x / kPageWidth) % 16 | ((y >> 8) & 1u) << 4 | (semiTransparency & 3u) << 5 |
                          (pixelMode & 3u) << 7 | ((y >> 9) & 1u) << 11;
    return static_cast<std::uint16_t>(word);
}

// Source (130, 300) in pixel mode 1 starts at u = 2 * 2 = 4, v = 44. Even at 4 bits u is at most
// 63 * 4 = 252, so it fits its byte.
HudPageTexel hudPageTexel(int sourceX, int sourceY, std::uint8_t pixelMode) noexcept {
    const auto x = static_cast<unsigned>(sourceX) & (kVramWidth - 1);
    const auto y = static_cast<unsigned>(sourceY);
    return {static_cast<std::uint8_t>((x % kPageWidth) * unsigned(texelsPerUnit(pixelMode))),
            static_cast<std::uint8_t>(y % kPageHeight)};
}

void blitHudImage(const game::TimImage& image, int sourceX, int sourceY, int x, int y, const HudBlit& shading) {
    const int w = hudTexelWidth(image);
    const int h = image.pixels.height;
    // An opaque blit ignores blendMode, so its page word carries mode 0 whatever the caller left
    // there.
    const std::uint8_t mode = shading.semiTransparent ? static_cast<std::uint8_t>(shading.blendMode & 3) : 0;
    const std::uint16_t page = hudTexturePageWord(sourceX, sourceY, image.pixelMode, mode);
    const HudPageTexel at = hudPageTexel(sourceX, sourceY, image.pixelMode);
    hud_detail::submitPageMode(page);
    // Raw and semi-transparent together give 0x2C + 1 + 2 = 0x2F.
    const std::uint8_t code = static_cast<std::uint8_t>(kTexturedQuad | (shading.raw ? kRawBit : 0) |
                                                        (shading.semiTransparent ? kSemiTransparentBit : 0));
    const std::uint8_t i = shading.intensity;
    submitQuad(code, {i, i, i}, float(x), float(y), float(x + w), float(y + h), at.u, at.v, at.u + w, at.v + h,
               page);
}

void blitHudImageAt(const game::TimImage& image, float x, float y, float width, float height) {
    const int sx = hudSourceX(image);
    const int sy = hudSourceY(image);
    const std::uint16_t page = hudTexturePageWord(sx, sy, image.pixelMode);
    const HudPageTexel at = hudPageTexel(sx, sy, image.pixelMode);
    hud_detail::submitPageMode(page);
    // The texel rectangle stays the image's full size while the screen rectangle follows width and
    // height; that difference is the stretch.
    submitQuad(kTexturedQuad | kRawBit, {128, 128, 128}, x, y, x + width, y + height, at.u, at.v,
               at.u + hudTexelWidth(image), at.v + image.pixels.height, page);
}

// The font supplies only the page; u and v count from the page's corner, not from the font image's
// own.
void drawHudGlyph(const game::TimImage& font, float x, float y, std::uint8_t u, std::uint8_t v,
                  std::uint8_t width, std::uint8_t height, float scale, HudColour colour) {
    const std::uint16_t page = hudTexturePageWord(hudSourceX(font), hudSourceY(font), font.pixelMode);
    hud_detail::submitPageMode(page);
    hud_detail::submitGlyphQuad(page, x, y, u, v, width, height, scale, colour);
}

// A tile has no texture, so no draw-mode packet is needed before it.
void fillHudRect(float x, float y, float width, float height, HudColour colour) {
    SizedTilePacket tile{};
    tile.tag = singlePacketTag(kSizedTileWords);
    tile.r0 = colour[0];
    tile.g0 = colour[1];
    tile.b0 = colour[2];
    tile.code = kTile;
    tile.x0 = half(x);
    tile.y0 = half(y);
    tile.w = half(width);
    tile.h = half(height);
    Hal_DrawPrimitive(&tile.tag);
}

namespace hud_detail {

void submitPageMode(std::uint16_t pageWord) {
    DrawModePacket mode{};
    mode.tag = singlePacketTag(kDrawModeWords);
    mode.drawMode = kDrawModeBase | pageWord;
    Hal_DrawPrimitive(&mode.tag);
}

void submitGlyphQuad(std::uint16_t pageWord, float x, float y, std::uint8_t u, std::uint8_t v, std::uint8_t width,
                     std::uint8_t height, float scale, HudColour colour) {
    // u + width at 256 would wrap the quad's right edge to the page's left and draw the page backwards.
    const int w = std::min<int>(width, kPageTexels - 1 - u);
    // The same cut at the page's bottom: v = 250 with height 12 leaves 5 rows, ending at 255.
    const int h = std::min<int>(height, kPageTexels - 1 - v);
    // The screen size comes from the cut w and h, so a shortened cell is drawn smaller, not
    // stretched to its full size.
    submitQuad(kTexturedQuad, colour, x, y, x + float(w) * scale, y + float(h) * scale, u, v, u + w, v + h,
               pageWord);
}

} // namespace hud_detail

} // namespace cx::platform
