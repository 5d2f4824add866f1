// Rectangles (codes 0x60-0x7F): tiles of a colour and sprites from the current texture page.
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/parse/gr_parse_packet.h"

#include <algorithm>

namespace gr_parse {

namespace {

// A sprite's texture coordinate at its far edge: the size, unless that would pass the page's last texel, where
// the console wraps to 0 and the port stops at 255 instead.
int farTexel(int start, float size) {
    const int length = saturatedInt(size);
    return std::clamp(start + length < 256 ? start + length : 255, 0, 255);
}

} // namespace

void parseRectangle(const PacketView& packet) {
    // The kind ignores the semi-transparency and raw bits.
    const int kind = packet.code() & 0xFC;
    const bool sprite = (kind & 0x04) != 0;
    float width = 0.0f;
    float height = 0.0f;
    // Variable-size tiles and every sprite turn grey when raw; the fixed-size tiles keep their colour.
    bool neutral = packet.raw();
    switch (kind) {
    case 0x60:
        width = packet.coordinate(20);
        height = packet.coordinate(22);
        break;
    case 0x64:
        width = packet.coordinate(24);
        height = packet.coordinate(26);
        break;
    case 0x68:
        width = height = 1.0f;
        neutral = false;
        break;
    case 0x70:
    case 0x78:
        width = height = kind == 0x70 ? 8.0f : 16.0f;
        neutral = false;
        break;
    default: // 0x74, 0x7C
        width = height = kind == 0x74 ? 8.0f : 16.0f;
        break;
    }
    GR_DrawEnvState& env = GR_DrawEnv();
    Target target;
    if (!targetOf(env, target)) {
        return;
    }
    AddSplit(packet.semiTransparent(), sprite, sprite ? kGR_FilterFlat : kGR_FilterNone);

    const float x = packet.coordinate(16);
    const float y = packet.coordinate(18);
    GR_Vertex* const written = GR_AddVertices(6);
    if (written == nullptr) {
        return;
    }
    setPosition(written[0], x, y, target);
    setPosition(written[1], x, y + height, target);
    setPosition(written[2], x + width, y + height, target);
    setPosition(written[3], x + width, y, target);
    for (int i = 0; i < 4; ++i) {
        setColour(written[i], packet, 12, neutral);
    }
    if (!sprite) {
        for (int i = 0; i < 4; ++i) {
            setUntextured(written[i], 0);
        }
        expandQuad(written);
        markFullArea(written);
        return;
    }
    const int u = packet.byte(20);
    const int v = packet.byte(21);
    const auto farU = static_cast<std::uint8_t>(farTexel(u, width));
    const auto farV = static_cast<std::uint8_t>(farTexel(v, height));
    const std::array<std::array<std::uint8_t, 2>, 4> texels = {{{static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(v)},
                                                               {static_cast<std::uint8_t>(u), farV},
                                                               {farU, farV},
                                                               {farU, static_cast<std::uint8_t>(v)}}};
    const std::uint16_t clut = packet.half(22);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        GR_Vertex& vertex = written[i];
        vertex.u = texels[i][0];
        vertex.v = texels[i][1];
        vertex.page = env.texturePage;
        vertex.clut = clut;
        vertex.colourMultiplier = 2;
        vertex.dither = 0;
    }
    applyTextureBounds(written, 4, true);
    expandQuad(written);
}

} // namespace gr_parse
