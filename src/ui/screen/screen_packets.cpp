/*
 * Builds one packet per call from float screen coordinates and byte colours, then queues it. The
 * drawing functions start from a zeroed packet, write the tag from that packet's word count, fill
 * in the fields and pass the tag's address to Hal_DrawPrimitive. The plain textured rectangle
 * instead forwards to the textured quad. Nothing is remembered between calls, so a caller queues
 * its draw-mode word ahead of the primitives meant to use it.
 */
#include "ui/screen/screen_packets.h"

#include "platform/hal/frame/submit/hal_ordering_table.h"
#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/render/parse/packets.h"

namespace cx::game {
namespace {

constexpr std::uint8_t kTileCode = 0x60;
constexpr std::uint8_t kSemiTransparentBit = 0x02;
constexpr std::uint8_t kFlatQuadCode = 0x28;
constexpr std::uint8_t kFlatLineCode = 0x40;
constexpr std::uint8_t kTexturedQuadCode = 0x2C;

template <typename Packet>
void setColour(Packet& packet, ScreenColour colour, std::uint8_t code) {
    packet.r0 = colour.r;
    packet.g0 = colour.g;
    packet.b0 = colour.b;
    packet.code = code;
}

// The 16-bit fields hold half-float bits, not integers, so a plain cast would store the wrong
// value.
void setPoint(std::uint16_t& x, std::uint16_t& y, ScreenPoint point) {
    x = Hal_FloatToHalf(point.x);
    y = Hal_FloatToHalf(point.y);
}

} // namespace

void drawScreenTile(ScreenColour colour, float x, float y, float width, float height, bool semiTransparent) {
    SizedTilePacket tile{};
    tile.tag = singlePacketTag(kSizedTileWords);
    setColour(tile, colour, semiTransparent ? kTileCode | kSemiTransparentBit : kTileCode);
    setPoint(tile.x0, tile.y0, {x, y});
    // Width and height are encoded the same way as the position, so they share the point helper.
    setPoint(tile.w, tile.h, {width, height});
    Hal_DrawPrimitive(&tile.tag);
}

void drawScreenQuad(ScreenColour colour, ScreenPoint topLeft, ScreenPoint topRight, ScreenPoint bottomLeft,
                    ScreenPoint bottomRight) {
    FlatQuadPacket quad{};
    quad.tag = singlePacketTag(kFlatQuadWords);
    setColour(quad, colour, kFlatQuadCode);
    // Corners go in zigzag order: the two triangles are 0, 1, 2 and 1, 2, 3, so swapping the last
    // two would fold the quad.
    setPoint(quad.x0, quad.y0, topLeft);
    setPoint(quad.x1, quad.y1, topRight);
    setPoint(quad.x2, quad.y2, bottomLeft);
    setPoint(quad.x3, quad.y3, bottomRight);
    Hal_DrawPrimitive(&quad.tag);
}

void drawScreenLine(ScreenColour colour, ScreenPoint from, ScreenPoint to) {
    FlatLinePacket line{};
    line.tag = singlePacketTag(kFlatLineWords);
    setColour(line, colour, kFlatLineCode);
    setPoint(line.x0, line.y0, from);
    setPoint(line.x1, line.y1, to);
    Hal_DrawPrimitive(&line.tag);
}

void drawScreenTexturedRect(ScreenColour tint, float x, float y, std::uint8_t width, std::uint8_t height,
                            std::uint8_t u, std::uint8_t v, ScreenTexture texture) {
    // One texel covers one screen unit, because the same width and height serve both rectangles.
    drawScreenTexturedQuad(tint, {x, y, static_cast<float>(width), static_cast<float>(height)},
                           {u, v, width, height}, texture);
}

void drawScreenTexturedQuad(ScreenColour tint, ScreenRect screen, TexelRect texels, ScreenTexture texture,
                            bool semiTransparent) {
    FlatTexturedQuadPacket quad{};
    quad.tag = singlePacketTag(kFlatTexturedQuadWords);
    setColour(quad, tint, semiTransparent ? kTexturedQuadCode | kSemiTransparentBit : kTexturedQuadCode);
    const float right = screen.x + screen.width;
    const float bottom = screen.y + screen.height;
    // The sum is an int cut to its low byte: u 200 plus width 40 gives 240, but plus 56 gives 0.
    const auto uRight = static_cast<std::uint8_t>(texels.u + texels.width);
    const auto vBottom = static_cast<std::uint8_t>(texels.v + texels.height);
    setPoint(quad.x0, quad.y0, {screen.x, screen.y});
    setPoint(quad.x1, quad.y1, {right, screen.y});
    setPoint(quad.x2, quad.y2, {screen.x, bottom});
    setPoint(quad.x3, quad.y3, {right, bottom});
    quad.u0 = texels.u;
    quad.v0 = texels.v;
    quad.u1 = uRight;
    quad.v1 = texels.v;
    quad.u2 = texels.u;
    quad.v2 = vBottom;
    quad.u3 = uRight;
    quad.v3 = vBottom;
    quad.clut = texture.clut;
    quad.tpage = texture.page;
    Hal_DrawPrimitive(&quad.tag);
}

void drawScreenDrawMode(std::uint32_t word) {
    DrawModePacket mode{};
    mode.tag = singlePacketTag(kDrawModeWords);
    // The word goes out unchanged, so callers add the mode bits first: 0xE1000400 with mode 2 in
    // bits 5-6 is 0xE1000440.
    mode.drawMode = word;
    Hal_DrawPrimitive(&mode.tag);
}

} // namespace cx::game
