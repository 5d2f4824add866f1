// Polygons (codes 0x20-0x3F): flat and Gouraud, untextured and textured triangles and quadrilaterals, with
// precise vertices and HD texture replacement.
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/parse/gr_parse.h"
#include "platform/hal/render/parse/gr_parse_corners.h"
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

// A flat textured triangle at (-1, -1) three times only sets the texture page for what follows. -1.0 has one
// half-float form, so each xy word is compared whole.
template <int Kind>
bool onlySetsPage(const PacketView& packet) {
    constexpr PolygonLayout layout = kPolygonLayouts[Kind];
    constexpr std::uint32_t kMinusOneXY = 0xBC00BC00;
    if (layout.vertexCount != 3 || layout.gouraud) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (packet.word(layout.position[static_cast<std::size_t>(i)]) != kMinusOneXY) {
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

// Only an 8-bit primitive drawn without a native texture can be replaced.
bool mayBeReplaced(const GR_DrawEnvState& env, std::uint16_t page) {
    return env.overrideTexture == 0 && ((page >> 7) & 3) == kEightBitDepth;
}

template <int Kind>
Replacement lookUpReplacement(const PacketView& packet, std::uint16_t page, std::uint16_t clut) {
    constexpr PolygonLayout layout = kPolygonLayouts[Kind];
    Replacement replacement;
    GR_DrawEnvState& env = GR_DrawEnv();
    if (!mayBeReplaced(env, page)) {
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

// Where a polygon's corners come from, the same for all of them.
struct PolygonInputs {
    std::uint16_t page = 0;
    std::uint16_t clut = 0;
    std::uint8_t dither = 0;
    std::array<const PGXP_ProjectedVertex*, 4> precise{}; // every corner's entry, or none
};

// Packet vertices 0 top left, 1 top right, 2 bottom left, 3 bottom right on one axis-aligned rectangle.
bool axisAligned(const CornerPairs& p) {
    return p.first[1] == p.first[3] && p.first[2] == p.second[2] && p.second[3] == p.second[1] &&
           p.second[0] == p.first[0];
}

// The texture bounds the precise vertices of a polygon bring, and whether any brings them.
template <int Count>
bool preciseBounds(const std::array<const PGXP_ProjectedVertex*, 4>& precise, std::uint32_t& bounds) {
    std::uint32_t minU = 255, minV = 255, maxU = 0, maxV = 0;
    bool any = false;
    for (int i = 0; i < Count; ++i) {
        const PGXP_ProjectedVertex& entry = *precise[static_cast<std::size_t>(i)];
        if (entry.hasUv != 0) {
            any = true;
            minU = std::min<std::uint32_t>(minU, entry.uvBounds[0]);
            minV = std::min<std::uint32_t>(minV, entry.uvBounds[1]);
            maxU = std::max<std::uint32_t>(maxU, entry.uvBounds[2]);
            maxV = std::max<std::uint32_t>(maxV, entry.uvBounds[3]);
        }
    }
    bounds = packBounds(minU, minV, maxU, maxV);
    return any;
}

// Builds the corners of one polygon kind, its layout known at compile time so that the per-corner steps unroll
// with fixed offsets, and stores them: a triangle's three, a quadrilateral's as the triangles of packet vertices
// 0, 1, 2 and 1, 2, 3. With AllPrecise every corner comes from its precise-vertex entry.
template <int Kind, bool AllPrecise>
void storePolygon(const PacketView& packet, const PolygonInputs& in, const Target& target, TargetLanes targetLanes,
                  GR_Vertex* out) {
    constexpr PolygonLayout layout = kPolygonLayouts[Kind];
    constexpr int count = layout.vertexCount;
    // One word or half per corner at the layout's offsets; a triangle repeats its last corner in lane 3.
    const auto lanes = [](const std::array<int, 4>& offsets, auto read) {
        return UInt4{read(offsets[0]), read(offsets[1]), read(offsets[2]), read(offsets[count - 1])};
    };
    const auto word = [&](int offset) { return packet.word(offset); };
    const auto half = [&](int offset) { return std::uint32_t{packet.half(offset)}; };

    Corners corners;
    if constexpr (AllPrecise) {
        std::array<Position, 4> xy{};
        for (int i = 0; i < count; ++i) {
            const auto index = static_cast<std::size_t>(i);
            xy[index] = precisePosition(*in.precise[index], target);
        }
        corners.positions = {Float4{xy[0].x, xy[0].y, xy[1].x, xy[1].y},
                             Float4{xy[2].x, xy[2].y, xy[3].x, xy[3].y}};
    } else {
        corners.positions = normalisedPositions(lanes(layout.position, word), targetLanes);
    }
    const UInt4 uv = layout.textured ? lanes(layout.uv, half) : UInt4{0, 0, 0, 0};
    corners.texels = texelPairs(uv);
    std::array<bool, 4> preciseUv{};
    for (int i = 0; i < 4; ++i) {
        corners.depth[i] = Float4{0.0f, 0.0f, 0.0f, 0.0f};
    }
    if constexpr (AllPrecise) {
        // Depth and w, and the texture coordinates a precise vertex brings.
        std::array<float, 8> texel = {corners.texels.first[0], corners.texels.first[1], corners.texels.first[2],
                                      corners.texels.first[3], corners.texels.second[0], corners.texels.second[1],
                                      corners.texels.second[2], corners.texels.second[3]};
        for (int i = 0; i < count; ++i) {
            const auto index = static_cast<std::size_t>(i);
            const PGXP_ProjectedVertex& entry = *in.precise[index];
            corners.depth[i] = Float4{entry.depth, entry.w, 0.0f, 0.0f};
            preciseUv[index] = entry.hasUv != 0;
            if (preciseUv[index]) {
                texel[2 * index] = entry.u;
                texel[2 * index + 1] = entry.v;
            }
        }
        corners.texels = {Float4{texel[0], texel[1], texel[2], texel[3]},
                          Float4{texel[4], texel[5], texel[6], texel[7]}};
    }

    // A flat polygon's colour is its first word's; a raw one's the neutral grey that leaves texels unchanged.
    constexpr std::uint32_t kNeutralColour = 0x808080;
    const bool neutral = !layout.gouraud && packet.raw();
    if constexpr (layout.textured) {
        // Only a polygon of snapped corners can be sprite-like.
        const bool spriteLike = count == 4 && !AllPrecise && axisAligned(corners.positions);
        // The bounds precise vertices bring, else the span of the texel bytes; a sprite-like polygon's far
        // edges are exclusive, so its upper bounds are one texel in.
        std::uint32_t bounds = 0;
        if (!AllPrecise || !preciseBounds<count>(in.precise, bounds)) {
            bounds = texelSpan(uv);
            if (spriteLike) {
                const std::uint32_t minU = bounds & 0xFF, minV = (bounds >> 8) & 0xFF;
                std::uint32_t maxU = (bounds >> 16) & 0xFF, maxV = bounds >> 24;
                maxU = maxU > minU ? maxU - 1 : maxU;
                maxV = maxV > minV ? maxV - 1 : maxV;
                bounds = packBounds(minU, minV, maxU, maxV);
            }
        }
        // Under bilinear filtering a sprite-like polygon shifts its texels by half a texel (the vertex stage
        // halves the shift), so that texel centres land on pixel centres.
        const bool shift = Hal_RenderSettings.bilinearFiltering && spriteLike;
        const auto page = static_cast<float>(in.page);
        const auto clut = static_cast<float>(in.clut);
        corners.pageAndClut = Float4{page, clut, page, clut};
        for (int i = 0; i < count; ++i) {
            const auto index = static_cast<std::size_t>(i);
            const std::uint32_t rgb = neutral ? kNeutralColour : word(layout.colour[index]);
            corners.attributes[i] = U64x2{attributesLow(half(layout.uv[index]), 2, in.dither, rgb),
                                          attributesHigh(bounds, shift, false, preciseUv[index])};
        }
    } else {
        corners.pageAndClut = Float4{0.0f, 0.0f, 0.0f, 0.0f};
        // An untextured quadrilateral of snapped corners over the whole target is exempt from the presentation
        // scale.
        const bool presentation = count == 4 && !AllPrecise &&
                                  coversTarget(corners.positions.first[0], corners.positions.first[1],
                                               corners.positions.second[2], corners.positions.second[3]);
        for (int i = 0; i < count; ++i) {
            const auto index = static_cast<std::size_t>(i);
            const std::uint32_t rgb = neutral ? kNeutralColour : word(layout.colour[index]);
            // A precise vertex keeps the bounds it brings.
            std::uint32_t own = 0;
            if constexpr (AllPrecise) {
                const auto& b = in.precise[index]->uvBounds;
                own = preciseUv[index] ? packBounds(b[0], b[1], b[2], b[3]) : 0;
            }
            corners.attributes[i] = U64x2{attributesLow(0, 1, layout.gouraud ? 1 : 0, rgb),
                                          attributesHigh(own, false, presentation, preciseUv[index])};
        }
    }
    if constexpr (count == 4) {
        storeCorners<0, 1, 2, 1, 2, 3>(out, corners);
    } else {
        storeCorners<0, 1, 2>(out, corners);
    }
}

// One polygon kind.
template <int Kind>
void parsePolygonOf(const PacketView& packet) {
    constexpr PolygonLayout layout = kPolygonLayouts[Kind];
    constexpr int count = layout.vertexCount;
    GR_DrawEnvState& env = GR_DrawEnv();
    PolygonInputs in;
    if (layout.textured) {
        in.page = packet.half(layout.page);
        in.clut = packet.half(kClutOffset);
        env.texturePage = in.page;
        if (onlySetsPage<Kind>(packet)) {
            return;
        }
    }
    Target target;
    if (!targetOf(env, target)) {
        return;
    }
    // The target as lanes, made while its fields are still in registers: read back from memory as one vector
    // after four separate stores, they would stall.
    const TargetLanes targetLanes = target.lanes();
    const Replacement replacement = layout.textured && mayBeReplaced(env, in.page)
                                        ? lookUpReplacement<Kind>(packet, in.page, in.clut)
                                        : Replacement{};

    const std::uint16_t reference = packet.preciseReference();
    // Without a list reference no vertex can be precise.
    bool allPrecise = reference != kPacketNoPreciseVertex;
    bool allPerspective = allPrecise;
    for (int i = 0; allPrecise && i < count; ++i) {
        const std::uint32_t xy = packet.word(layout.position[static_cast<std::size_t>(i)]);
        in.precise[static_cast<std::size_t>(i)] = matchingPreciseEntry(reference, count, i, xy);
        allPrecise = in.precise[static_cast<std::size_t>(i)] != nullptr;
        allPerspective = allPerspective && GR_HasPreciseVertex(reference, count, i, xy);
    }
    if (!allPrecise) {
        in.precise = {};
    }
    const int filter = !layout.textured ? kGR_FilterNone : allPerspective ? kGR_FilterPerspective : kGR_FilterFlat;
    addSplit(packet.semiTransparent(), layout.textured, filter);

    constexpr int stored = count == 4 ? 6 : 3;
    GR_Vertex* const vertices = GR_ReserveVertices(stored);
    if (vertices == nullptr) {
        endReplacement(replacement, vertices, 0);
        return;
    }
    in.dither = ((in.page >> 9) & 1) != 0 || env.dither != 0 ? 1 : 0;
    if (allPrecise) {
        storePolygon<Kind, true>(packet, in, target, targetLanes, vertices);
    } else {
        storePolygon<Kind, false>(packet, in, target, targetLanes, vertices);
    }
    endReplacement(replacement, vertices, stored);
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
