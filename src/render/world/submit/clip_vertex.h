#pragma once

// The vertex of the near-plane path and the texture word every textured packet builder takes. Geometry that may
// reach behind the camera is kept in doubles until it is clipped, so the GTE only ever projects points in front.

#include <array>
#include <cstddef>
#include <cstdint>

namespace cx::platform {

// World position, texel coordinates within the texture page (0..255) and colour (0..255 before clamping).
struct ClipVertex {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double u = 0.0;
    double v = 0.0;
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
};

// A convex polygon after clipping against one plane, which adds at most one vertex: capacity 4 for a
// triangle, 5 for a quad.
template <std::size_t Capacity>
struct ClippedPolygon {
    std::array<ClipVertex, Capacity> vertices{};
    std::size_t count = 0;
};

// Bits 0-15 the texture-page word and 16-31 the CLUT word, both before remapping; byte 4 non-zero marks the
// packet semi-transparent; byte 5 non-zero keeps both words as given (already VRAM words); byte 6 the texture
// bank (0, or 1 for anything larger); byte 7 the source page to remap, 32 or more meaning the page bits of the
// page word.
using TexturedPacketAttributes = std::uint64_t;

constexpr std::uint16_t attributePageWord(TexturedPacketAttributes attributes) noexcept {
    return static_cast<std::uint16_t>(attributes);
}
constexpr std::uint16_t attributeClutWord(TexturedPacketAttributes attributes) noexcept {
    return static_cast<std::uint16_t>(attributes >> 16);
}
constexpr bool attributeSemiTransparent(TexturedPacketAttributes attributes) noexcept {
    return ((attributes >> 32) & 0xFF) != 0;
}
constexpr bool attributeKeepsVramWords(TexturedPacketAttributes attributes) noexcept {
    return ((attributes >> 40) & 0xFF) != 0;
}
constexpr std::uint32_t attributeBank(TexturedPacketAttributes attributes) noexcept {
    return ((attributes >> 48) & 0xFF) != 0 ? 1u : 0u;
}
constexpr std::uint32_t attributeSourcePage(TexturedPacketAttributes attributes) noexcept {
    return static_cast<std::uint32_t>((attributes >> 56) & 0xFF);
}

// The attributes of a packet whose source page is taken from its page word: the bank less 256 leaves 0xFF in
// the source-page byte. `flags` is the semi-transparent byte with the keep-VRAM-words byte above it.
constexpr TexturedPacketAttributes makeTexturedPacketAttributes(std::uint16_t pageWord, std::uint16_t clutWord,
                                                                std::uint16_t flags,
                                                                std::uint32_t bank) noexcept {
    return ((static_cast<std::uint64_t>(bank) - 256u) << 48) | (static_cast<std::uint64_t>(flags) << 32) |
           (static_cast<std::uint64_t>(clutWord) << 16) | pageWord;
}

} // namespace cx::platform
