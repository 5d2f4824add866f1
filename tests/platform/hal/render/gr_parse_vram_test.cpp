#include "parser_fixture.h"

#include "platform/hal/render/vram/gr_vram.h"

namespace cx::test {
namespace {

class ParserVramTest : public ParserTest {
protected:
    void SetUp() override {
        ParserTest::SetUp();
        GR_ResetVRAMImages();
    }
    void TearDown() override {
        GR_ResetVRAMImages();
        ParserTest::TearDown();
    }
};

// A load of 4 x 2 texels at (100, 200): the command, the destination, the size and the texels two to a word.
RawPacket load(int pixelWords) {
    RawPacket packet = rawPacket({0xA0000000, 100u | 200u << 16, 4u | 2u << 16});
    for (int i = 0; i < pixelWords; ++i) {
        const auto texel = static_cast<std::uint32_t>(2 * i + 1);
        packet.words[static_cast<std::size_t>(3 + i)] = texel | (texel + 1) << 16;
    }
    packet.tag.length = static_cast<std::uint8_t>(3 + pixelWords);
    return packet;
}

TEST_F(ParserVramTest, ALoadCopiesTheTexelsItCarries) {
    RawPacket packet = load(4);
    parseList(packet);
    const GR_VRAMImage& image = GR_VRAM().image;
    EXPECT_EQ(image.at(100, 200), 1);
    EXPECT_EQ(image.at(103, 200), 4);
    EXPECT_EQ(image.at(100, 201), 5);
    EXPECT_EQ(image.at(103, 201), 8);
    EXPECT_EQ(image.at(104, 201), 0);
    EXPECT_EQ(logText(), "");
}

// A load whose tag is too short for its rectangle would read past the packet: it is rejected untouched.
TEST_F(ParserVramTest, ALoadShorterThanItsRectangleIsRejected) {
    RawPacket packet = load(3);
    parseList(packet);
    RawPacket lengthBeyondTag = load(4);
    lengthBeyondTag.tag.spare = 1; // 16-bit length 263, past the tag's 7 words
    ParsePrimitivesLinkedList(&lengthBeyondTag.tag, true);
    EXPECT_EQ(GR_VRAM().image.at(100, 200), 0);
    EXPECT_EQ(logText(), "[Corvane] [ParsePrimitive] - Unhandled zero length a0 primitive\n"
                         "[Corvane] [ParsePrimitivesLinkedList] - did not output valid primitive or ptag length "
                         "is not valid (diff=36)\n"
                         "[Corvane] [ParsePrimitive] - Unhandled zero length a0 primitive\n");
}

TEST_F(ParserVramTest, AMoveCopiesInsideVram) {
    RawPacket packet = load(4);
    parseList(packet);
    RawPacket move = rawPacket({0x01000000, 0, 100u | 200u << 16, 300u | 10u << 16, 4u | 2u << 16});
    parseList(move);
    EXPECT_EQ(GR_VRAM().image.at(300, 10), 1);
    EXPECT_EQ(GR_VRAM().image.at(303, 11), 8);
    EXPECT_EQ(logText(), "");
}

} // namespace
} // namespace cx::test
