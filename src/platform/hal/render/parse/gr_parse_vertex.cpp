// The vertex steps that polygons, lines and rectangles share: positions, colours, texture bounds, the full-area
// flag and the order in which a primitive's vertices enter the batch.
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/parse/gr_parse_packet.h"

#include <algorithm>
#include <cmath>

namespace gr_parse {

namespace {
constexpr std::uint8_t kNeutralColour = 128;
// Normalised positions at or beyond these cover the whole target.
constexpr float kFullAreaEdge = 0.499f;
} // namespace

bool targetOf(const GR_DrawEnvState& env, Target& target) {
    if (env.drawsToDisplay != 0) {
        target.width = env.display.width;
        target.height = env.display.height;
        target.offsetX = static_cast<float>(env.offsetX) - static_cast<float>(env.display.x);
        target.offsetY = static_cast<float>(env.offsetY) - static_cast<float>(env.display.y);
    } else {
        target.width = env.drawArea.width;
        target.height = env.drawArea.height;
        target.offsetX = 0.0f;
        target.offsetY = 0.0f;
    }
    return target.width >= 1.0f && target.height >= 1.0f;
}

void setPosition(GR_Vertex& vertex, float x, float y, const Target& target) {
    vertex.x = (x + target.offsetX) / target.width - 0.5f;
    vertex.y = (y + target.offsetY) / target.height - 0.5f;
}

void setColour(GR_Vertex& vertex, const PacketView& packet, int offset, bool neutral) {
    for (int i = 0; i < 3; ++i) {
        vertex.colour[static_cast<std::size_t>(i)] = neutral ? kNeutralColour : packet.byte(offset + i);
    }
    vertex.colour[3] = 255;
}

void setUntextured(GR_Vertex& vertex, std::uint8_t dither) {
    vertex.u = 0;
    vertex.v = 0;
    vertex.colourMultiplier = 1;
    vertex.dither = dither;
}

// Vertices with precise texture coordinates keep them and bring their own bounds; the others sample at their
// texel bytes. A sprite's far edge is exclusive, so its upper bound is one texel in. Under bilinear filtering a
// sprite-like primitive shifts its coordinates by half a texel (the vertex stage halves the shift), so that
// texel centres land on pixel centres.
void applyTextureBounds(GR_Vertex* vertices, int count, bool spriteLike) {
    bool shift = Hal_RenderSettings.bilinearFiltering && spriteLike;
    bool anyPrecise = false;
    for (int i = 0; i < count; ++i) {
        GR_Vertex& vertex = vertices[i];
        if (vertex.preciseUv != 0) {
            anyPrecise = true;
        } else {
            vertex.preciseU = vertex.u;
            vertex.preciseV = vertex.v;
        }
    }
    std::uint8_t minU = 255, minV = 255, maxU = 0, maxV = 0;
    for (int i = 0; i < count; ++i) {
        const GR_Vertex& vertex = vertices[i];
        if (anyPrecise) {
            if (vertex.preciseUv != 0) {
                minU = std::min(minU, vertex.minU);
                minV = std::min(minV, vertex.minV);
                maxU = std::max(maxU, vertex.maxU);
                maxV = std::max(maxV, vertex.maxV);
            }
        } else {
            minU = std::min(minU, vertex.u);
            minV = std::min(minV, vertex.v);
            maxU = std::max(maxU, vertex.u);
            maxV = std::max(maxV, vertex.v);
        }
    }
    if (anyPrecise) {
        shift = false;
    } else if (spriteLike) {
        maxU = maxU > minU ? static_cast<std::uint8_t>(maxU - 1) : maxU;
        maxV = maxV > minV ? static_cast<std::uint8_t>(maxV - 1) : maxV;
    }
    for (int i = 0; i < count; ++i) {
        GR_Vertex& vertex = vertices[i];
        vertex.minU = minU;
        vertex.minV = minV;
        vertex.maxU = maxU;
        vertex.maxV = maxV;
        vertex.shiftX = shift ? -1 : 0;
        vertex.shiftY = shift ? -1 : 0;
    }
}

void markFullArea(std::array<GR_Vertex, 4>& written) {
    if (written[0].x <= -kFullAreaEdge && written[0].y <= -kFullAreaEdge && written[2].x >= kFullAreaEdge &&
        written[2].y >= kFullAreaEdge) {
        for (GR_Vertex& vertex : written) {
            vertex.presentation = 1;
        }
    }
}

void emitTriangle(const std::array<GR_Vertex, 4>& vertices) {
    if (GR_Vertex* out = GR_AddVertices(3)) {
        std::copy_n(vertices.begin(), 3, out);
    }
}

void emitQuad(const std::array<GR_Vertex, 4>& written) {
    if (GR_Vertex* out = GR_AddVertices(6)) {
        constexpr std::array<std::size_t, 6> kOrder = {0, 1, 3, 1, 3, 2};
        for (std::size_t i = 0; i < kOrder.size(); ++i) {
            out[i] = written[kOrder[i]];
        }
    }
}

int saturatedInt(float value) {
    constexpr float kLimit = 1.0e6f;
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

} // namespace gr_parse
