#pragma once

// The parser's own view of one packet and the vertex steps every primitive kind shares. Not for callers outside
// the parser.

#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/draw/gr_vertex.h"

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

// A packet position, offset and normalised to -0.5..0.5 across the target.
void setPosition(GR_Vertex& vertex, float x, float y, const Target& target);

// The r, g, b bytes at offset (alpha 255), or the neutral grey that leaves a raw texture's texels unchanged.
void setColour(GR_Vertex& vertex, const PacketView& packet, int offset, bool neutral);

// Untextured vertex fields: no texel, colour multiplier 1, the given dither flag.
void setUntextured(GR_Vertex& vertex, std::uint8_t dither);

// The texture bounds of a primitive of count vertices (see the parser's notes in the .cpp).
void applyTextureBounds(GR_Vertex* vertices, int count, bool spriteLike);

// Flags the four vertices of an untextured quadrilateral or tile (in written order, vertex 2 the corner
// opposite vertex 0) as exempt from the presentation scale when they cover the whole target.
void markFullArea(std::array<GR_Vertex, 4>& written);

// Appends a triangle, or a quadrilateral in written order as the triangles 0, 1, 3 and 1, 3, 2.
void emitTriangle(const std::array<GR_Vertex, 4>& vertices);
void emitQuad(const std::array<GR_Vertex, 4>& written);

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
