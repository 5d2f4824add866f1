#pragma once

#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/render/parse/packet_tag.h"
#include "platform/hal/render/parse/packets.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

// Writers of host primitive packets for tests: screen positions as half floats, the packet records filled with
// their tag length and no precise reference, packets of arbitrary words, and ordering tables to link them into.

namespace cx::test {

struct ScreenPoint {
    float x = 0.0f;
    float y = 0.0f;
};

using Rgb = std::array<std::uint8_t, 3>;

// A screen xy word: two half floats, x in the low half.
inline std::uint32_t halfXY(float x, float y) {
    return std::uint32_t{Hal_FloatToHalf(x)} | (std::uint32_t{Hal_FloatToHalf(y)} << 16);
}

inline PacketTag packetTag(std::uint8_t words) {
    PacketTag tag{};
    tag.length = words;
    tag.preciseReference = kPacketNoPreciseVertex;
    setNextTag(tag, &Hal_PacketTerminator);
    return tag;
}

// A packet of any words (at most kPacketMaxWords are kept), for codes without a record and malformed packets;
// the tag length is the number of words unless set afterwards.
struct RawPacket {
    PacketTag tag;
    std::array<std::uint32_t, kPacketMaxWords> words;
};
static_assert(sizeof(RawPacket) == sizeof(PacketTag) + 4 * kPacketMaxWords);

inline RawPacket rawPacket(std::initializer_list<std::uint32_t> words) {
    RawPacket packet{};
    std::uint8_t count = 0;
    for (const std::uint32_t word : words) {
        if (count == kPacketMaxWords) {
            break;
        }
        packet.words[count++] = word;
    }
    packet.tag = packetTag(count);
    return packet;
}

template <typename Packet>
void setColour(Packet& packet, Rgb rgb, std::uint8_t code) {
    packet.r0 = rgb[0];
    packet.g0 = rgb[1];
    packet.b0 = rgb[2];
    packet.code = code;
}

inline void setPosition(std::uint16_t& x, std::uint16_t& y, ScreenPoint point) {
    x = Hal_FloatToHalf(point.x);
    y = Hal_FloatToHalf(point.y);
}

inline FlatTrianglePacket flatTriangle(Rgb rgb, ScreenPoint a, ScreenPoint b, ScreenPoint c,
                                       bool semiTransparent = false) {
    FlatTrianglePacket packet{};
    packet.tag = packetTag(kFlatTriangleWords);
    setColour(packet, rgb, semiTransparent ? 0x22 : 0x20);
    setPosition(packet.x0, packet.y0, a);
    setPosition(packet.x1, packet.y1, b);
    setPosition(packet.x2, packet.y2, c);
    return packet;
}

// Vertices 0 top left, 1 top right, 2 bottom left, 3 bottom right of the rectangle.
inline FlatQuadPacket flatQuad(Rgb rgb, ScreenPoint topLeft, ScreenPoint bottomRight, bool semiTransparent = false) {
    FlatQuadPacket packet{};
    packet.tag = packetTag(kFlatQuadWords);
    setColour(packet, rgb, semiTransparent ? 0x2A : 0x28);
    setPosition(packet.x0, packet.y0, topLeft);
    setPosition(packet.x1, packet.y1, {bottomRight.x, topLeft.y});
    setPosition(packet.x2, packet.y2, {topLeft.x, bottomRight.y});
    setPosition(packet.x3, packet.y3, bottomRight);
    return packet;
}

inline SizedTilePacket sizedTile(Rgb rgb, ScreenPoint topLeft, float width, float height,
                                 bool semiTransparent = false) {
    SizedTilePacket packet{};
    packet.tag = packetTag(kSizedTileWords);
    setColour(packet, rgb, semiTransparent ? 0x62 : 0x60);
    setPosition(packet.x0, packet.y0, topLeft);
    packet.w = Hal_FloatToHalf(width);
    packet.h = Hal_FloatToHalf(height);
    return packet;
}

// An 8 x 8 sprite from the current texture page, modulated by rgb (0x80 each is neutral).
inline Sprite8Packet sprite8(Rgb rgb, ScreenPoint topLeft, std::uint8_t u, std::uint8_t v, std::uint16_t clut) {
    Sprite8Packet packet{};
    packet.tag = packetTag(kSprite8Words);
    setColour(packet, rgb, 0x74);
    setPosition(packet.x0, packet.y0, topLeft);
    packet.u0 = u;
    packet.v0 = v;
    packet.clut = clut;
    return packet;
}

inline DrawModePacket drawMode(std::uint32_t word) {
    DrawModePacket packet{};
    packet.tag = packetTag(kDrawModeWords);
    packet.drawMode = word;
    return packet;
}

// Inserts a packet behind an ordering-table entry (or any tag): it takes over the entry's link, so that a
// packet inserted later behind the same entry is drawn first.
template <typename Packet>
void linkBehind(PacketTag& entry, Packet& packet) {
    setNextTag(packet.tag, nextTag(entry));
    setNextTag(entry, &packet.tag);
}

// An ordering table on the heap (48 KiB), for Hal_ClearOrderingTableReverse to link.
struct OrderingTable {
    std::unique_ptr<std::array<PacketTag, kOrderingTableEntries>> entries =
        std::make_unique<std::array<PacketTag, kOrderingTableEntries>>();

    PacketTag& operator[](int entry) { return (*entries)[static_cast<std::size_t>(entry)]; }
    PacketTag* data() { return entries->data(); }
    // The tag a table is drawn from.
    PacketTag* head() { return &(*this)[kOrderingTableEntries - 1]; }
};

} // namespace cx::test
