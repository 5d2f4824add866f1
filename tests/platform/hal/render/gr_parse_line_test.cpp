/*
 * Feeds line packets through the list parser and checks the triangles, colours and splits that
 * land in the batch. A single line becomes one thin quadrilateral, and a flat polyline becomes one
 * per segment within a single split. The batch is global and collects vertices across parses, so
 * each table row resets it before parsing its packet.
 */
#include "parser_fixture.h"

#include <vector>

namespace cx::test {
namespace {

using ParserLineTest = ParserTest;

// Each segment is a quadrilateral one pixel thick, emitted as corners 0, 1, 3 and 1, 3, 2 of
// a, the far end, b + (1, 1), the near end; the end points are ordered left to right (then top to bottom).
TEST_F(ParserLineTest, ASegmentCoversOnePixelAlongItsMainAxis) {
    struct Case {
        const char* name;
        ScreenPoint a;
        ScreenPoint b;
        std::array<ScreenPoint, 6> expected;
    };
    // A steep segment grows by one in y at its far end and is widened in x; a shallow one does the
    // reverse. With dx = dy = 10 the steep form applies, so the far end is (10, 11) and the near
    // end (1, 0).
    const Case cases[] = {
        {"horizontal", {10, 5}, {20, 5}, {{{10, 5}, {21, 5}, {10, 6}, {21, 5}, {10, 6}, {21, 6}}}},
        {"horizontal, reversed", {20, 5}, {10, 5}, {{{10, 5}, {21, 5}, {10, 6}, {21, 5}, {10, 6}, {21, 6}}}},
        {"vertical", {5, 20}, {5, 10}, {{{5, 10}, {5, 21}, {6, 10}, {5, 21}, {6, 10}, {6, 21}}}},
        {"shallow, rising", {0, 10}, {20, 0}, {{{0, 10}, {21, 0}, {0, 11}, {21, 0}, {0, 11}, {21, 1}}}},
        {"diagonal counts as steep", {0, 0}, {10, 10}, {{{0, 0}, {10, 11}, {1, 0}, {10, 11}, {1, 0}, {11, 11}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GR_ResetBatch();
        // The first word holds the code 0x40 in its top byte, then blue 0x10, green 0x20 and red
        // 0x30, hence the reversed colour expected below.
        RawPacket packet = rawPacket({0x40102030, halfXY(c.a.x, c.a.y), halfXY(c.b.x, c.b.y)});
        parseList(packet);
        ASSERT_EQ(vertices().size(), 6u);
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_FLOAT_EQ(vertices()[k].x, nx(c.expected[k].x)) << k;
            EXPECT_FLOAT_EQ(vertices()[k].y, ny(c.expected[k].y)) << k;
            EXPECT_EQ(vertices()[k].colour, (std::array<std::uint8_t, 4>{0x30, 0x20, 0x10, 255}));
            EXPECT_EQ(vertices()[k].colourMultiplier, 1);
            EXPECT_EQ(vertices()[k].dither, 0);
        }
        EXPECT_EQ(split(1).filterRequest, kGR_FilterNone);
    }
}

TEST_F(ParserLineTest, GouraudColoursTravelWithTheirPoints) {
    // The first point, red, is the right-hand one, so ordering the end points must move each
    // colour along with its point.
    RawPacket packet = rawPacket({0x500000FF, halfXY(20, 5), 0x00FF0000, halfXY(10, 5)});
    parseList(packet);
    ASSERT_EQ(vertices().size(), 6u);
    // a = (10, 5) is blue and gives corners 0 and 3; emitted 0, 1, 3, 1, 3, 2.
    const std::array<std::uint8_t, 6> blue = {0xFF, 0, 0xFF, 0, 0xFF, 0};
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(vertices()[k].colour[2], blue[k]) << k;
        EXPECT_EQ(vertices()[k].colour[0], 0xFF - blue[k]) << k;
    }
}

TEST_F(ParserLineTest, PolylinesDrawEverySegmentInOneSplitAndGouraudPolylinesNothing) {
    struct Case {
        std::vector<std::uint32_t> words;
        std::size_t vertices;
    };
    // 0x55555555 ends a polyline. Three points give two segments, 2 x 6 = 12 vertices, and four
    // points give 3 x 6 = 18.
    const Case cases[] = {
        {{0x4A000000, halfXY(0, 0), halfXY(10, 0), halfXY(10, 10), 0x55555555}, 12},
        {{0x4C000000, halfXY(0, 0), halfXY(10, 0), halfXY(10, 10), halfXY(0, 10), 0x55555555}, 18},
        {{0x58000000, halfXY(0, 0), 0, halfXY(10, 0), 0, halfXY(10, 10), 0x55555555}, 0},
        {{0x5E000000, halfXY(0, 0), 0, halfXY(10, 0), 0, halfXY(10, 10), 0, halfXY(0, 10), 0x55555555}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.words[0]);
        GR_ResetBatch();
        RawPacket packet{};
        std::copy(c.words.begin(), c.words.end(), packet.words.begin());
        // The length in the tag counts the terminator too.
        packet.tag = packetTag(static_cast<std::uint8_t>(c.words.size()));
        parseList(packet);
        EXPECT_EQ(vertices().size(), c.vertices);
        EXPECT_EQ(GR_Batch().splitCount, c.vertices > 0 ? 1 : 0);
    }
    EXPECT_EQ(vertices().size(), 0u);
    // Gouraud polylines are dropped without a message.
    EXPECT_EQ(logText(), "");
}

} // namespace
} // namespace cx::test
