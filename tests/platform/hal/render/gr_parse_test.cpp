#include "parser_fixture.h"

#include <cstring>
#include <vector>

namespace cx::test {
namespace {

constexpr std::uint32_t kWhite = 0x00FFFFFF;

std::uint32_t command(std::uint8_t code, std::uint32_t low = kWhite) { return std::uint32_t{code} << 24 | low; }

RawPacket flatTriangleWords() {
    return rawPacket({command(0x20), halfXY(0, 0), halfXY(32, 0), halfXY(0, 32)});
}

using ParserWalkTest = ParserTest;

// Each packet of a tag starts 12 bytes after the last word of the one before it (the bytes of a tag that packet
// does not have). A packet followed by such a gap and an E1 word takes effect only when the first one consumed
// exactly its count of words; a wrong count leaves the page alone or logs the length mismatch.
TEST_F(ParserWalkTest, EveryCommandConsumesItsCountOfWords) {
    struct Case {
        std::uint8_t code;
        int words;
    };
    const Case cases[] = {{0x00, 3}, {0x01, 5}, {0x20, 4}, {0x24, 7}, {0x28, 5}, {0x2C, 9}, {0x30, 6},
                          {0x34, 9}, {0x38, 8}, {0x3C, 12}, {0x40, 3}, {0x48, 5}, {0x4C, 6}, {0x50, 4},
                          {0x58, 7}, {0x5C, 9}, {0x60, 3}, {0x64, 4}, {0x68, 2}, {0x70, 2}, {0x74, 3},
                          {0x78, 2}, {0x7C, 3}, {0xB1, 2}, {0xB2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << int{c.code});
        GR_ResetBatch();
        GR_DrawEnv().texturePage = 0;
        RawPacket packet{};
        packet.words[0] = command(c.code, 0);
        const auto next = static_cast<std::size_t>(c.words);
        packet.words[next + 2] = 1; // the next packet's tag: length 1
        packet.words[next + 3] = 0xE1000123;
        packet.tag = packetTag(static_cast<std::uint8_t>(next + 4));
        parseList(packet);
        EXPECT_EQ(GR_DrawEnv().texturePage, 0x123);
        EXPECT_EQ(GR_DrawEnv().overrideTexture, 0u);
    }
    EXPECT_EQ(logText(), "");
}

TEST_F(ParserWalkTest, UnknownCodesAreRejectedWithTheirGroup) {
    const std::uint8_t codes[] = {0x02, 0x1F, 0x44, 0x57, 0x6C, 0x6F, 0x80, 0x9F, 0xB0, 0xB3, 0xC0, 0xF0};
    std::string expected;
    for (const std::uint8_t code : codes) {
        RawPacket packet = rawPacket({command(code), halfXY(0, 0), halfXY(16, 0), halfXY(0, 16), 0, 0, 0, 0});
        parseList(packet);
        char line[256];
        std::snprintf(line, sizeof line,
                      "[Corvane] [ParsePrimitive] - Unhandled zero length %0x primitive\n"
                      "[Corvane] [ParsePrimitivesLinkedList] - did not output valid primitive or ptag length is "
                      "not valid (diff=44)\n",
                      code & 0xF0);
        expected += line;
    }
    EXPECT_EQ(GR_Batch().vertexCount, 0);
    EXPECT_EQ(GR_Batch().splitCount, 0);
    EXPECT_EQ(logText(), expected);
}

// Every way a tag can go wrong, with the lines it logs; nothing is read past a tag, and the walk goes on with
// the next tag, whose triangle is always drawn.
TEST_F(ParserWalkTest, MalformedTagsAreLoggedAndEndWithoutReadingPastThem) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
        int length;
        const char* log;
    };
    const Case cases[] = {
        {"too long", {command(0x20)}, 33,
         "[Corvane] [ParsePrimitivesLinkedList] - got invalid tag length 33, code 32\n"},
        {"shorter than its code", {command(0x20), halfXY(0, 0), halfXY(8, 0)}, 3,
         "[Corvane] [ParsePrimitive] - Unhandled zero length 20 primitive\n"
         "[Corvane] [ParsePrimitivesLinkedList] - did not output valid primitive or ptag length is not valid "
         "(diff=24)\n"},
        // The words after a rejected one would be a triangle if the walk resumed 12 bytes on.
        {"rejected word ends the tag",
         {command(0x90), 0, 0, command(0x20), halfXY(0, 0), halfXY(8, 0), halfXY(0, 8)}, 7,
         "[Corvane] [ParsePrimitive] - Unhandled zero length 90 primitive\n"
         "[Corvane] [ParsePrimitivesLinkedList] - did not output valid primitive or ptag length is not valid "
         "(diff=40)\n"},
        // A triangle drawn, then one word: too short for the next packet's tag and command.
        {"trailing word", {command(0x20), halfXY(0, 0), halfXY(8, 0), halfXY(0, 8), 0}, 5,
         "[Corvane] [ParsePrimitivesLinkedList] - did not output valid primitive or ptag length is not valid "
         "(diff=4)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GR_ResetBatch();
        std::vector<std::uint32_t> storage(3 + c.words.size() + 1, 0);
        auto* tag = reinterpret_cast<PacketTag*>(storage.data());
        std::memcpy(storage.data() + 3, c.words.data(), 4 * c.words.size());
        RawPacket after = flatTriangleWords();
        *tag = packetTag(static_cast<std::uint8_t>(c.length));
        setNextTag(*tag, &after.tag);
        const std::string before = logText();
        const bool drewFirst = std::string(c.name) == "trailing word";
        ParsePrimitivesLinkedList(tag, false);
        EXPECT_EQ(logText().substr(before.size()), c.log);
        EXPECT_EQ(GR_Batch().vertexCount, drewFirst ? 6 : 3);
    }
}

TEST_F(ParserWalkTest, AnOverlongSinglePacketIsSkipped) {
    RawPacket packet = flatTriangleWords();
    packet.tag.length = 40;
    ParsePrimitivesLinkedList(&packet.tag, true);
    EXPECT_EQ(GR_Batch().vertexCount, 0);
    EXPECT_EQ(logText(), "[Corvane] [ParsePrimitivesLinkedList] - got invalid tag length 40, code 32\n");
}

TEST_F(ParserWalkTest, TheWalkStopsAtANullLinkAndAfterItsTagLimit) {
    RawPacket first = flatTriangleWords();
    setNextTag(first.tag, nullptr);
    ParsePrimitivesLinkedList(&first.tag, false);
    EXPECT_EQ(GR_Batch().vertexCount, 3);

    PacketTag cycle = packetTag(0);
    setNextTag(cycle, &cycle);
    ParsePrimitivesLinkedList(&cycle, false);
    EXPECT_EQ(logText(), "[Corvane] [ParsePrimitivesLinkedList] - null link after 1 tags, the rest of the list "
                         "is not drawn\n"
                         "[Corvane] [ParsePrimitivesLinkedList] - list longer than 1048576 tags (a link cycle?), "
                         "the rest is not drawn\n");
}

TEST_F(ParserWalkTest, ListsDrawInLinkOrderAndEmptyTagsOnlyLink) {
    RawPacket second = rawPacket({command(0x20, 0x000000FF), halfXY(0, 0), halfXY(8, 0), halfXY(0, 8)});
    PacketTag link = packetTag(0);
    RawPacket first = rawPacket({command(0x20, 0x00FF0000), halfXY(0, 0), halfXY(8, 0), halfXY(0, 8)});
    setNextTag(first.tag, &link);
    setNextTag(link, &second.tag);
    ParsePrimitivesLinkedList(&first.tag, false);
    ASSERT_EQ(vertices().size(), 6u);
    EXPECT_EQ(vertices()[0].colour[2], 0xFF);
    EXPECT_EQ(vertices()[3].colour[0], 0xFF);
    EXPECT_EQ(GR_Batch().splitCount, 1);
    EXPECT_EQ(split(1).vertexCount, 6);
    EXPECT_EQ(GR_Batch().singlePrimitive, 0);
}

// Primitives that follow each other with the same state share a split; whatever lies between them and changes
// that state opens a new one: environment words, the host commands, a primitive of another kind, a page set by a
// triangle. Two 8x8 sprites with one packet between them.
TEST_F(ParserWalkTest, ASplitLastsUntilTheDrawingStateChanges) {
    static const char kLabel[] = "hud";
    const auto label = reinterpret_cast<std::uintptr_t>(kLabel);
    constexpr std::uint32_t kKeepDisplay = 1u << 10; // E1: go on drawing into the display
    constexpr std::uint32_t kMinusOne = 0xBC00BC00;  // (-1.0, -1.0) as half floats
    struct Case {
        const char* name;
        std::vector<std::uint32_t> between;
        std::vector<int> splitVertices;
    };
    const Case cases[] = {
        {"nothing between", {}, {12}},
        {"an E1 that keeps the page", {0xE1000000 | kKeepDisplay | kGR_DefaultTexturePage}, {12}},
        {"an E1 that changes the colour depth",
         {0xE1000000 | kKeepDisplay | kGR_DefaultTexturePage | 1u << 7},
         {6, 6}},
        {"a new drawing area", {0xE3000000, 0xE4000000 | 100 | 100 << 10}, {6, 6}},
        {"a label",
         {0xB2000000, static_cast<std::uint32_t>(label), static_cast<std::uint32_t>(label >> 32)},
         {6, 6}},
        {"a native texture", {0xB1000007, 0x00100010}, {6, 6}},
        {"an untextured triangle", {command(0x20), halfXY(0, 0), halfXY(8, 0), halfXY(0, 8)}, {6, 3, 6}},
        {"a triangle that only sets another page",
         {command(0x24), kMinusOne, 0, kMinusOne, std::uint32_t{kGR_DefaultTexturePage | 1u << 7} << 16,
          kMinusOne, 0},
         {6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GR_ResetDrawEnv(320, 240);
        GR_DrawEnv().display = {0, 0, 320, 240};
        GR_DrawEnv().drawsToDisplay = 1;
        GR_ResetBatch();
        Sprite8Packet first = sprite8({128, 128, 128}, {0, 0}, 0, 0, 0);
        Sprite8Packet second = sprite8({128, 128, 128}, {16, 0}, 0, 0, 0);
        RawPacket between{};
        std::copy(c.between.begin(), c.between.end(), between.words.begin());
        between.tag = packetTag(static_cast<std::uint8_t>(c.between.size()));
        setNextTag(first.tag, &between.tag);
        setNextTag(between.tag, &second.tag);
        ParsePrimitivesLinkedList(&first.tag, false);
        std::vector<int> splitVertices;
        for (int index = 1; index <= GR_Batch().splitCount; ++index) {
            splitVertices.push_back(split(index).vertexCount);
        }
        EXPECT_EQ(splitVertices, c.splitVertices);
    }
    EXPECT_EQ(logText(), "");
}

// Between two calls into the parser anything may change the state; the second primitive opens its own split,
// whichever door it comes through.
TEST_F(ParserWalkTest, AStateChangeBetweenTwoCallsOpensASplit) {
    for (const bool single : {false, true}) {
        SCOPED_TRACE(single ? "ParsePrimitive" : "list");
        GR_ResetBatch();
        GR_DrawEnv().drawArea = {0, 0, 320, 240};
        Sprite8Packet first = sprite8({128, 128, 128}, {0, 0}, 0, 0, 0);
        Sprite8Packet second = sprite8({128, 128, 128}, {16, 0}, 0, 0, 0);
        const auto parse = [single](Sprite8Packet& packet) {
            if (single) {
                ParsePrimitive(&packet.tag, packet.tag.length);
            } else {
                ParsePrimitivesLinkedList(&packet.tag, false);
            }
        };
        parse(first);
        GR_DrawEnv().drawArea = {0, 0, 100, 100};
        parse(second);
        ASSERT_EQ(GR_Batch().splitCount, 2);
        EXPECT_EQ(split(2).drawEnv.drawArea, (GR_DrawArea{0, 0, 100, 100}));
    }
}

TEST_F(ParserWalkTest, ASinglePacketDropsItsPreciseReferenceAndMarksTheBatch) {
    RawPacket packet = flatTriangleWords();
    packet.tag.preciseReference = 3;
    ParsePrimitivesLinkedList(&packet.tag, true);
    EXPECT_EQ(packet.tag.preciseReference, kPacketNoPreciseVertex);
    EXPECT_EQ(GR_Batch().singlePrimitive, 1);
    EXPECT_EQ(split(1).stencilMode, kGR_StencilSinglePrimitive);
    EXPECT_EQ(split(1).vertexCount, 3);
}

// The batch is flushed before a packet once 65518 vertices are queued, so that the largest primitive (6
// vertices) still fits; without vertex buffers the flush empties it.
TEST_F(ParserWalkTest, AFullBatchIsFlushedBeforeTheNextPacketInBothModes) {
    for (const bool single : {false, true}) {
        for (const int queued : {65517, 65518}) {
            SCOPED_TRACE(testing::Message() << "single " << single << ", queued " << queued);
            GR_ResetBatch();
            AddSplit(false, false, kGR_FilterNone);
            GR_Batch().vertexCount = queued;
            RawPacket packet = flatTriangleWords();
            ParsePrimitivesLinkedList(&packet.tag, single);
            const bool flushed = queued >= kGR_BatchFlushThreshold;
            EXPECT_EQ(GR_Batch().vertexCount, flushed ? 3 : queued + 3);
            const GR_Split& current = split(GR_Batch().splitCount);
            EXPECT_EQ(current.vertexCount, GR_Batch().vertexCount - current.firstVertex);
        }
    }
}

// Positions divide by the target's size, which an E4 word can make zero or negative: such primitives are
// skipped, and the packets still count their words.
TEST_F(ParserWalkTest, PrimitivesOnAnEmptyTargetAreSkipped) {
    struct Case {
        std::uint8_t drawsToDisplay;
        GR_DrawArea area;
        GR_DrawArea display;
    };
    const Case cases[] = {{0, {0, 0, 0, 240}, {0, 0, 320, 240}},
                          {0, {10, 10, 320, -5}, {0, 0, 320, 240}},
                          {1, {0, 0, 320, 240}, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        GR_DrawEnv().drawsToDisplay = c.drawsToDisplay;
        GR_DrawEnv().drawArea = c.area;
        GR_DrawEnv().display = c.display;
        RawPacket list[] = {flatTriangleWords(),
                            rawPacket({command(0x40), halfXY(0, 0), halfXY(8, 8)}),
                            rawPacket({command(0x60), halfXY(0, 0), halfXY(8, 8)}),
                            rawPacket({command(0x2C), halfXY(0, 0), 0, halfXY(8, 0), 0x010A0000, halfXY(0, 8), 0,
                                       halfXY(8, 8), 0})};
        for (std::size_t i = 0; i + 1 < std::size(list); ++i) {
            setNextTag(list[i].tag, &list[i + 1].tag);
        }
        ParsePrimitivesLinkedList(&list[0].tag, false);
        EXPECT_EQ(GR_Batch().vertexCount, 0);
        EXPECT_EQ(GR_Batch().splitCount, 0);
        EXPECT_EQ(GR_DrawEnv().texturePage, 0x10A); // the textured quad's page still takes effect
    }
    EXPECT_EQ(logText(), "");
}

// On screen a position moves by the drawing offset less the display's origin and spans the display; off screen
// it spans the drawing area as it is.
TEST_F(ParserWalkTest, PositionsAreOffsetAndNormalisedAgainstTheTarget) {
    struct Case {
        std::uint8_t drawsToDisplay;
        float x;
        float y;
    };
    for (const Case& c : {Case{1, (5.0f + 10 - 4) / 320 - 0.5f, (6.0f + 300 - 240) / 240 - 0.5f},
                          Case{0, 5.0f / 640 - 0.5f, 6.0f / 480 - 0.5f}}) {
        GR_ResetBatch();
        GR_DrawEnvState& env = GR_DrawEnv();
        env.drawsToDisplay = c.drawsToDisplay;
        env.display = {4, 240, 320, 240};
        env.drawArea = {64, 32, 640, 480};
        env.offsetX = 10;
        env.offsetY = 300;
        RawPacket packet = rawPacket({command(0x20), halfXY(5, 6), halfXY(5, 6), halfXY(5, 6)});
        parseList(packet);
        ASSERT_EQ(vertices().size(), 3u);
        EXPECT_FLOAT_EQ(vertices()[0].x, c.x);
        EXPECT_FLOAT_EQ(vertices()[0].y, c.y);
    }
}

} // namespace
} // namespace cx::test
