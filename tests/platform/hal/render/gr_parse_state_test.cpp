/*
 * Feeds environment words and the two host commands, 0xB1 and 0xB2, to the parser and checks the
 * fields they set in GR_DrawEnv(). That state outlives a parse, so a texture bound by one packet
 * still applies to a sprite in the next, and the table test resets it before each case. Rejected
 * packets are checked twice over: the state must be unchanged and the log must match to the
 * letter.
 */
#include "parser_fixture.h"

#include "platform/hal/render/vram/gr_vram.h"

#include <vector>

namespace cx::test {
namespace {

using ParserStateTest = ParserTest;

// The tag's length is the word count, and the rest of the packet stays zero. The list must fit
// packet.words, since the copy does not check.
RawPacket packetOf(const std::vector<std::uint32_t>& words) {
    RawPacket packet{};
    std::copy(words.begin(), words.end(), packet.words.begin());
    packet.tag = packetTag(static_cast<std::uint8_t>(words.size()));
    return packet;
}

// x takes the low ten bits and y starts at bit 10, unmasked, so x must stay below 1024 or it
// spills into y.
std::uint32_t e3(std::uint32_t x, std::uint32_t y) { return 0xE3000000 | x | y << 10; }
// The parser turns this corner into a size against the origin in force at that moment, so order
// matters. After e3(16, 32), e4(336, 272) gives 320x240; e4(100, 50) ahead of e3(10, 20) is
// measured from (0, 0) and stays 100x50 when the origin moves.
std::uint32_t e4(std::uint32_t right, std::uint32_t bottom) { return 0xE4000000 | right | bottom << 10; }

// One environment packet applied to the fixture's environment (area (0, 0, 320, 240), alias page 0x1400).
TEST_F(ParserStateTest, EnvironmentWordsSetTheDrawingState) {
    // The log field is the exact text the case may add; an empty one means that nothing is logged.
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
        void (*expect)(const GR_DrawEnvState&);
        const char* log;
    };
    const Case cases[] = {
        {"E1 replaces the page, alias bits included",
         {0xE1000745},
         [](const GR_DrawEnvState& env) {
             // 0x745 splits into page 0x145, bit 9 for dithering and bit 10 for drawing to the
             // display. Nothing of the earlier page 0x1400 survives.
             EXPECT_EQ(env.texturePage, 0x145);
             EXPECT_EQ(env.dither, 1);
             EXPECT_EQ(env.drawsToDisplay, 1);
         },
         ""},
        {"E1 without display drawing",
         {0xE1000005},
         [](const GR_DrawEnvState& env) {
             EXPECT_EQ(env.dither, 0);
             EXPECT_EQ(env.drawsToDisplay, 0);
         },
         ""},
        {"E2 records the texture window",
         {0xE2000000 | 3 | 5 << 5 | 7 << 10 | 9 << 15},
         [](const GR_DrawEnvState& env) {
             // Four fields of five bits each, with different values so that a swapped pair would
             // show.
             EXPECT_EQ(env.textureWindowMaskX, 3);
             EXPECT_EQ(env.textureWindowMaskY, 5);
             EXPECT_EQ(env.textureWindowOffsetX, 7);
             EXPECT_EQ(env.textureWindowOffsetY, 9);
         },
         ""},
        {"E3 then E4",
         {e3(16, 32), e4(336, 272)},
         [](const GR_DrawEnvState& env) { EXPECT_EQ(env.drawArea, (GR_DrawArea{16, 32, 320, 240})); },
         ""},
        {"E4 before E3 measures from the previous origin",
         {e4(100, 50), e3(10, 20)},
         [](const GR_DrawEnvState& env) { EXPECT_EQ(env.drawArea, (GR_DrawArea{10, 20, 100, 50})); },
         ""},
        {"E5 keeps the unsigned fields",
         {0xE5000000 | 0x7FF | 0x400 << 11},
         [](const GR_DrawEnvState& env) {
             // Read as signed 11-bit numbers these would be -1 and -1024.
             EXPECT_EQ(env.offsetX, 0x7FF);
             EXPECT_EQ(env.offsetY, 0x400);
         },
         ""},
        {"commands above 6 are skipped",
         {0xE7000000, 0xEF123456, e3(8, 8)},
         [](const GR_DrawEnvState& env) { EXPECT_EQ(env.drawArea.x, 8); },
         ""},
        {"E6 is logged only", {0xE6000003}, [](const GR_DrawEnvState&) {}, "[Corvane] Mask setting: e6000003\n"},
        {"a zero word ends the packet",
         {e3(10, 20), 0, 0xE5000005},
         [](const GR_DrawEnvState& env) {
             // The word before the zero has taken effect, the E5 after it has not. The logged 8
             // bytes are the zero word and the E5.
             EXPECT_EQ(env.drawArea.x, 10);
             EXPECT_EQ(env.offsetX, 0);
         },
         "[Corvane] [ParsePrimitivesLinkedList] - did not output valid primitive or ptag length is not valid "
         "(diff=8)\n"},
        {"a first word of command 0 is rejected",
         {0xE0000000, e3(10, 20)},
         [](const GR_DrawEnvState& env) { EXPECT_EQ(env.drawArea.x, 0); },
         "[Corvane] [ParsePrimitive] - Unhandled zero length e0 primitive\n"
         "[Corvane] [ParsePrimitivesLinkedList] - did not output valid primitive or ptag length is not valid "
         "(diff=20)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GR_ResetDrawEnv(320, 240);
        GR_DrawEnv().texturePage = 0x1400;
        // The log grows across cases, so only the text after this point belongs to the current
        // one.
        const std::string before = logText();
        RawPacket packet = packetOf(c.words);
        parseList(packet);
        c.expect(GR_DrawEnv());
        EXPECT_EQ(logText().substr(before.size()), c.log);
    }
    // The batch is not reset in the loop, so this covers all the cases together.
    EXPECT_EQ(GR_Batch().vertexCount, 0);
}

// The count of environment words is the tag's 16-bit length; one that runs past the packet rejects it before
// any word takes effect.
TEST_F(ParserStateTest, AnEnvironmentCountBeyondThePacketIsRejectedWhole) {
    RawPacket packet = packetOf({e3(10, 20), e4(100, 100)});
    packet.tag.spare = 1; // 16-bit length 258
    ParsePrimitivesLinkedList(&packet.tag, true);
    // The E3 and E4 words are valid in themselves, so a parser that applied words before checking
    // the count would change the area here.
    EXPECT_EQ(GR_DrawEnv().drawArea, (GR_DrawArea{0, 0, 320, 240}));
    EXPECT_EQ(logText(), "[Corvane] [ParsePrimitive] - Unhandled zero length e0 primitive\n");
}

TEST_F(ParserStateTest, TheNativeTextureCommandSetsAndClearsTheOverride) {
    RawPacket bind = packetOf({0xB1ABCDEF, 0x70400F80});
    parseList(bind);
    EXPECT_EQ(GR_DrawEnv().overrideTexture, 0xABCDEFu);
    // The second word has the width in its low half and the height in its high half, where 0x7040
    // is expected to lose its leading 7.
    EXPECT_EQ(GR_DrawEnv().overrideWidth, 0xF80);
    EXPECT_EQ(GR_DrawEnv().overrideHeight, 0x040);
    // A sprite under it draws from the native texture.
    Sprite8Packet sprite = sprite8({128, 128, 128}, {0, 0}, 0, 0, 0);
    parseList(sprite);
    EXPECT_EQ(split(1).texture, 0xABCDEFu);
    // A zero handle removes the override, and the zero size word clears the width with it.
    RawPacket unbind = packetOf({0xB1000000, 0});
    parseList(unbind);
    EXPECT_EQ(GR_DrawEnv().overrideTexture, 0u);
    EXPECT_EQ(GR_DrawEnv().overrideWidth, 0);
}

// The label is a host pointer: the command word and two words for it. Without them the packet is rejected.
TEST_F(ParserStateTest, TheLabelCommandCarriesAHostPointer) {
    static const char kLabel[] = "hud";
    const auto address = reinterpret_cast<std::uintptr_t>(kLabel);
    // The low half of the address comes first. Widening to 64 bits keeps the shift by 32 defined
    // where pointers have only 32 bits.
    RawPacket label = packetOf({0xB2000000, static_cast<std::uint32_t>(address),
                                static_cast<std::uint32_t>(std::uint64_t{address} >> 32)});
    parseList(label);
    // This compares addresses, not text: the environment must hold the very pointer that was sent.
    EXPECT_EQ(GR_DrawEnv().label, kLabel);

    // Cleared so that the label left by the first packet cannot hide what the short one does.
    GR_DrawEnv().label = nullptr;
    RawPacket shortLabel = packetOf({0xB2000000, static_cast<std::uint32_t>(address)});
    parseList(shortLabel);
    EXPECT_EQ(GR_DrawEnv().label, nullptr);
    // The code is logged as its group, b0 for 0xB2. The 20 bytes are the two words plus the 12 of
    // the tag, as nothing was consumed.
    EXPECT_EQ(logText(), "[Corvane] [ParsePrimitive] - Unhandled zero length b0 primitive\n"
                         "[Corvane] [ParsePrimitivesLinkedList] - did not output valid primitive or ptag length "
                         "is not valid (diff=20)\n");
}

} // namespace
} // namespace cx::test
