#pragma once

// How the parser builds vertices: a primitive's corners are worked out in registers, four lanes at a time where
// the arithmetic allows, and each vertex of the batch is then stored whole, in the five pieces of its record.
// No vertex is zeroed first, written field by field or copied after it was written (a quadrilateral's shared
// corners are stored twice instead). Not for callers outside the parser.
//
// The lanes are GCC vector extensions (SSE2 on x86-64, portable elsewhere). Lane arithmetic is the scalar
// arithmetic it replaces, one IEEE single-precision operation per step and in the same order (a division stays a
// division; multiplying by a reciprocal would round differently), so every stored bit is what the scalar steps
// would store.

#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/render/draw/gr_vertex.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace gr_parse {

using Float4 = float __attribute__((vector_size(16)));
using UInt4 = std::uint32_t __attribute__((vector_size(16)));
using U64x2 = std::uint64_t __attribute__((vector_size(16)));

static_assert(std::endian::native == std::endian::little, "attribute words are assembled least significant first");

// Hal_HalfToFloat on four lanes (each lane's low 16 bits a half), bit for bit. The half's exponent and mantissa,
// moved to a float's places and scaled by 2^112, come out with the exponent rebiased exactly: a half denormal
// starts as a float denormal and ends as the normal float it stands for. Infinities and NaNs then get the
// all-ones exponent over the same mantissa, and the sign goes back on. Like the scalar conversions this needs
// denormals kept (no flush-to-zero).
inline Float4 halvesToFloats(UInt4 halves) {
    using namespace hal_half_float_detail;
    constexpr float kToFloatBias = 0x1.0p112f; // 2^(127 - 15)
    const UInt4 magnitude = (halves & (kHalfExponent | kHalfMantissa)) << kFloatMantissaShift;
    UInt4 bits = __builtin_bit_cast(UInt4, __builtin_bit_cast(Float4, magnitude) * kToFloatBias);
    const UInt4 special = __builtin_bit_cast(UInt4, (halves & kHalfExponent) == kHalfExponent);
    bits |= special & kFloatExponent;
    bits |= (halves & (kFloatSign >> 16)) << 16;
    return __builtin_bit_cast(Float4, bits);
}

// Positions as pairs of corners: lanes x, y of corner 0, x, y of corner 1; then the same for corners 2 and 3.
struct CornerPairs {
    Float4 first{};
    Float4 second{};
};

// The normalisation of every position onto the target (-0.5..0.5 across it), as lanes of x, y, x, y: the drawing
// offset added, then divided by the target's size.
struct TargetLanes {
    Float4 offset{};
    Float4 size{};
    Float4 normalise(Float4 pair) const { return (pair + offset) / size - 0.5f; }
};

// The normalised positions of up to four xy words (x the low half, y the high half), in pairs.
inline CornerPairs normalisedPositions(UInt4 xyWords, const TargetLanes& target) {
    const Float4 x = halvesToFloats(xyWords & 0xFFFFu);
    const Float4 y = halvesToFloats(xyWords >> 16);
    return {target.normalise(__builtin_shufflevector(x, y, 0, 4, 1, 5)),
            target.normalise(__builtin_shufflevector(x, y, 2, 6, 3, 7))};
}

// Bytes 32-39 of a vertex: u, v (the packet's u, v half), colour multiplier, dither flag, red, green, blue
// (the low three bytes of rgb) and alpha 255.
constexpr std::uint64_t attributesLow(std::uint32_t uv, std::uint32_t colourMultiplier, std::uint32_t dither,
                                      std::uint32_t rgb) {
    return (uv & 0xFFFFu) | colourMultiplier << 16 | dither << 24 |
           std::uint64_t{(rgb & 0xFFFFFFu) | 0xFF000000u} << 32;
}

// Bytes 40-47 of a vertex: the texture bounds (min u, min v, max u, max v, least significant first), the
// texture-coordinate shift (0 or -1) in x and y, the presentation flag and the precise-UV flag.
constexpr std::uint64_t attributesHigh(std::uint32_t bounds, bool shift, bool presentation, bool preciseUv) {
    return bounds | std::uint64_t{shift ? 0xFFFFu : 0u} << 32 | std::uint64_t{presentation} << 48 |
           std::uint64_t{preciseUv} << 56;
}

// Texture bounds packed as attributesHigh takes them.
constexpr std::uint32_t packBounds(std::uint32_t minU, std::uint32_t minV, std::uint32_t maxU,
                                   std::uint32_t maxV) {
    return minU | minV << 8 | maxU << 16 | maxV << 24;
}

// Texel bytes as floats, in pairs like the positions, from four lanes of u | v << 8.
inline CornerPairs texelPairs(UInt4 uv) {
    using Int4 = std::int32_t __attribute__((vector_size(16)));
    const Float4 u = __builtin_convertvector(__builtin_bit_cast(Int4, uv & 0xFFu), Float4);
    const Float4 v = __builtin_convertvector(__builtin_bit_cast(Int4, (uv >> 8) & 0xFFu), Float4);
    return {__builtin_shufflevector(u, v, 0, 4, 1, 5), __builtin_shufflevector(u, v, 2, 6, 3, 7)};
}

// The span of the texel bytes in four lanes of u | v << 8, packed as packBounds packs it. Repeat a corner to
// fill the lanes of a triangle.
inline std::uint32_t texelSpan(UInt4 uv) {
    using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
    Bytes16 low = __builtin_bit_cast(Bytes16, uv);
    Bytes16 high = low;
    // Fold the lanes onto lane 0: the upper two onto the lower two, then lane 1 onto lane 0.
    Bytes16 other = __builtin_shufflevector(low, low, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    low = low < other ? low : other;
    high = high > other ? high : other;
    other = __builtin_shufflevector(low, low, 4, 5, 6, 7, 0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15);
    low = low < other ? low : other;
    other = __builtin_shufflevector(high, high, 4, 5, 6, 7, 0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14, 15);
    high = high > other ? high : other;
    return (__builtin_bit_cast(UInt4, low)[0] & 0xFFFFu) | (__builtin_bit_cast(UInt4, high)[0] & 0xFFFFu) << 16;
}

// Up to four corners of one primitive, each as the pieces its vertices are stored in. Every piece of a corner
// that is stored must be set.
struct Corners {
    CornerPairs positions;   // normalised x, y
    CornerPairs texels;      // precise u, v (the texel bytes as floats unless a precise vertex brings them)
    Float4 pageAndClut;      // page, CLUT, page, CLUT; zero when untextured
    Float4 depth[4];         // z, w, 0, 0 of each corner; zero unless precise
    U64x2 attributes[4];     // attribute bytes 32-39 (attributesLow) and 40-47 (attributesHigh)
};

static_assert(offsetof(GR_Vertex, x) == 0 && offsetof(GR_Vertex, page) == 8 && offsetof(GR_Vertex, z) == 16 &&
              offsetof(GR_Vertex, u) == 32 && offsetof(GR_Vertex, minU) == 40 &&
              offsetof(GR_Vertex, preciseU) == 48 && sizeof(GR_Vertex) == 56);

// Stores corner Corner as the whole vertex at out.
template <int Corner>
inline void storeCorner(GR_Vertex* out, const Corners& corners) {
    static_assert(Corner >= 0 && Corner < 4);
    constexpr int lane = (Corner & 1) * 2;
    const Float4 position = Corner < 2 ? corners.positions.first : corners.positions.second;
    const Float4 texel = Corner < 2 ? corners.texels.first : corners.texels.second;
    // Every piece is copied out of the record first, so that the record can stay in registers.
    const Float4 head = __builtin_shufflevector(position, corners.pageAndClut, lane, lane + 1, 4, 5);
    const Float4 depth = corners.depth[Corner];
    const U64x2 attributes = corners.attributes[Corner];
    const Float4 tail = __builtin_shufflevector(texel, texel, lane, lane + 1, lane, lane + 1);
    auto* const bytes = reinterpret_cast<unsigned char*>(out);
    std::memcpy(bytes, &head, sizeof head);
    std::memcpy(bytes + offsetof(GR_Vertex, z), &depth, sizeof depth);
    std::memcpy(bytes + offsetof(GR_Vertex, u), &attributes, sizeof attributes);
    std::memcpy(bytes + offsetof(GR_Vertex, preciseU), &tail, 2 * sizeof(float));
}

// Stores the corners in the given order as consecutive vertices from out.
template <int... Order>
inline void storeCorners(GR_Vertex* out, const Corners& corners) {
    int index = 0;
    (storeCorner<Order>(out + index++, corners), ...);
}

// Whether the first corner and the one opposite it cover the whole target: normalised positions at or beyond
// this edge do.
inline bool coversTarget(float firstX, float firstY, float oppositeX, float oppositeY) {
    constexpr float kFullAreaEdge = 0.499f;
    return firstX <= -kFullAreaEdge && firstY <= -kFullAreaEdge && oppositeX >= kFullAreaEdge &&
           oppositeY >= kFullAreaEdge;
}

} // namespace gr_parse
