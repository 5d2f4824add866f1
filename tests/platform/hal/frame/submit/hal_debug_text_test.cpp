/*
 * Builds debug text into packet lists and checks them byte by byte, then drives the print and
 * flush calls on top. A stream describes caller-owned text and primitive buffers; the builder
 * turns its text into a draw-mode packet, an optional background tile and one sprite per visible
 * glyph, linked up to a shared terminator. Prints append to the last opened stream, and a flush
 * draws its list and empties its text. The open streams and the font settings live in one shared
 * record, so they are reset after each test.
 */
#include "platform/hal/gte/hal_half_float.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/parse/packets.h"
#include "platform/hal/frame/submit/hal_debug_text.h"
#include "submission_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace cx::test {
namespace {

constexpr std::uint16_t kFontPage = 31;
constexpr std::uint16_t kFontClut = 0x5C3C;

struct Glyph {
    int x;
    int y;
    int u;
    int v;
    bool operator==(const Glyph&) const = default;
    // GoogleTest finds this by argument lookup and prints readable glyphs when a list comparison
    // fails.
    friend void PrintTo(const Glyph& glyph, std::ostream* out) {
        *out << "(" << glyph.x << ", " << glyph.y << " uv " << glyph.u << ", " << glyph.v << ")";
    }
};

// Owns a stream's buffers; the primitive buffer is followed by guard bytes that no packet may touch.
struct StreamBuffers {
    static constexpr std::size_t kGuard = 64;
    static constexpr unsigned char kGuardByte = 0xA5;
    std::array<char, 257> text{};
    // 6184 bytes hold the largest header, 40 bytes, and 256 glyphs of 24 bytes each. The guard
    // lies behind that.
    alignas(8) std::array<unsigned char, 6184 + kGuard> primitives{};

    // The returned stream points into this object, which must therefore outlive it and stay where
    // it is. Each call refills the primitive buffer with guard bytes but leaves the text as it
    // was, so a test that needs certain text sets it afterwards.
    Hal_DebugTextStream stream(std::int16_t x, std::int16_t y, std::int16_t width, std::int16_t height,
                               Hal_DebugTextBackground background = Hal_DebugTextBackground::None,
                               std::size_t primitiveBytes = 6184) {
        primitives.fill(kGuardByte);
        Hal_DebugTextStream s;
        s.textStart = text.data();
        s.writePosition = text.data();
        s.primitiveBuffer = primitives.data();
        s.primitiveBufferSize = primitiveBytes;
        s.x = x;
        s.y = y;
        s.width = width;
        s.height = height;
        s.background = background;
        s.capacity = 256;
        return s;
    }

    // Replaces the text without going through print. The copy is unchecked, so the value must fit
    // in 256 characters and the zero; the write position has to follow it to the new end.
    void setText(Hal_DebugTextStream& s, const char* value) {
        std::strcpy(text.data(), value);
        s.writePosition = text.data() + std::strlen(value);
    }

    // The offset counts from the start of the primitive buffer, and the check runs on through the
    // guard, so it catches writes past a stream's declared size even when that is smaller than the
    // array.
    bool untouchedFrom(std::size_t offset) const {
        return std::all_of(primitives.begin() + static_cast<std::ptrdiff_t>(offset), primitives.end(),
                           [](unsigned char b) { return b == kGuardByte; });
    }
};

// Packets hold positions and sizes as half floats. The whole numbers used here are small enough to
// be exact, so the cast loses nothing.
int halfAsInt(std::uint16_t half) { return static_cast<int>(Hal_HalfToFloat(half)); }

// Walks a built list and returns its glyphs, checking that every tag after the header is a neutral SPRT_8 of
// the font's CLUT and that the list ends at the terminator.
std::vector<Glyph> glyphsOf(const PacketTag* head, const PacketTag* firstGlyph) {
    std::vector<Glyph> glyphs;
    const PacketTag* tag = head;
    int guard = 0;
    // The list ends at the terminator's address, not at null. The count stops a list that loops
    // back on itself, and the check after the loop then fails.
    for (; tag != &Hal_PacketTerminator && guard < 1000; tag = nextTag(*tag), ++guard) {
        // Header packets are skipped by address, which works because they lie before the first
        // glyph in the same buffer.
        if (tag < firstGlyph) {
            continue;
        }
        Sprite8Packet sprite;
        std::memcpy(&sprite, tag, sizeof sprite);
        EXPECT_EQ(sprite.tag.length, kSprite8Words);
        EXPECT_EQ(sprite.code, 0x74);
        EXPECT_EQ(sprite.r0, 0x80);
        EXPECT_EQ(sprite.g0, 0x80);
        EXPECT_EQ(sprite.b0, 0x80);
        EXPECT_EQ(sprite.clut, kFontClut);
        glyphs.push_back({halfAsInt(sprite.x0), halfAsInt(sprite.y0), sprite.u0, sprite.v0});
    }
    EXPECT_EQ(tag, &Hal_PacketTerminator);
    return glyphs;
}

class DebugTextTest : public SubmissionTest {
protected:
    // Streams left open would keep pointers into this fixture's buffers after it is gone, so they
    // are closed before the base class tears down.
    void TearDown() override {
        Hal_DebugTextCloseAll();
        Hal_DebugText().fontPage = 0;
        Hal_DebugText().fontClut = 0;
        SubmissionTest::TearDown();
    }
    StreamBuffers buffers;
};

// The pen starts at the box's corner (16, 16) and moves 8 per character. In a box 24 wide, offsets
// 0, 8 and 16 may start a glyph, so the fourth character goes to the next line. A cell is the
// upper-case character minus 33: '0' is cell 15, at u 120, v 0.
TEST_F(DebugTextTest, GlyphLayout) {
    struct Case {
        const char* name;
        const char* text;
        std::int16_t width;
        std::int16_t height;
        std::vector<Glyph> glyphs;
    };
    // 'A' is cell 32 of the 16-wide grid that starts with '!': u 0, v 16.
    const std::vector<Case> cases = {
        {"two lines", "AB\nCD", 64, 32, {{16, 16, 0, 16}, {24, 16, 8, 16}, {16, 24, 16, 16}, {24, 24, 24, 16}}},
        {"a space advances without a glyph", "A B", 64, 32, {{16, 16, 0, 16}, {32, 16, 8, 16}}},
        {"lower case, the first cell, the last cell of a row", "a!0", 64, 32,
         {{16, 16, 0, 16}, {24, 16, 0, 0}, {32, 16, 120, 0}}},
        {"control and 8-bit bytes only advance", "\tA\x80" "B", 64, 32, {{24, 16, 0, 16}, {40, 16, 8, 16}}},
        {"wraps before a glyph that would start beyond width - 8", "ABCD", 24, 32,
         {{16, 16, 0, 16}, {24, 16, 8, 16}, {32, 16, 16, 16}, {16, 24, 24, 16}}},
        {"a line starting beyond height - 8 ends the text", "A\nB\nC", 64, 16, {{16, 16, 0, 16}, {16, 24, 8, 16}}},
        {"wrapping also ends at the bottom", "ABCDEF", 24, 16,
         {{16, 16, 0, 16}, {24, 16, 8, 16}, {32, 16, 16, 16}, {16, 24, 24, 16}, {24, 24, 32, 16}, {32, 24, 40, 16}}},
        {"empty lines move the pen down", "\n\nA", 64, 32, {{16, 32, 0, 16}}},
        {"a box narrower than a glyph draws nothing", "AB", 4, 32, {}},
        {"empty text", "", 64, 32, {}},
    };
    for (const Case& c : cases) {
        Hal_DebugTextStream stream = buffers.stream(16, 16, c.width, c.height);
        buffers.setText(stream, c.text);
        const PacketTag* head = Hal_DebugTextBuildPackets(stream, kFontPage, kFontClut);
        ASSERT_NE(head, nullptr) << c.name;
        // The glyphs follow the 16-byte draw-mode packet, as these streams have no background.
        const auto* firstGlyph = reinterpret_cast<const PacketTag*>(buffers.primitives.data() + 16);
        EXPECT_EQ(glyphsOf(head, firstGlyph), c.glyphs) << c.name;
    }
}

TEST_F(DebugTextTest, HeaderSelectsTheFontPageAndDrawsTheBackgroundBox) {
    struct Case {
        Hal_DebugTextBackground background;
        int tileCode; // 0: no tile
        std::size_t firstGlyph;
    };
    for (const Case& c : {Case{Hal_DebugTextBackground::None, 0, 16}, Case{Hal_DebugTextBackground::Opaque, 0x60, 40},
                          Case{Hal_DebugTextBackground::SemiTransparent, 0x62, 40}}) {
        Hal_DebugTextStream stream = buffers.stream(54, 70, 252, 154, c.background);
        buffers.setText(stream, "A");
        // Only the page's position, semi-transparency and depth bits reach the draw-mode word.
        const PacketTag* head = Hal_DebugTextBuildPackets(stream, 0xFFFF, kFontClut);
        ASSERT_EQ(head, reinterpret_cast<PacketTag*>(buffers.primitives.data()));

        DrawModePacket drawMode;
        std::memcpy(&drawMode, head, sizeof drawMode);
        EXPECT_EQ(drawMode.tag.length, 1);
        EXPECT_EQ(drawMode.drawMode, 0xE1000400u | 0x9FFu);
        const PacketTag* next = nextTag(*head);
        // The tile comes ahead of the glyphs in the list, so the text is drawn over it. It takes
        // 24 bytes, which moves the first glyph from 16 to 40.
        if (c.tileCode != 0) {
            SizedTilePacket tile;
            std::memcpy(&tile, next, sizeof tile);
            EXPECT_EQ(reinterpret_cast<const unsigned char*>(next), buffers.primitives.data() + 16);
            EXPECT_EQ(tile.tag.length, 3);
            EXPECT_EQ(tile.code, c.tileCode);
            EXPECT_EQ((std::array<int, 3>{tile.r0, tile.g0, tile.b0}), (std::array<int, 3>{0, 0, 0}));
            EXPECT_EQ((std::array<int, 4>{halfAsInt(tile.x0), halfAsInt(tile.y0), halfAsInt(tile.w), halfAsInt(tile.h)}),
                      (std::array<int, 4>{54, 70, 252, 154}));
            next = nextTag(*next);
        }
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(next), buffers.primitives.data() + c.firstGlyph);
        // One character makes one glyph, whose tag must already end the list.
        EXPECT_EQ(nextTag(*next), &Hal_PacketTerminator);
    }
}

TEST_F(DebugTextTest, GlyphsStopAtThePrimitiveBufferSize) {
    struct Case {
        Hal_DebugTextBackground background;
        std::size_t bytes;
        std::size_t glyphs; // -1: the header does not fit and nothing is written
    };
    const std::size_t none = static_cast<std::size_t>(-1);
    // A glyph is written only if all its 24 bytes fit: 16 + 48 + 23 bytes still hold two. A header
    // that fits exactly gives a valid list without glyphs, while one byte less gives null.
    for (const Case& c : {Case{Hal_DebugTextBackground::None, 16 + 2 * 24, 2},
                          Case{Hal_DebugTextBackground::None, 16 + 2 * 24 + 23, 2},
                          Case{Hal_DebugTextBackground::Opaque, 40 + 24, 1},
                          Case{Hal_DebugTextBackground::None, 16, 0},
                          Case{Hal_DebugTextBackground::Opaque, 39, none}, Case{Hal_DebugTextBackground::None, 15, none}}) {
        // The box has room for all four characters, so only the byte limit can cut them.
        Hal_DebugTextStream stream = buffers.stream(0, 0, 320, 240, c.background, c.bytes);
        buffers.setText(stream, "ABCD");
        const PacketTag* head = Hal_DebugTextBuildPackets(stream, kFontPage, kFontClut);
        EXPECT_TRUE(buffers.untouchedFrom(c.glyphs == none ? 0 : c.bytes)) << c.bytes;
        if (c.glyphs == none) {
            EXPECT_EQ(head, nullptr) << c.bytes;
            continue;
        }
        ASSERT_NE(head, nullptr) << c.bytes;
        const std::size_t header = c.background == Hal_DebugTextBackground::None ? 16 : 40;
        const auto* firstGlyph = reinterpret_cast<const PacketTag*>(buffers.primitives.data() + header);
        EXPECT_EQ(glyphsOf(head, firstGlyph).size(), c.glyphs) << c.bytes;
    }
}

TEST_F(DebugTextTest, PrintAppendsAndCutsAtTheCapacity) {
    Hal_DebugTextStream stream = buffers.stream(0, 0, 320, 240);
    stream.capacity = 8; // seven characters and the zero
    ASSERT_TRUE(Hal_DebugTextOpen(stream));
    struct Step {
        const char* argument;
        int length;
        const char* text;
    };
    // Print returns the length of the whole text, not of the part added. After "abcde" two places
    // are left, so "fghij" adds only "fg"; once full, "k" adds nothing.
    for (const Step& step : {Step{"ab", 2, "ab"}, Step{"cde", 5, "abcde"}, Step{"fghij", 7, "abcdefg"},
                             Step{"k", 7, "abcdefg"}}) {
        EXPECT_EQ(Hal_DebugTextPrint("%s", step.argument), step.length) << step.argument;
        EXPECT_STREQ(buffers.text.data(), step.text) << step.argument;
        EXPECT_EQ(Hal_DebugText().streams[0].writePosition, buffers.text.data() + step.length) << step.argument;
    }
}

TEST_F(DebugTextTest, FormattingErrorLeavesTheTextUnchanged) {
    ASSERT_TRUE(Hal_DebugTextOpen(buffers.stream(0, 0, 320, 240)));
    ASSERT_EQ(Hal_DebugTextPrint("%d", 42), 2);
    // A wide character the C locale cannot convert makes the formatting fail.
    const wchar_t unconvertible[] = {static_cast<wchar_t>(0x20AC), 0};
    // The failed call must report the old length. Adding a negative formatting result to the write
    // position would move it back into "42".
    EXPECT_EQ(Hal_DebugTextPrint("%ls", unconvertible), 2);
    EXPECT_STREQ(buffers.text.data(), "42");
}

TEST_F(DebugTextTest, PrintsAndFlushesGoToTheLastOpenedStream) {
    StreamBuffers other;
    ASSERT_TRUE(Hal_DebugTextOpen(other.stream(0, 0, 320, 240)));
    ASSERT_TRUE(Hal_DebugTextOpen(buffers.stream(0, 0, 320, 240)));
    Hal_DebugText().fontPage = kFontPage;
    EXPECT_EQ(Hal_DebugTextPrint("HI %d", 7), 4);
    EXPECT_STREQ(buffers.text.data(), "HI 7");
    EXPECT_STREQ(other.text.data(), "");

    // The flush draws the list through the parser: its draw-mode word selects the font page.
    GR_DrawEnv().texturePage = 0;
    EXPECT_EQ(Hal_DebugTextFlush(), buffers.primitives.data());
    // The page was cleared beforehand, so 31 in the low five bits can only come from the flushed
    // list.
    EXPECT_EQ(GR_DrawEnv().texturePage & 0x1F, kFontPage & 0x1F);
    EXPECT_EQ(GR_DrawEnv().drawsToDisplay, 1);
    // The flush empties the text and rewinds the write position, so the next print starts a new
    // text.
    EXPECT_STREQ(buffers.text.data(), "");
    EXPECT_EQ(Hal_DebugText().streams[1].writePosition, buffers.text.data());
    EXPECT_EQ(GR_Batch().vertexCount, 0);
}

TEST_F(DebugTextTest, WithoutAStreamPrintAndFlushDoNothing) {
    EXPECT_EQ(Hal_DebugTextPrint("%s", "text"), 0);
    EXPECT_EQ(Hal_DebugTextFlush(), nullptr);
    EXPECT_EQ(GR_Batch().vertexCount, 0);
}

TEST_F(DebugTextTest, OpeningStopsWhenEveryStreamIsInUse) {
    for (int index = 0; index < kHal_MaxDebugTextStreams; ++index) {
        // The streams can share one set of buffers because nothing is printed to them.
        ASSERT_TRUE(Hal_DebugTextOpen(buffers.stream(0, 0, 320, 240)));
    }
    EXPECT_FALSE(Hal_DebugTextOpen(buffers.stream(0, 0, 320, 240)));
    // A refused open must leave the count at the limit, since the last stream is found through it.
    EXPECT_EQ(Hal_DebugText().count, kHal_MaxDebugTextStreams);
}

} // namespace
} // namespace cx::test
