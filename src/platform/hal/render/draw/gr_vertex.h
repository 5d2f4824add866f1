#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// One vertex of the vertex batch, exactly as the GPU reads it from the vertex buffers: 56 bytes, each group of
// fields one attribute of the primitive vertex stage at its bound location. The layout is binding: the vertex
// arrays describe it with kGR_VertexAttributes, and the asserts below keep the record and the table in step.
struct GR_Vertex {
    // location 0: position, -0.5..0.5 across the target, y down
    float x = 0.0f;
    float y = 0.0f;
    // location 1: texture page (the tpage field; alias pages from 1024 up) and the CLUT field
    float page = 0.0f;
    float clut = 0.0f;
    // location 2: view depth and w of a precise vertex (w above 0 marks one; both 0 otherwise), then two zeros
    float z = 0.0f;
    float w = 0.0f;
    std::array<float, 2> zero{};
    // location 3, unnormalised: texel u, v, colour multiplier (1 untextured, 2 textured), dither flag 0/1
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    std::uint8_t colourMultiplier = 0;
    std::uint8_t dither = 0;
    // location 4, normalised: red, green, blue, alpha (255)
    std::array<std::uint8_t, 4> colour{};
    // location 6, unnormalised: the primitive's inclusive texture bounds
    std::uint8_t minU = 0;
    std::uint8_t minV = 0;
    std::uint8_t maxU = 0;
    std::uint8_t maxV = 0;
    // location 5, signed and unnormalised: texture-coordinate shift (0 or -1) in x and y, the presentation flag
    // (1 exempts the vertex from the presentation scale) and the precise-UV flag
    std::int8_t shiftX = 0;
    std::int8_t shiftY = 0;
    std::int8_t presentation = 0;
    std::int8_t preciseUv = 0;
    // location 7: u and v in texels, fractional for precise geometry
    float preciseU = 0.0f;
    float preciseV = 0.0f;
};

// How the GPU reads one attribute: components of a type, normalised to 0..1 or converted to float as they are.
enum class GR_AttributeType : std::uint8_t { Float, UnsignedByte, Byte };

struct GR_VertexAttribute {
    unsigned location;
    int components;
    GR_AttributeType type;
    bool normalised;
    std::size_t offset;
};

inline constexpr std::size_t kGR_VertexStride = 56;

// The attribute layout of every vertex array, by location.
inline constexpr std::array<GR_VertexAttribute, 8> kGR_VertexAttributes = {{
    {0, 2, GR_AttributeType::Float, false, offsetof(GR_Vertex, x)},
    {1, 2, GR_AttributeType::Float, false, offsetof(GR_Vertex, page)},
    {2, 4, GR_AttributeType::Float, false, offsetof(GR_Vertex, z)},
    {3, 4, GR_AttributeType::UnsignedByte, false, offsetof(GR_Vertex, u)},
    {4, 4, GR_AttributeType::UnsignedByte, true, offsetof(GR_Vertex, colour)},
    {5, 4, GR_AttributeType::Byte, false, offsetof(GR_Vertex, shiftX)},
    {6, 4, GR_AttributeType::UnsignedByte, false, offsetof(GR_Vertex, minU)},
    {7, 2, GR_AttributeType::Float, false, offsetof(GR_Vertex, preciseU)},
}};

static_assert(sizeof(GR_Vertex) == kGR_VertexStride);
static_assert(std::is_trivially_copyable_v<GR_Vertex> && std::is_standard_layout_v<GR_Vertex>);

namespace gr_vertex_detail {
constexpr std::size_t bytesOf(GR_AttributeType type) { return type == GR_AttributeType::Float ? 4 : 1; }

// Every attribute sits at its byte offset and its components fill exactly the bytes up to the next one.
constexpr bool layoutHolds() {
    constexpr std::array<std::size_t, 8> kBounds = {0, 8, 16, 32, 36, 44, 40, 48};
    constexpr std::array<std::size_t, 8> kEnds = {8, 16, 32, 36, 40, 48, 44, 56};
    for (std::size_t i = 0; i < kGR_VertexAttributes.size(); ++i) {
        const GR_VertexAttribute& attribute = kGR_VertexAttributes[i];
        const std::size_t size = static_cast<std::size_t>(attribute.components) * bytesOf(attribute.type);
        if (attribute.location != i || attribute.offset != kBounds[i] || attribute.offset + size != kEnds[i]) {
            return false;
        }
    }
    return true;
}
} // namespace gr_vertex_detail

static_assert(gr_vertex_detail::layoutHolds(), "the vertex record and its attribute table disagree");
static_assert(offsetof(GR_Vertex, zero) == 24 && offsetof(GR_Vertex, colourMultiplier) == 34 &&
              offsetof(GR_Vertex, dither) == 35 && offsetof(GR_Vertex, maxV) == 43 &&
              offsetof(GR_Vertex, presentation) == 46 && offsetof(GR_Vertex, preciseUv) == 47 &&
              offsetof(GR_Vertex, preciseV) == 52);
