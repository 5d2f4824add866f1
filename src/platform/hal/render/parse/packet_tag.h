#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// The header of every host primitive packet and of every ordering-table entry: a link to the next tag, the
// packet's length in 32-bit GP0 words (the words follow the tag directly; the command code is the top byte of
// the first word, byte 15 from the tag's start) and the packet's reference into the frame's precise-vertex list.
// Ordering-table entries sit 12 bytes apart, so the 64-bit link is not 8-aligned: it is kept as bytes and read
// and written with memcpy (nextTag, setNextTag), never through a uint64_t member, which would pad the tag to 16.
struct alignas(4) PacketTag {
    unsigned char next[8];
    // Packet words after the tag, 0..32; 0 for an entry that only links. The list walk reads this byte alone;
    // the environment and VRAM-load commands read the length as a 16-bit field with `spare` as its high byte
    // (bounded by the words the tag holds).
    std::uint8_t length;
    std::uint8_t spare;
    // One past the index of the packet's last precise vertex, or kPacketNoPreciseVertex.
    std::uint16_t preciseReference;
};

static_assert(sizeof(PacketTag*) == 8, "the link holds a 64-bit host pointer");
static_assert(sizeof(PacketTag) == 12 && alignof(PacketTag) == 4);
static_assert(std::is_trivially_copyable_v<PacketTag> && std::is_standard_layout_v<PacketTag>);
static_assert(offsetof(PacketTag, length) == 8 && offsetof(PacketTag, preciseReference) == 10);

inline constexpr std::uint16_t kPacketNoPreciseVertex = 0xFFFF;
// The most words a packet may have after its tag.
inline constexpr int kPacketMaxWords = 32;
// Entries of an ordering table; the table is drawn from its last entry.
inline constexpr int kOrderingTableEntries = 4096;
// A list walk ends after this many tags: a link cycle would otherwise hang the frame.
inline constexpr int kPacketListMaxTags = 1048576;

// The end of every list: its link is all ones, its length and reference 0, and it is never parsed. A list ends at
// the tag whose link is this tag's address.
extern const PacketTag Hal_PacketTerminator;

inline PacketTag* nextTag(const PacketTag& tag) {
    PacketTag* next = nullptr;
    std::memcpy(&next, tag.next, sizeof next);
    return next;
}

inline void setNextTag(PacketTag& tag, const PacketTag* next) { std::memcpy(tag.next, &next, sizeof next); }

// The packet's GP0 words start right after its tag.
inline const unsigned char* packetWords(const PacketTag& tag) {
    return reinterpret_cast<const unsigned char*>(&tag) + sizeof(PacketTag);
}

// The tag of a packet handed to Hal_DrawPrimitive on its own: `words` GP0 words after it, no precise vertices,
// linked to the list's end.
inline PacketTag singlePacketTag(std::uint8_t words) {
    PacketTag tag{};
    tag.length = words;
    tag.preciseReference = kPacketNoPreciseVertex;
    setNextTag(tag, &Hal_PacketTerminator);
    return tag;
}
