// Rectangles (codes 0x60-0x7F): tiles of a colour and sprites from the current texture page.
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/parse/gr_parse_corners.h"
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
    addSplit(packet.semiTransparent(), sprite, sprite ? kGR_FilterFlat : kGR_FilterNone);

    // Corners 0 (x, y), 1 (x, y + height), 2 (x + width, y + height) and 3 (x + width, y), drawn as the
    // triangles 0, 1, 3 and 1, 3, 2; corner 2 is opposite the first.
    const float x = packet.coordinate(16);
    const float y = packet.coordinate(18);
    const float right = x + width;
    const float bottom = y + height;
    const TargetLanes lanes = target.lanes();
    Corners corners;
    corners.positions = {lanes.normalise(Float4{x, y, x, bottom}),
                         lanes.normalise(Float4{right, bottom, right, y})};
    GR_Vertex* const written = GR_ReserveVertices(6);
    if (written == nullptr) {
        return;
    }
    constexpr std::uint32_t kNeutralColour = 0x808080;
    const std::uint32_t rgb = neutral ? kNeutralColour : packet.word(12);
    if (!sprite) {
        const bool presentation = coversTarget(corners.positions.first[0], corners.positions.first[1],
                                               corners.positions.second[0], corners.positions.second[1]);
        corners.texels = {};
        corners.pageAndClut = Float4{0.0f, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            corners.depth[i] = Float4{0.0f, 0.0f, 0.0f, 0.0f};
            corners.attributes[i] =
                U64x2{attributesLow(0, 1, 0, rgb), attributesHigh(0, false, presentation, false)};
        }
        storeCorners<0, 1, 3, 1, 3, 2>(written, corners);
        return;
    }
    const std::uint32_t u = packet.byte(20);
    const std::uint32_t v = packet.byte(21);
    const auto farU = static_cast<std::uint32_t>(farTexel(static_cast<int>(u), width));
    const auto farV = static_cast<std::uint32_t>(farTexel(static_cast<int>(v), height));
    // The far edges are exclusive, so the upper bounds are one texel in. Under bilinear filtering the texels
    // shift by half a texel (the vertex stage halves the shift), so that texel centres land on pixel centres.
    const std::uint32_t minU = std::min(u, farU);
    const std::uint32_t minV = std::min(v, farV);
    const std::uint32_t maxU = std::max(u, farU);
    const std::uint32_t maxV = std::max(v, farV);
    const std::uint32_t bounds =
        packBounds(minU, minV, maxU > minU ? maxU - 1 : maxU, maxV > minV ? maxV - 1 : maxV);
    const std::uint64_t high = attributesHigh(bounds, Hal_RenderSettings.bilinearFiltering, false, false);
    const std::array<std::uint32_t, 4> texels = {u | v << 8, u | farV << 8, farU | farV << 8, farU | v << 8};
    const auto uf = static_cast<float>(u);
    const auto vf = static_cast<float>(v);
    const auto farUf = static_cast<float>(farU);
    const auto farVf = static_cast<float>(farV);
    corners.texels = {Float4{uf, vf, uf, farVf}, Float4{farUf, farVf, farUf, vf}};
    const auto page = static_cast<float>(env.texturePage);
    const auto clut = static_cast<float>(packet.half(22));
    corners.pageAndClut = Float4{page, clut, page, clut};
    for (int i = 0; i < 4; ++i) {
        corners.depth[i] = Float4{0.0f, 0.0f, 0.0f, 0.0f};
        corners.attributes[i] = U64x2{attributesLow(texels[static_cast<std::size_t>(i)], 2, 0, rgb), high};
    }
    storeCorners<0, 1, 3, 1, 3, 2>(written, corners);
}

} // namespace gr_parse
