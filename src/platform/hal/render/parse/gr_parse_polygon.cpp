// Polygons (codes 0x20-0x3F): flat and Gouraud, untextured and textured triangles and quadrilaterals, with
// precise vertices and HD texture replacement.
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/parse/gr_parse.h"
#include "platform/hal/render/parse/gr_parse_packet.h"
#include "platform/hal/render/vram/gr_texture_replacement_hook.h"

#include <algorithm>

namespace gr_parse {

namespace {

// Where one polygon kind keeps its fields, as byte offsets from the tag's start. The kind is bits 2-4 of the
// code: textured, quadrilateral, Gouraud.
struct PolygonLayout {
    int vertexCount;
    bool textured;
    bool gouraud;
    std::array<int, 4> position;
    std::array<int, 4> uv;
    std::array<int, 4> colour;
    int page;
};

constexpr int kClutOffset = 22;

constexpr std::array<PolygonLayout, 8> kPolygonLayouts = {{
    {3, false, false, {16, 20, 24, 0}, {}, {12, 12, 12, 12}, 0},
    {3, true, false, {16, 24, 32, 0}, {20, 28, 36, 0}, {12, 12, 12, 12}, 30},
    {4, false, false, {16, 20, 24, 28}, {}, {12, 12, 12, 12}, 0},
    {4, true, false, {16, 24, 32, 40}, {20, 28, 36, 44}, {12, 12, 12, 12}, 30},
    {3, false, true, {16, 24, 32, 0}, {}, {12, 20, 28, 36}, 0},
    {3, true, true, {16, 28, 40, 0}, {20, 32, 44, 0}, {12, 24, 36, 48}, 34},
    {4, false, true, {16, 24, 32, 40}, {}, {12, 20, 28, 36}, 0},
    {4, true, true, {16, 28, 40, 52}, {20, 32, 44, 56}, {12, 24, 36, 48}, 34},
}};

// Colour depth field of a texture page word: 1 is 8-bit, the only depth replacements exist for.
constexpr int kEightBitDepth = 1;

// A flat textured triangle at (-1, -1) three times only sets the texture page for what follows.
bool onlySetsPage(const PacketView& packet, const PolygonLayout& layout) {
    if (layout.vertexCount != 3 || layout.gouraud) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int offset = layout.position[static_cast<std::size_t>(i)];
        if (packet.coordinate(offset) != -1.0f || packet.coordinate(offset + 2) != -1.0f) {
            return false;
        }
    }
    return true;
}

// The HD replacement in effect for one primitive: the override it replaced and the region its texture covers.
struct Replacement {
    bool active = false;
    GR_TextureReplacementMatch match;
    std::uint32_t previousTexture = 0;
    std::uint16_t previousWidth = 0;
    std::uint16_t previousHeight = 0;
};

Replacement lookUpReplacement(const PacketView& packet, const PolygonLayout& layout, std::uint16_t page,
                              std::uint16_t clut) {
    Replacement replacement;
    GR_DrawEnvState& env = GR_DrawEnv();
    if (env.overrideTexture != 0 || ((page >> 7) & 3) != kEightBitDepth) {
        return replacement;
    }
    int minU = 255, minV = 255, maxU = 0, maxV = 0;
    for (int i = 0; i < layout.vertexCount; ++i) {
        const int offset = layout.uv[static_cast<std::size_t>(i)];
        minU = std::min<int>(minU, packet.byte(offset));
        maxU = std::max<int>(maxU, packet.byte(offset));
        minV = std::min<int>(minV, packet.byte(offset + 1));
        maxV = std::max<int>(maxV, packet.byte(offset + 1));
    }
    if (!GR_LookupTextureReplacement(page, clut, minU, minV, maxU, maxV, replacement.match)) {
        return replacement;
    }
    replacement.active = true;
    replacement.previousTexture = env.overrideTexture;
    replacement.previousWidth = env.overrideWidth;
    replacement.previousHeight = env.overrideHeight;
    env.overrideTexture = replacement.match.texture;
    env.overrideWidth = static_cast<std::uint16_t>(replacement.match.width);
    env.overrideHeight = static_cast<std::uint16_t>(replacement.match.height);
    return replacement;
}

std::uint8_t shiftedByte(int value, int by) { return static_cast<std::uint8_t>(std::clamp(value - by, 0, 255)); }

// Texture coordinates into the replacement's region, then the previous override back.
void endReplacement(const Replacement& replacement, GR_Vertex* vertices, int count) {
    if (!replacement.active) {
        return;
    }
    const int dx = replacement.match.x;
    const int dy = replacement.match.y;
    for (int i = 0; i < count; ++i) {
        GR_Vertex& vertex = vertices[i];
        vertex.u = shiftedByte(vertex.u, dx);
        vertex.v = shiftedByte(vertex.v, dy);
        vertex.preciseU = std::max(vertex.preciseU - static_cast<float>(dx), 0.0f);
        vertex.preciseV = std::max(vertex.preciseV - static_cast<float>(dy), 0.0f);
        vertex.minU = shiftedByte(vertex.minU, dx);
        vertex.minV = shiftedByte(vertex.minV, dy);
        vertex.maxU = shiftedByte(vertex.maxU, dx);
        vertex.maxV = shiftedByte(vertex.maxV, dy);
    }
    GR_DrawEnvState& env = GR_DrawEnv();
    env.overrideTexture = replacement.previousTexture;
    env.overrideWidth = replacement.previousWidth;
    env.overrideHeight = replacement.previousHeight;
}

// Packet vertices 0 top left, 1 top right, 2 bottom left, 3 bottom right on one axis-aligned rectangle.
bool axisAligned(const GR_Vertex* v) {
    return v[0].y == v[1].y && v[1].x == v[3].x && v[3].y == v[2].y && v[2].x == v[0].x;
}

// One polygon kind, its layout known at compile time so that the per-vertex loops unroll with fixed offsets.
template <int Kind>
void parsePolygonOf(const PacketView& packet) {
    constexpr PolygonLayout layout = kPolygonLayouts[Kind];
    constexpr int count = layout.vertexCount;
    GR_DrawEnvState& env = GR_DrawEnv();
    std::uint16_t page = 0;
    std::uint16_t clut = 0;
    if (layout.textured) {
        page = packet.half(layout.page);
        clut = packet.half(kClutOffset);
        env.texturePage = page;
        if (onlySetsPage(packet, layout)) {
            return;
        }
    }
    Target target;
    if (!targetOf(env, target)) {
        return;
    }
    const Replacement replacement =
        layout.textured ? lookUpReplacement(packet, layout, page, clut) : Replacement{};

    const std::uint16_t reference = packet.preciseReference();
    std::array<const PGXP_ProjectedVertex*, 4> precise{};
    // Without a list reference no vertex can be precise.
    bool allPrecise = reference != kPacketNoPreciseVertex;
    bool allPerspective = allPrecise;
    for (int i = 0; allPrecise && i < count; ++i) {
        const std::uint32_t xy = packet.word(layout.position[static_cast<std::size_t>(i)]);
        precise[static_cast<std::size_t>(i)] = matchingPreciseEntry(reference, count, i, xy);
        allPrecise = precise[static_cast<std::size_t>(i)] != nullptr;
        allPerspective = allPerspective && GR_HasPreciseVertex(reference, count, i, xy);
    }
    const int filter = !layout.textured ? kGR_FilterNone : allPerspective ? kGR_FilterPerspective : kGR_FilterFlat;
    AddSplit(packet.semiTransparent(), layout.textured, filter);

    // The vertices are built in packet order straight into the batch, a quadrilateral's in its first four
    // places.
    GR_Vertex* const vertices = GR_AddVertices(count == 4 ? 6 : 3);
    if (vertices == nullptr) {
        endReplacement(replacement, vertices, 0);
        return;
    }
    const std::uint8_t dither = ((page >> 9) & 1) != 0 || env.dither != 0 ? 1 : 0;
    for (int i = 0; i < count; ++i) {
        const auto index = static_cast<std::size_t>(i);
        GR_Vertex& vertex = vertices[index];
        if (allPrecise) {
            setPrecise(vertex, *precise[index], target);
        } else {
            const int offset = layout.position[index];
            setPosition(vertex, packet.coordinate(offset), packet.coordinate(offset + 2), target);
        }
        if (layout.textured) {
            vertex.u = packet.byte(layout.uv[index]);
            vertex.v = packet.byte(layout.uv[index] + 1);
            vertex.page = page;
            vertex.clut = clut;
            vertex.colourMultiplier = 2;
            vertex.dither = dither;
        } else {
            setUntextured(vertex, layout.gouraud ? 1 : 0);
        }
        setColour(vertex, packet, layout.colour[index], !layout.gouraud && packet.raw());
    }
    if (layout.textured) {
        applyTextureBounds(vertices, count, count == 4 && !allPrecise && axisAligned(vertices));
        endReplacement(replacement, vertices, count);
    }
    if (count == 3) {
        return;
    }
    // The quadrilateral's triangles are packet vertices 0, 1, 2 and 1, 2, 3 (written order 0, 1, 3, 2); the
    // corner opposite vertex 0 ends last.
    vertices[5] = vertices[3];
    vertices[3] = vertices[1];
    vertices[4] = vertices[2];
    if (!layout.textured && !allPrecise) {
        markFullArea(vertices);
    }
}

} // namespace

void parsePolygon(const PacketView& packet) {
    switch ((packet.code() >> 2) & 7) {
    case 0:
        parsePolygonOf<0>(packet);
        break;
    case 1:
        parsePolygonOf<1>(packet);
        break;
    case 2:
        parsePolygonOf<2>(packet);
        break;
    case 3:
        parsePolygonOf<3>(packet);
        break;
    case 4:
        parsePolygonOf<4>(packet);
        break;
    case 5:
        parsePolygonOf<5>(packet);
        break;
    case 6:
        parsePolygonOf<6>(packet);
        break;
    default:
        parsePolygonOf<7>(packet);
        break;
    }
}

} // namespace gr_parse
