#pragma once

#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/parse/packet_tag.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The packets of an ordering table in the order the platform draws them, decoded and written one text line
// each: the oracle that world tests compare their packets with. The walk follows Hal_DrawOrderingTable: from
// the table's last entry along the next links to the terminator, bounded as the platform bounds it, and
// through every packet a tag holds, each command after the previous one's words and a tag's room (as the
// parser steps). A packet's bucket is the table entry it hangs behind. The line holds the bucket, a short
// kind and the code in hex, the screen positions (half floats, written as the shortest decimal that reads
// back the same float), the texture coordinates and words, the colours and the precise reference with the
// precise screen positions of the entries it refers to in the frame's precise-vertex list. For example:
//
//   b1023 GT3 34 xy (10,20) (74.5,20) (10,84.25) uv (0,0) (63,0) (0,63) rgb (128,128,128) (128,128,128)
//   (128,128,128) clut 0x3003 tpage 0x0005 precise 6 [(10.0312,20) (74.5,20) (10,84.2812)]
//
// (on one line). Unknown codes are written as their words in hex and end the tag, as the parser stops there.

namespace cx::test {

struct DumpedVertex {
    float x = 0.0f;
    float y = 0.0f;
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    std::array<std::uint8_t, 3> colour{};
    // The precise-vertex list entry the packet's reference gives this vertex, while the list holds it.
    std::optional<PGXP_ProjectedVertex> precise;
};

struct DumpedPacket {
    int bucket = -1; // the table entry the packet hangs behind; -1 before the walk passed any
    std::uint8_t code = 0;
    std::string kind;                   // "GT3", "F4", "L2", "TILE", "MODE", ... or "RAW"
    std::vector<std::uint32_t> words;   // the command's GP0 words
    std::vector<DumpedVertex> vertices; // polygons and lines; the top-left corner of a rectangle
    std::optional<std::uint16_t> clut;  // textured primitives
    std::optional<std::uint16_t> tpage; // textured polygons
    std::uint16_t preciseReference = kPacketNoPreciseVertex;
    std::string line;

    bool semiTransparent() const { return (code & 0x02) != 0; }
};

// Walks `table` (kOrderingTableEntries entries) from its last entry. A null link or a list longer than the
// platform draws ends the walk with a line saying so (kind "BROKEN").
std::vector<DumpedPacket> walkOrderingTable(const PacketTag* table);

// The lines of walkOrderingTable, each ended by '\n'.
std::string dumpOrderingTable(const PacketTag* table);

} // namespace cx::test
