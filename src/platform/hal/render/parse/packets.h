#pragma once

#include "platform/hal/render/parse/packet_tag.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The records host code builds its primitive packets with: a PacketTag, then the PlayStation GP0 words of the
// primitive. Where the PlayStation word holds a signed 16-bit screen coordinate (x, y, and a tile's width and
// height) the host packet holds a half float (Hal_FloatToHalf) in the same 16 bits; texture coordinates, CLUT
// and texture-page fields and colours keep the PlayStation encoding. Colours are r, g, b bytes with the command
// code in the byte after them; bit 0x02 of a code marks semi-transparency. Each record's tag length is the
// number of words after the tag.

// Flat triangle, code 0x20 (0x22 semi-transparent).
struct FlatTrianglePacket {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
    std::uint16_t x1, y1;
    std::uint16_t x2, y2;
};

// Gouraud triangle, code 0x30.
struct GouraudTrianglePacket {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
    std::uint8_t r1, g1, b1, pad1;
    std::uint16_t x1, y1;
    std::uint8_t r2, g2, b2, pad2;
    std::uint16_t x2, y2;
};

// Flat textured triangle, code 0x24.
struct FlatTexturedTrianglePacket {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
    std::uint8_t u0, v0;
    std::uint16_t clut;
    std::uint16_t x1, y1;
    std::uint8_t u1, v1;
    std::uint16_t tpage;
    std::uint16_t x2, y2;
    std::uint8_t u2, v2;
    std::uint16_t pad2;
};

// Gouraud textured triangle, code 0x34.
struct GouraudTexturedTrianglePacket {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
    std::uint8_t u0, v0;
    std::uint16_t clut;
    std::uint8_t r1, g1, b1, pad1;
    std::uint16_t x1, y1;
    std::uint8_t u1, v1;
    std::uint16_t tpage;
    std::uint8_t r2, g2, b2, pad2;
    std::uint16_t x2, y2;
    std::uint8_t u2, v2;
    std::uint16_t pad3;
};

// Flat quad, code 0x28 (0x2A semi-transparent). Vertices 0 top left, 1 top right, 2 bottom left, 3 bottom right.
struct FlatQuadPacket {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
    std::uint16_t x1, y1;
    std::uint16_t x2, y2;
    std::uint16_t x3, y3;
};

// Flat textured quad, code 0x2C.
struct FlatTexturedQuadPacket {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
    std::uint8_t u0, v0;
    std::uint16_t clut;
    std::uint16_t x1, y1;
    std::uint8_t u1, v1;
    std::uint16_t tpage;
    std::uint16_t x2, y2;
    std::uint8_t u2, v2;
    std::uint16_t pad2;
    std::uint16_t x3, y3;
    std::uint8_t u3, v3;
    std::uint16_t pad3;
};

// Gouraud textured quad, code 0x3C.
struct GouraudTexturedQuadPacket {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
    std::uint8_t u0, v0;
    std::uint16_t clut;
    std::uint8_t r1, g1, b1, pad1;
    std::uint16_t x1, y1;
    std::uint8_t u1, v1;
    std::uint16_t tpage;
    std::uint8_t r2, g2, b2, pad2;
    std::uint16_t x2, y2;
    std::uint8_t u2, v2;
    std::uint16_t pad3;
    std::uint8_t r3, g3, b3, pad4;
    std::uint16_t x3, y3;
    std::uint8_t u3, v3;
    std::uint16_t pad5;
};

// Flat line, code 0x40 (0x42 semi-transparent).
struct FlatLinePacket {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
    std::uint16_t x1, y1;
};

// Gouraud line, code 0x50.
struct GouraudLinePacket {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
    std::uint8_t r1, g1, b1, pad1;
    std::uint16_t x1, y1;
};

// One draw-mode word (0xE1): texture page, semi-transparency mode, dithering, drawing into the display area.
struct DrawModePacket {
    PacketTag tag;
    std::uint32_t drawMode;
};

// A tile whose size its code fixes: 0x68 one pixel, 0x70 8 x 8, 0x78 16 x 16 (0x02 added: semi-transparent).
struct TilePacket {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
};

// A tile of any size, code 0x60 (0x62 semi-transparent); width and height are half floats.
struct SizedTilePacket {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
    std::uint16_t w, h;
};

// An 8 x 8 textured sprite, code 0x74 (0x75 raw, 0x76 semi-transparent), drawn from the current texture page.
struct Sprite8Packet {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
    std::uint8_t u0, v0;
    std::uint16_t clut;
};

// A textured sprite of any size, code 0x64 (0x65 raw, 0x66 semi-transparent): its size as half floats like its
// position.
struct SpritePacket {
    PacketTag tag;
    std::uint8_t r0, g0, b0, code;
    std::uint16_t x0, y0;
    std::uint8_t u0, v0;
    std::uint16_t clut;
    std::uint16_t w, h;
};

// The GP0 words of the fixed-length commands by code, as the platform's parser steps through a tag's packets;
// 0 for codes that it rejects or that count their own words (the environment and VRAM-load commands).
constexpr int packetFixedWords(std::uint8_t code) {
    if (code == 0x00) {
        return 3;
    }
    if (code == 0x01) {
        return 5;
    }
    if (code >= 0x20 && code <= 0x3F) {
        // flat: triangle, textured triangle, quadrilateral, textured quadrilateral; then Gouraud.
        constexpr int kPolygonWords[8] = {4, 7, 5, 9, 6, 9, 8, 12};
        return kPolygonWords[(code >> 2) & 7];
    }
    if (code >= 0x40 && code <= 0x5F) {
        // two, (none), three and four points; flat then Gouraud. Polylines end in a terminator word.
        constexpr int kLineWords[8] = {3, 0, 5, 6, 4, 0, 7, 9};
        return kLineWords[(code >> 2) & 7];
    }
    if (code >= 0x60 && code <= 0x7F) {
        // TILE, SPRT, TILE_1, (none), TILE_8, SPRT_8, TILE_16, SPRT_16
        constexpr int kRectangleWords[8] = {3, 4, 2, 0, 2, 3, 2, 3};
        return kRectangleWords[(code >> 2) & 7];
    }
    if (code == 0xB1) {
        return 2;
    }
    if (code == 0xB2) {
        return 3; // the command word and a 64-bit pointer
    }
    return 0;
}

namespace packets_detail {
// Every record is plain, as long as its tag length says, and has no padding after its tag.
template <typename Packet>
constexpr bool holds(std::size_t bytes, std::uint8_t words) {
    return std::is_trivially_copyable_v<Packet> && std::is_standard_layout_v<Packet> && sizeof(Packet) == bytes &&
           bytes == sizeof(PacketTag) + 4u * words && offsetof(Packet, r0) == sizeof(PacketTag);
}
} // namespace packets_detail

inline constexpr std::uint8_t kFlatTriangleWords = 4;
inline constexpr std::uint8_t kGouraudTriangleWords = 6;
inline constexpr std::uint8_t kFlatTexturedTriangleWords = 7;
inline constexpr std::uint8_t kGouraudTexturedTriangleWords = 9;
inline constexpr std::uint8_t kFlatQuadWords = 5;
inline constexpr std::uint8_t kFlatTexturedQuadWords = 9;
inline constexpr std::uint8_t kGouraudTexturedQuadWords = 12;
inline constexpr std::uint8_t kFlatLineWords = 3;
inline constexpr std::uint8_t kGouraudLineWords = 4;
inline constexpr std::uint8_t kDrawModeWords = 1;
inline constexpr std::uint8_t kTileWords = 2;
inline constexpr std::uint8_t kSizedTileWords = 3;
inline constexpr std::uint8_t kSprite8Words = 3;
inline constexpr std::uint8_t kSpriteWords = 4;

static_assert(packets_detail::holds<FlatTrianglePacket>(28, kFlatTriangleWords));
static_assert(packets_detail::holds<GouraudTrianglePacket>(36, kGouraudTriangleWords));
static_assert(packets_detail::holds<FlatTexturedTrianglePacket>(40, kFlatTexturedTriangleWords));
static_assert(packets_detail::holds<GouraudTexturedTrianglePacket>(48, kGouraudTexturedTriangleWords));
static_assert(packets_detail::holds<FlatQuadPacket>(32, kFlatQuadWords));
static_assert(packets_detail::holds<FlatTexturedQuadPacket>(48, kFlatTexturedQuadWords));
static_assert(packets_detail::holds<GouraudTexturedQuadPacket>(60, kGouraudTexturedQuadWords));
static_assert(packets_detail::holds<FlatLinePacket>(24, kFlatLineWords));
static_assert(packets_detail::holds<GouraudLinePacket>(28, kGouraudLineWords));
static_assert(packets_detail::holds<TilePacket>(20, kTileWords));
static_assert(packets_detail::holds<SizedTilePacket>(24, kSizedTileWords));
static_assert(packets_detail::holds<Sprite8Packet>(24, kSprite8Words));
static_assert(packets_detail::holds<SpritePacket>(28, kSpriteWords));
static_assert(sizeof(DrawModePacket) == 16 && offsetof(DrawModePacket, drawMode) == sizeof(PacketTag));

// The command code sits at byte 15 of every record; the fields below sit where the GP0 words put them.
static_assert(offsetof(FlatTrianglePacket, code) == 15 && offsetof(FlatTrianglePacket, x2) == 24);
static_assert(offsetof(GouraudTrianglePacket, r2) == 28 && offsetof(GouraudTrianglePacket, y2) == 34);
static_assert(offsetof(FlatTexturedTrianglePacket, clut) == 22 && offsetof(FlatTexturedTrianglePacket, tpage) == 30 &&
              offsetof(FlatTexturedTrianglePacket, u2) == 36);
static_assert(offsetof(GouraudTexturedTrianglePacket, clut) == 22 &&
              offsetof(GouraudTexturedTrianglePacket, tpage) == 34 && offsetof(GouraudTexturedTrianglePacket, u2) == 44);
static_assert(offsetof(FlatTexturedQuadPacket, tpage) == 30 && offsetof(FlatTexturedQuadPacket, x3) == 40 &&
              offsetof(FlatTexturedQuadPacket, u3) == 44);
static_assert(offsetof(GouraudTexturedQuadPacket, tpage) == 34 && offsetof(GouraudTexturedQuadPacket, r3) == 48 &&
              offsetof(GouraudTexturedQuadPacket, u3) == 56);
static_assert(offsetof(GouraudLinePacket, r1) == 20 && offsetof(GouraudLinePacket, x1) == 24);
static_assert(offsetof(SizedTilePacket, w) == 20 && offsetof(Sprite8Packet, clut) == 22 &&
              offsetof(SpritePacket, w) == 24);
