// The ordering-table dump, the oracle of the world tests: the order it walks a table in, every kind of packet
// it writes, and the precise references and broken lists it reports.

#include "platform/hal/gte/pgxp.h"
#include "support/render/ordering_table_dump.h"
#include "support/render/packet_builder.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace cx::test {
namespace {

// Entry 0 to the terminator and every other entry to the one before it, as the platform clears a table.
void clearTable(OrderingTable& table) {
    setNextTag(table[0], &Hal_PacketTerminator);
    for (int entry = 1; entry < kOrderingTableEntries; ++entry) {
        setNextTag(table[entry], &table[entry - 1]);
    }
}

// The precise-vertex list lives in the platform layer, not in the fixture, and packets refer to it
// by position. Emptying it before each test lets a reference such as 3 mean the same entries
// whichever test ran earlier, and emptying it afterwards leaves nothing behind for later ones.
class OrderingTableDump : public ::testing::Test {
protected:
    void SetUp() override {
        PGXP_ResetFrame();
        clearTable(table);
    }
    void TearDown() override { PGXP_ResetFrame(); }

    OrderingTable table;
};

// Each vertex gets its own position, colour and texture coordinates, so that a decoder mixing up
// two fields writes a different line. The fractions 10.5, -20.25 and 0.125 are exact as half
// floats, which keeps rounding out of the expected text. Code 0x36 has bit 0x02 set, so the packet
// counts as semi-transparent.
GouraudTexturedTrianglePacket texturedTriangle(std::uint16_t reference) {
    GouraudTexturedTrianglePacket packet{};
    packet.tag = packetTag(kGouraudTexturedTriangleWords);
    packet.tag.preciseReference = reference;
    setColour(packet, {1, 2, 3}, 0x36);
    setPosition(packet.x0, packet.y0, {10.5f, -20.25f});
    setPosition(packet.x1, packet.y1, {100, 20});
    setPosition(packet.x2, packet.y2, {0.125f, 300});
    packet.r1 = 4, packet.g1 = 5, packet.b1 = 6;
    packet.r2 = 7, packet.g2 = 8, packet.b2 = 9;
    packet.u0 = 0, packet.v0 = 255;
    packet.u1 = 17, packet.v1 = 18;
    packet.u2 = 33, packet.v2 = 34;
    packet.clut = 0x3003;
    packet.tpage = 0x2580;
    return packet;
}

TEST_F(OrderingTableDump, AClearedTableHoldsNothing) {
    EXPECT_EQ(dumpOrderingTable(table.data()), "");
    EXPECT_TRUE(walkOrderingTable(table.data()).empty());
}

TEST_F(OrderingTableDump, WalksFromTheLastEntryAndWritesEveryKindOfPacket) {
    FlatTrianglePacket flat = flatTriangle({200, 100, 50}, {1, 2}, {3, 4}, {5, 6});
    FlatQuadPacket quad = flatQuad({9, 9, 9}, {0, 0}, {384, 240}, true);
    GouraudTexturedTrianglePacket textured = texturedTriangle(kPacketNoPreciseVertex);
    SizedTilePacket tile = sizedTile({1, 1, 1}, {2, 3}, 4.5f, 5);
    Sprite8Packet sprite = sprite8({128, 128, 128}, {7, 8}, 9, 10, 0x7FC0);
    DrawModePacket mode = drawMode(0xE1000405);
    RawPacket unknown = rawPacket({0xC0112233, 0x44556677});
    // Two commands in one tag, as the parser steps through them: the second after the first's words and a
    // tag's room.
    RawPacket pair = rawPacket({0xE1000123, 0, 0, 0xFFFF0000, 0x400A0B0C, halfXY(1, 2), halfXY(3, 4)});

    // The table holds pointers to these packets, not copies, so they must stay alive until the
    // last walk below.
    linkBehind(table[4095], flat);
    linkBehind(table[100], quad);
    linkBehind(table[100], textured); // linked later: drawn first within its bucket
    linkBehind(table[7], tile);
    linkBehind(table[7], sprite);
    linkBehind(table[3], mode);
    linkBehind(table[2], unknown);
    linkBehind(table[0], pair);

    // The colour bytes are read from the lowest up: the pair's word 0x400A0B0C gives code 40 and
    // rgb (12,11,10). In bucket 7 the sprite comes before the tile because it was linked second.
    EXPECT_EQ(
        dumpOrderingTable(table.data()),
        "b4095 F3 20 xy (1,2) (3,4) (5,6) rgb (200,100,50) precise -\n"
        "b100 GT3 36 xy (10.5,-20.25) (100,20) (0.125,300) uv (0,255) (17,18) (33,34) rgb (1,2,3) (4,5,6) "
        "(7,8,9) clut 0x3003 tpage 0x2580 precise -\n"
        "b100 F4 2A xy (0,0) (384,0) (0,240) (384,240) rgb (9,9,9) precise -\n"
        "b7 SPRT 74 xy (7,8) size 8x8 uv (9,10) rgb (128,128,128) clut 0x7FC0 precise -\n"
        "b7 TILE 60 xy (2,3) size (4.5,5) rgb (1,1,1) precise -\n"
        "b3 MODE E1 E1000405\n"
        "b2 RAW C0 C0112233 44556677\n"
        "b0 MODE E1 E1000123\n"
        "b0 L2 40 xy (1,2) (3,4) rgb (12,11,10) precise -\n");
    const auto packets = walkOrderingTable(table.data());
    // Eight linked packets give nine results, since the tag in bucket 0 holds two commands. Index
    // 1 is the textured triangle, first in bucket 100 and preceded only by the packet of bucket
    // 4095.
    ASSERT_EQ(packets.size(), 9u);
    EXPECT_TRUE(packets[1].semiTransparent());
    EXPECT_EQ(packets[1].clut, 0x3003);
    EXPECT_EQ(packets[1].tpage, 0x2580);
    EXPECT_EQ(packets[1].vertices[2].colour, (std::array<std::uint8_t, 3>{7, 8, 9}));
}

TEST_F(OrderingTableDump, APreciseReferenceShowsTheEntriesItPointsAt) {
    for (int i = 0; i < 4; ++i) {
        PGXP_ProjectedVertex entry;
        entry.preciseScreenX = 10.0f * static_cast<float>(i) + 0.1f;
        // Negating 0.0f gives negative zero, hence the "-0" expected for the first entry.
        entry.preciseScreenY = -static_cast<float>(i);
        ASSERT_TRUE(PGXP_AppendProjectedVertex(entry));
    }
    // A reference is the list position just past the triangle's last vertex: 3 takes entries 0 to
    // 2 and 4 takes entries 1 to 3. With four entries in the list, 5 would need a fifth and 2
    // would need one before the start, so both ends of the range are tried.
    GouraudTexturedTrianglePacket first = texturedTriangle(3);
    GouraudTexturedTrianglePacket second = texturedTriangle(4);
    GouraudTexturedTrianglePacket beyond = texturedTriangle(5);
    GouraudTexturedTrianglePacket before = texturedTriangle(2);
    linkBehind(table[40], first);
    linkBehind(table[30], second);
    linkBehind(table[20], beyond);
    linkBehind(table[10], before);
    const auto packets = walkOrderingTable(table.data());
    ASSERT_EQ(packets.size(), 4u);
    const auto tail = [](const std::string& line) { return line.substr(line.find(" precise")); };
    EXPECT_EQ(tail(packets[0].line), " precise 3 [(0.1,-0) (10.1,-1) (20.1,-2)]");
    EXPECT_EQ(tail(packets[1].line), " precise 4 [(10.1,-1) (20.1,-2) (30.1,-3)]");
    EXPECT_EQ(tail(packets[2].line), " precise 5 [not in the list]");
    EXPECT_EQ(tail(packets[3].line), " precise 2 [not in the list]");
}

TEST_F(OrderingTableDump, ABrokenListEndsTheWalkWithALineSayingWhy) {
    FlatTrianglePacket flat = flatTriangle({1, 1, 1}, {1, 2}, {3, 4}, {5, 6});
    linkBehind(table[50], flat);
    // This has to follow linkBehind, which sets the same link. The triangle is still written, as
    // the null is met only on moving on from it.
    setNextTag(flat.tag, nullptr);
    EXPECT_EQ(dumpOrderingTable(table.data()),
              "b50 F3 20 xy (1,2) (3,4) (5,6) rgb (1,1,1) precise -\nb50 BROKEN null link\n");

    // Entry 50 still leads to the triangle with the null link, so the table is linked afresh.
    clearTable(table);
    setNextTag(table[10], &table[20]); // a cycle through entries 20..10
    const auto cycle = walkOrderingTable(table.data());
    ASSERT_EQ(cycle.size(), 1u);
    EXPECT_EQ(cycle[0].kind, "BROKEN");
    // Only the reason is compared, because the bucket written before it depends on where in the
    // cycle the walk is cut off.
    EXPECT_NE(cycle[0].line.find(" BROKEN list too long"), std::string::npos) << cycle[0].line;

    clearTable(table);
    RawPacket overlong = rawPacket({0x20000000});
    // The length alone is raised, while the packet still has room for just kPacketMaxWords words.
    // The tag must be refused before its commands are decoded, so no line for code 20 is expected.
    overlong.tag.length = kPacketMaxWords + 1;
    linkBehind(table[5], overlong);
    EXPECT_EQ(dumpOrderingTable(table.data()), "b5 BROKEN tag length 33\n");
}

} // namespace
} // namespace cx::test
