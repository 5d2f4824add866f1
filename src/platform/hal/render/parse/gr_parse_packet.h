#pragma once

// The parser's own view of one packet and the vertex steps every primitive kind shares. Not for callers outside
// the parser.

#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/parse/gr_parse_corners.h"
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

    TargetLanes lanes() const {
        return {Float4{offsetX, offsetY, offsetX, offsetY}, Float4{width, height, width, height}};
    }
};

// False when the target is narrower or lower than one pixel: positions divide by its size, and an E4 word can
// make the drawing area empty or negative. Such primitives are skipped.
inline bool targetOf(const GR_DrawEnvState& env, Target& target) {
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

// The precise-vertex list entry of vertex `vertex` (packet order) of a polygon of vertexCount vertices whose
// packet has this reference and xy word, when it exists and matches: it always matches or its packed screen
// position is the xy word, and it lies in front of the camera. Null otherwise.
const PGXP_ProjectedVertex* matchingPreciseEntry(std::uint16_t reference, int vertexCount, int vertex,
                                                 std::uint32_t xyWord);

// A normalised position.
struct Position {
    float x = 0.0f;
    float y = 0.0f;
};

// The normalised position of a precise vertex on the target.
Position precisePosition(const PGXP_ProjectedVertex& entry, const Target& target);

// Float to int for packet-derived values, which may be infinite or not a number: saturates, NaN gives 0.
int saturatedInt(float value);

// AddSplit for a primitive, called once per run: primitives of the same kind, page and native texture that
// follow each other with nothing else between them draw with the state the first one's call settled. The run
// ends at anything that could change that state: every packet that is not a primitive, a flush, and every entry
// into the parser from outside.
namespace split_run_detail {
// The inputs of the last AddSplit call of the current run and the split it left current.
struct SplitRun {
    bool open = false;
    bool semiTransparent = false;
    bool textured = false;
    int filterRequest = 0;
    std::uint16_t texturePage = 0;
    std::uint32_t overrideTexture = 0;
    int splitCount = 0;
};
extern SplitRun gSplitRun;
void startRun(bool semiTransparent, bool textured, int filterRequest);
} // namespace split_run_detail

inline void addSplit(bool semiTransparent, bool textured, int filterRequest) {
    const split_run_detail::SplitRun& run = split_run_detail::gSplitRun;
    const GR_DrawEnvState& env = GR_DrawEnv();
    if (run.open && run.semiTransparent == semiTransparent && run.textured == textured &&
        run.filterRequest == filterRequest && run.texturePage == env.texturePage &&
        run.overrideTexture == env.overrideTexture && run.splitCount == GR_Batch().splitCount) {
        return;
    }
    split_run_detail::startRun(semiTransparent, textured, filterRequest);
}

inline void endSplitRun() { split_run_detail::gSplitRun.open = false; }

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
