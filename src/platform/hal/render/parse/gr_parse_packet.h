#pragma once

// The parser's own view of one packet and the vertex steps every primitive kind shares. Not for callers outside
// the parser.

#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_vertex.h"
#include "platform/hal/render/hal_render_settings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace gr_parse {

// One packet: the bytes from its tag's start, of which the tag and `words` GP0 words may be read. Offsets count
// from the tag's start, so the code is byte 15 and the first coordinate word sits at 16. The dispatcher checks
// a code's word count against `words` before a handler runs, so handlers read only inside their count.
struct PacketView {
    const unsigned char* bytes = nullptr;
    int words = 0;

    std::uint8_t code() const { return bytes[15]; }
    std::uint8_t byte(int offset) const { return bytes[offset]; }
    std::uint16_t half(int offset) const {
        std::uint16_t value = 0;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
    std::uint32_t word(int offset) const {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes + offset, sizeof value);
        return value;
    }
    float coordinate(int offset) const { return Hal_HalfToFloat(half(offset)); }
    // The tag's length as a 16-bit field, as the variable-length commands count it.
    int tagLength() const { return half(8); }
    std::uint16_t preciseReference() const { return half(10); }
    bool semiTransparent() const { return (code() & 0x02) != 0; }
    bool raw() const { return (code() & 0x01) != 0; }
};

// The target the positions are normalised against: the display when drawing into it, else the drawing area,
// and the offset added to every packet position before that.
struct Target {
    float width = 0.0f;
    float height = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
};

// False when the target is narrower or lower than one pixel: positions divide by its size, and an E4 word can
// make the drawing area empty or negative. Such primitives are skipped.
bool targetOf(const GR_DrawEnvState& env, Target& target);

// The steps below run for every vertex of every primitive, so they are inline.

// A packet position, offset and normalised to -0.5..0.5 across the target.
inline void setPosition(GR_Vertex& vertex, float x, float y, const Target& target) {
    vertex.x = (x + target.offsetX) / target.width - 0.5f;
    vertex.y = (y + target.offsetY) / target.height - 0.5f;
}

// The r, g, b bytes at offset (alpha 255), or the neutral grey that leaves a raw texture's texels unchanged.
inline void setColour(GR_Vertex& vertex, const PacketView& packet, int offset, bool neutral) {
    constexpr std::uint8_t kNeutralColour = 128;
    for (int i = 0; i < 3; ++i) {
        vertex.colour[static_cast<std::size_t>(i)] = neutral ? kNeutralColour : packet.byte(offset + i);
    }
    vertex.colour[3] = 255;
}

// Untextured vertex fields: no texel, colour multiplier 1, the given dither flag.
inline void setUntextured(GR_Vertex& vertex, std::uint8_t dither) {
    vertex.u = 0;
    vertex.v = 0;
    vertex.colourMultiplier = 1;
    vertex.dither = dither;
}

// The texture bounds of a primitive of count vertices. Vertices with precise texture coordinates keep them and
// bring their own bounds; the others sample at their texel bytes. A sprite's far edge is exclusive, so its upper
// bound is one texel in. Under bilinear filtering a sprite-like primitive shifts its coordinates by half a texel
// (the vertex stage halves the shift), so that texel centres land on pixel centres.
inline void applyTextureBounds(GR_Vertex* vertices, int count, bool spriteLike) {
    bool anyPrecise = false;
    std::uint8_t minU = 255, minV = 255, maxU = 0, maxV = 0;
    for (int i = 0; i < count; ++i) {
        const GR_Vertex& vertex = vertices[i];
        anyPrecise = anyPrecise || vertex.preciseUv != 0;
        minU = std::min(minU, vertex.u);
        minV = std::min(minV, vertex.v);
        maxU = std::max(maxU, vertex.u);
        maxV = std::max(maxV, vertex.v);
    }
    bool shift = Hal_RenderSettings.bilinearFiltering && spriteLike;
    if (anyPrecise) {
        shift = false;
        minU = minV = 255;
        maxU = maxV = 0;
        for (int i = 0; i < count; ++i) {
            const GR_Vertex& vertex = vertices[i];
            if (vertex.preciseUv != 0) {
                minU = std::min(minU, vertex.minU);
                minV = std::min(minV, vertex.minV);
                maxU = std::max(maxU, vertex.maxU);
                maxV = std::max(maxV, vertex.maxV);
            }
        }
    } else if (spriteLike) {
        maxU = maxU > minU ? static_cast<std::uint8_t>(maxU - 1) : maxU;
        maxV = maxV > minV ? static_cast<std::uint8_t>(maxV - 1) : maxV;
    }
    const std::int8_t shiftBy = shift ? -1 : 0;
    for (int i = 0; i < count; ++i) {
        GR_Vertex& vertex = vertices[i];
        if (vertex.preciseUv == 0) {
            vertex.preciseU = vertex.u;
            vertex.preciseV = vertex.v;
        }
        vertex.minU = minU;
        vertex.minV = minV;
        vertex.maxU = maxU;
        vertex.maxV = maxV;
        vertex.shiftX = shiftBy;
        vertex.shiftY = shiftBy;
    }
}

// Turns the four corners in written order (vertex 2 the corner opposite vertex 0) at the start of six vertices
// from GR_AddVertices into the triangles 0, 1, 3 and 1, 3, 2, in place: the corners are written once, straight
// into the batch. The corner opposite the first vertex ends last.
inline void expandQuad(GR_Vertex* out) {
    out[5] = out[2];
    out[2] = out[3];
    out[4] = out[3];
    out[3] = out[1];
}

// Flags the six vertices of an expanded untextured quadrilateral or tile as exempt from the presentation scale
// when the first vertex and the corner opposite it (the last) cover the whole target.
inline void markFullArea(GR_Vertex* quad) {
    constexpr float kFullAreaEdge = 0.499f; // normalised positions at or beyond this cover the whole target
    if (quad[0].x <= -kFullAreaEdge && quad[0].y <= -kFullAreaEdge && quad[5].x >= kFullAreaEdge &&
        quad[5].y >= kFullAreaEdge) {
        for (int i = 0; i < 6; ++i) {
            quad[i].presentation = 1;
        }
    }
}

// The precise-vertex list entry of vertex `vertex` (packet order) of a polygon of vertexCount vertices whose
// packet has this reference and xy word, when it exists and matches: it always matches or its packed screen
// position is the xy word, and it lies in front of the camera. Null otherwise.
const PGXP_ProjectedVertex* matchingPreciseEntry(std::uint16_t reference, int vertexCount, int vertex,
                                                 std::uint32_t xyWord);

// Position, depth, w and (when the entry has them) texture coordinates and bounds of a precise vertex.
void setPrecise(GR_Vertex& vertex, const PGXP_ProjectedVertex& entry, const Target& target);

// Float to int for packet-derived values, which may be infinite or not a number: saturates, NaN gives 0.
int saturatedInt(float value);

// The primitive kinds; each returns nothing, the dispatcher counts the words.
void parsePolygon(const PacketView& packet);
void parseLine(const PacketView& packet);
void parseRectangle(const PacketView& packet);
// Variable-length commands count their own words (0 rejects the packet).
int parseEnvironment(const PacketView& packet);
int parseVRAMLoad(const PacketView& packet);
void parseVRAMMove(const PacketView& packet);
void parseTextureOverride(const PacketView& packet);
void parseDebugLabel(const PacketView& packet);

} // namespace gr_parse
