/*
 * Turns an ordering table into a list of decoded packets, each with a line of text that tests can
 * inspect or print. walkOrderingTable follows the links to the terminator and hands each tag to
 * decodeTag, which steps through the commands packed in it. For each command a shape decoder fills
 * in the kind and vertices, attachPrecise pairs those vertices with the global precise vertex
 * list, and writeLine formats the result. That order matters, because each stage reads what the
 * one before it left in the packet.
 */
#include "support/render/ordering_table_dump.h"

#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/gte/pgxp.h"
#include "platform/hal/render/parse/packets.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace cx::test {

namespace {

constexpr int kTagWords = static_cast<int>(sizeof(PacketTag) / 4);

// The shortest decimal that reads back as the same float.
std::string number(float value) {
    // 32 characters hold the shortest form of every float, so the error code is not looked at.
    // to_chars writes no terminator, hence the string built from a range.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string hex(std::uint32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

std::string point(float x, float y) {
    return "(" + number(x) + "," + number(y) + ")";
}

// A coordinate word holds x in its low half and y in its high half, each a 16-bit half float.
float halfLow(std::uint32_t word) {
    return Hal_HalfToFloat(static_cast<std::uint16_t>(word));
}
float halfHigh(std::uint32_t word) {
    return Hal_HalfToFloat(static_cast<std::uint16_t>(word >> 16));
}

// Red is the lowest byte. The top byte is left out: in a packet's first word it is the command
// code.
std::array<std::uint8_t, 3> colourOf(std::uint32_t word) {
    return {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(word >> 16)};
}

// The words of a command: the parser's fixed counts, and one for each draw-mode and drawing-area word, which
// the parser reads one at a time; 0 for a code the dump cannot step over (the VRAM loads), dumped raw.
int commandWords(std::uint8_t code) {
    if (code >= 0xE1 && code <= 0xE6) {
        return 1;
    }
    return packetFixedWords(code);
}

// Reads the words with one cursor. A Gouraud polygon has a colour word before each vertex, a flat
// one a single colour word at the start, so a GT3 takes 3 x 3 = 9 words and an F4 takes 1 + 4 = 5.
// The reads are not bounds-checked: they rely on words having the length commandWords gives for
// the code.
void decodePolygon(DumpedPacket& packet) {
    const std::uint8_t code = packet.code;
    const bool textured = (code & 0x04) != 0;
    const bool quad = (code & 0x08) != 0;
    const bool gouraud = (code & 0x10) != 0;
    packet.kind = std::string(gouraud ? "G" : "F") + (textured ? "T" : "") + (quad ? "4" : "3");
    const int count = quad ? 4 : 3;
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        DumpedVertex vertex;
        vertex.colour = colourOf(packet.words[gouraud ? at : 0]);
        if (gouraud || i == 0) {
            ++at;
        }
        const std::uint32_t xy = packet.words[at++];
        vertex.x = halfLow(xy);
        vertex.y = halfHigh(xy);
        if (textured) {
            const std::uint32_t uv = packet.words[at++];
            vertex.u = static_cast<std::uint8_t>(uv);
            vertex.v = static_cast<std::uint8_t>(uv >> 8);
            // The upper half of the first texture word names the CLUT and that of the second the
            // texture page; on later vertices it is ignored.
            if (i == 0) {
                packet.clut = static_cast<std::uint16_t>(uv >> 16);
            } else if (i == 1) {
                packet.tpage = static_cast<std::uint16_t>(uv >> 16);
            }
        }
        packet.vertices.push_back(vertex);
    }
}

void decodeLine(DumpedPacket& packet) {
    const bool gouraud = (packet.code & 0x10) != 0;
    // The number of points follows from the number of words. More than four words means a
    // polyline, whose closing word is not a point. Five flat words give 5 - 1 - 1 = 3 points and
    // seven Gouraud words (7 - 1) / 2 = 3, while single lines of 3 flat or 4 Gouraud words give 2.
    const std::size_t points =
        (packet.words.size() - (packet.words.size() > 4 ? 1 : 0) - (gouraud ? 0 : 1)) / (gouraud ? 2 : 1);
    packet.kind = std::string(gouraud ? "GL" : "L") + std::to_string(points);
    std::size_t at = 0;
    for (std::size_t i = 0; i < points; ++i) {
        DumpedVertex vertex;
        vertex.colour = colourOf(packet.words[gouraud ? at : 0]);
        if (gouraud || i == 0) {
            ++at;
        }
        vertex.x = halfLow(packet.words[at]);
        vertex.y = halfHigh(packet.words[at]);
        ++at;
        packet.vertices.push_back(vertex);
    }
}

// Returns the size as text, since a rectangle is kept as one corner vertex with no place for it.
// Size bits of 0 mean that a width and height word follows, after the texture word if there is
// one; otherwise the side is fixed. Code 0x74 gives (0x74 >> 3) & 3 = 2, so 8x8.
std::string decodeRectangle(DumpedPacket& packet) {
    const bool textured = (packet.code & 0x04) != 0;
    const int size = (packet.code >> 3) & 3;
    packet.kind = textured ? "SPRT" : "TILE";
    DumpedVertex corner;
    corner.colour = colourOf(packet.words[0]);
    corner.x = halfLow(packet.words[1]);
    corner.y = halfHigh(packet.words[1]);
    std::size_t at = 2;
    if (textured) {
        corner.u = static_cast<std::uint8_t>(packet.words[at]);
        corner.v = static_cast<std::uint8_t>(packet.words[at] >> 8);
        packet.clut = static_cast<std::uint16_t>(packet.words[at] >> 16);
        ++at;
    }
    packet.vertices.push_back(corner);
    if (size == 0) {
        return point(halfLow(packet.words[at]), halfHigh(packet.words[at]));
    }
    constexpr int kSides[4] = {0, 1, 8, 16};
    return std::to_string(kSides[size]) + "x" + std::to_string(kSides[size]);
}

// The entries that the packet's reference points at, as the parser finds them: those just before the
// reference, one per vertex, while the frame's list holds them.
void attachPrecise(DumpedPacket& packet) {
    const PGXP_VertexList& list = PGXP_GetVertexList();
    const std::size_t listed = std::min<std::size_t>(list.count, list.entries.size());
    const std::size_t count = packet.vertices.size();
    // The reference is one past the packet's last entry: with 4 vertices and reference 10, entries
    // 6 to 9 belong to it. A reference below the vertex count would reach before the start of the
    // list, and one above listed past its filled part; then the vertices keep no precise entry.
    if (packet.preciseReference == kPacketNoPreciseVertex || count == 0 || packet.preciseReference < count ||
        packet.preciseReference > listed) {
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        packet.vertices[i].precise = list.entries[packet.preciseReference - count + i];
    }
}

std::string preciseText(const DumpedPacket& packet) {
    if (packet.preciseReference == kPacketNoPreciseVertex) {
        return " precise -";
    }
    std::string text = " precise " + std::to_string(packet.preciseReference);
    // attachPrecise fills either all vertices or none, so the first one answers for the rest.
    if (packet.vertices.empty() || !packet.vertices[0].precise) {
        return text + " [not in the list]";
    }
    text += " [";
    for (std::size_t i = 0; i < packet.vertices.size(); ++i) {
        const PGXP_ProjectedVertex& entry = *packet.vertices[i].precise;
        text += (i == 0 ? "" : " ") + point(entry.preciseScreenX, entry.preciseScreenY);
    }
    return text + "]";
}

void writeLine(DumpedPacket& packet, const std::string& extra) {
    std::string line = "b" + std::to_string(packet.bucket) + " " + packet.kind + " " + hex(packet.code, 2);
    const bool drawn = !packet.vertices.empty();
    if (drawn) {
        line += " xy";
        for (const DumpedVertex& vertex : packet.vertices) {
            line += " " + point(vertex.x, vertex.y);
        }
        if (!extra.empty()) {
            line += " size " + extra;
        }
        // The decoders set clut exactly when the packet is textured, so it serves as the textured
        // flag here.
        if (packet.clut) {
            line += " uv";
            for (const DumpedVertex& vertex : packet.vertices) {
                line += " (" + std::to_string(vertex.u) + "," + std::to_string(vertex.v) + ")";
            }
        }
        // The G covers both Gouraud polygons (GT4) and lines (GL2). In the other kinds every
        // vertex carries the same colour, so it is printed once.
        const bool gouraud = packet.kind[0] == 'G';
        line += " rgb";
        for (std::size_t i = 0; i < (gouraud ? packet.vertices.size() : 1); ++i) {
            const auto& c = packet.vertices[i].colour;
            line +=
                " (" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
        }
        if (packet.clut) {
            line += " clut 0x" + hex(*packet.clut, 4);
        }
        if (packet.tpage) {
            line += " tpage 0x" + hex(*packet.tpage, 4);
        }
        line += preciseText(packet);
    } else {
        for (const std::uint32_t word : packet.words) {
            line += " " + hex(word, 8);
        }
    }
    packet.line = std::move(line);
}

// The commands of one tag, one after another as the parser steps through them: each command's words, then the
// room of a tag before the next. What cannot be told from the data (an unknown code, a command longer than
// the words left) is dumped raw and ends the tag.
void decodeTag(const PacketTag& tag, int bucket, std::vector<DumpedPacket>& out) {
    // A tag without words, such as a table entry that only links onwards, adds no packet.
    if (tag.length == 0) {
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(&tag);
    // A length beyond the parser's limit is not believed: decoding it would read past the packet,
    // so only the length is reported.
    if (tag.length > kPacketMaxWords) {
        DumpedPacket broken;
        broken.bucket = bucket;
        broken.kind = "BROKEN";
        broken.line = "b" + std::to_string(bucket) + " BROKEN tag length " + std::to_string(tag.length);
        out.push_back(std::move(broken));
        return;
    }
    int offset = 0; // in words from the tag's start
    const int end = kTagWords + tag.length;
    while (end - offset - kTagWords >= 1) {
        // Words left for this command once its tag room is taken off. With commands of 9 and 5
        // words the tag's length is 9 + kTagWords + 5; after the first, offset is 9 + kTagWords
        // and 5 words remain.
        const int available = end - offset - kTagWords;
        DumpedPacket packet;
        packet.bucket = bucket;
        // Both byte positions count from the start of this command's own tag room, so later
        // commands in the tag are read just like the first.
        std::memcpy(&packet.preciseReference, bytes + 4 * offset + 10, sizeof packet.preciseReference);
        packet.code = bytes[4 * offset + 15];
        const int words = commandWords(packet.code);
        const bool known = words > 0 && words <= available;
        packet.words.resize(static_cast<std::size_t>(known ? words : available));
        std::memcpy(packet.words.data(), bytes + 4 * (offset + kTagWords), 4 * packet.words.size());
        std::string extra;
        if (!known) {
            packet.kind = "RAW";
        } else if (packet.code >= 0x20 && packet.code <= 0x3F) {
            decodePolygon(packet);
        } else if (packet.code >= 0x40 && packet.code <= 0x5F) {
            decodeLine(packet);
        } else if (packet.code >= 0x60 && packet.code <= 0x7F) {
            extra = decodeRectangle(packet);
        } else if (packet.code >= 0xE1 && packet.code <= 0xE6) {
            packet.kind = "MODE";
        } else if (packet.code == 0xB1) {
            packet.kind = "TEXTURE";
        } else {
            packet.kind = packet.code == 0x00 ? "NOP" : packet.code == 0x01 ? "MOVE" : "LABEL";
        }
        attachPrecise(packet);
        writeLine(packet, extra);
        out.push_back(std::move(packet));
        if (!known) {
            return;
        }
        offset += words + kTagWords;
    }
}

} // namespace

std::vector<DumpedPacket> walkOrderingTable(const PacketTag* table) {
    std::vector<DumpedPacket> out;
    if (table == nullptr) {
        return out;
    }
    const PacketTag* const entriesEnd = table + kOrderingTableEntries;
    int bucket = -1;
    int walked = 0;
    // The walk starts at the last entry because the table is linked from its highest index down.
    for (const PacketTag* at = &table[kOrderingTableEntries - 1]; at != &Hal_PacketTerminator;
         at = nextTag(*at)) {
        // The null test has to come before the tag is read. The limit on tags ends a list whose
        // links form a loop and would otherwise never reach the terminator.
        const char* fault = at == nullptr                  ? "null link"
                            : walked == kPacketListMaxTags ? "list too long"
                                                           : nullptr;
        if (fault != nullptr) {
            DumpedPacket broken;
            broken.bucket = bucket;
            broken.kind = "BROKEN";
            broken.line = "b" + std::to_string(bucket) + " BROKEN " + fault;
            out.push_back(std::move(broken));
            break;
        }
        ++walked;
        // Packets linked between two entries lie outside the table, so they keep the bucket of the
        // entry passed last.
        if (at >= table && at < entriesEnd) {
            bucket = static_cast<int>(at - table);
        }
        decodeTag(*at, bucket, out);
    }
    return out;
}

// Lines stand in the order the walk meets the packets, broken ones included; a null table gives an
// empty string.
std::string dumpOrderingTable(const PacketTag* table) {
    std::string text;
    for (const DumpedPacket& packet : walkOrderingTable(table)) {
        text += packet.line + '\n';
    }
    return text;
}

} // namespace cx::test
