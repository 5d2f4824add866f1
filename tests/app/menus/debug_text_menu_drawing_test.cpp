// The program's menu drawing until the HUD draws the menus: what it submits, read on the recording sink.
#include "app/menus/debug_text_font.h"
#include "app/menus/debug_text_menu_drawing.h"
#include "menus_fixture.h"
#include "support/render/recording_primitive_sink.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using test::RecordedColour;
using test::RecordedKind;
using test::RecordedPacket;
using test::RecordedPoint;

constexpr std::uint8_t kGlyphCode = 0x74;

struct Tile {
    float x, y, width, height;
    RecordedColour colour;
    friend bool operator==(const Tile&, const Tile&) = default;
};

std::vector<Tile> tilesOf(const test::RecordingPrimitiveSink& sink) {
    std::vector<Tile> tiles;
    for (const RecordedPacket& packet : sink.ofKind(RecordedKind::Tile)) {
        EXPECT_EQ(packet.code(), 0x60) << "opaque";
        tiles.push_back(
            {packet.vertex(0).x, packet.vertex(0).y, packet.size().x, packet.size().y, packet.colour()});
    }
    return tiles;
}

std::vector<RecordedPacket> glyphsOf(const test::RecordingPrimitiveSink& sink) {
    std::vector<RecordedPacket> glyphs;
    for (const RecordedPacket& packet : sink.packets()) {
        if (packet.code() == kGlyphCode) {
            glyphs.push_back(packet);
        }
    }
    return glyphs;
}

class DebugTextMenuDrawingTest : public test::MenusGlTest {
protected:
    void SetUp() override {
        MenusGlTest::SetUp();
        ASSERT_TRUE(Hal_BeginFrame());
        drawing.reuploadFontPages();
    }

    void TearDown() override {
        Hal_EndFrame();
        MenusGlTest::TearDown();
    }

    PromptBindingNames names{PromptNameSource::Keyboard, {"E", "ESC", "ENTER", "E", "F"}};
    DebugTextMenuDrawing drawing;
    test::RecordingPrimitiveSink sink;
};

TEST_F(DebugTextMenuDrawingTest, BackdropIsPlainBlackAndCompleteFromStepTwelve) {
    for (const std::uint64_t step : {0u, 1u, 11u, 12u, 400u}) {
        sink.clear();
        EXPECT_EQ(drawing.drawMenuBackdrop(step), step >= 12) << step;
        EXPECT_EQ(tilesOf(sink), (std::vector<Tile>{{0, 0, 384, 240, {0, 0, 0}}})) << step;
        EXPECT_EQ(sink.packets().size(), 1u) << step;
    }
}

TEST_F(DebugTextMenuDrawingTest, FrameIsAFillAndFourOneUnitBorderTiles) {
    struct Case {
        MenuRect rect;
        std::vector<Tile> tiles;
    };
    const RecordedColour fill{2, 4, 18};
    const RecordedColour border{160, 220, 255};
    const std::vector<Case> cases = {
        {{52, 76, 165, 17},
         {{52, 76, 165, 17, fill},
          {52, 76, 165, 1, border},
          {52, 92, 165, 1, border},
          {52, 76, 1, 17, border},
          {216, 76, 1, 17, border}}},
        // A side of no length draws nothing: no fill, and only the sides that have a length.
        {{10, 20, 0, 5}, {{10, 20, 1, 5, border}, {9, 20, 1, 5, border}}},
        {{10, 20, 6, 0}, {{10, 20, 6, 1, border}, {10, 19, 6, 1, border}}},
        {{10, 20, -3, -3}, {}},
    };
    for (const Case& c : cases) {
        sink.clear();
        drawing.drawMenuFrame(c.rect, {2, 4, 18}, {160, 220, 255});
        EXPECT_EQ(tilesOf(sink), c.tiles) << test::describe(c.rect);
    }
}

TEST_F(DebugTextMenuDrawingTest, TextBoxIsOneAlignedLineOfTheDebugFontInTheBoxColour) {
    struct Case {
        std::string text;
        MenuRect rect;
        MenuTextAlign align;
        std::uint64_t limit;
        std::size_t glyphs;
        float firstX;
        float lastX;
        float lastY;
    };
    const std::vector<Case> cases = {
        // 3 cells of 8 in 58: 17 to the left of a centred line.
        {"Yes", {66, 106, 58, 9}, MenuTextAlign::Centre, kMenuTextWhole, 3, 83, 99, 106},
        {"No", {144, 106, 58, 9}, MenuTextAlign::Right, kMenuTextWhole, 2, 186, 194, 106},
        // "%x" is the confirm slot's key, "%t" the back slot's; spaces take a cell and draw nothing.
        {"%x select   %t back",
         {52, 200, 165, 10},
         MenuTextAlign::Left,
         kMenuTextWhole,
         1 + 6 + 3 + 4,
         52,
         52 + 8 * 18,
         200},
        // A line too wide for a one-line box runs on whole from the box's left edge.
        {"Slot 3  Subway  Hard Mode",
         {56, 129, 157, 9},
         MenuTextAlign::Centre,
         kMenuTextWhole,
         19,
         56,
         56 + 8 * 24,
         129},
        // A taller box wraps it instead: 13 cells fit in 109 (the printer wraps once a cell starts past 101),
        // so the last letter starts a third line.
        {"Save completed mission data",
         {236, 44, 109, 48},
         MenuTextAlign::Left,
         kMenuTextWhole,
         24,
         236,
         236,
         60},
        // Newlines print as spaces; the limit cuts the text.
        {"AB\nCD", {0, 0, 100, 10}, MenuTextAlign::Left, kMenuTextWhole, 4, 0, 32, 0},
        {"ABCDEF", {0, 0, 100, 10}, MenuTextAlign::Left, 2, 2, 0, 8, 0},
        {"ABCDEF", {0, 0, 100, 10}, MenuTextAlign::Left, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        sink.clear();
        drawing.drawMenuTextBox(c.text, c.rect, {160, 220, 255}, c.align, 11, names, 0x0100, c.limit);
        const std::vector<RecordedPacket> glyphs = glyphsOf(sink);
        ASSERT_EQ(glyphs.size(), c.glyphs) << c.text;
        if (glyphs.empty()) {
            EXPECT_TRUE(sink.packets().empty()) << c.text;
            continue;
        }
        EXPECT_EQ(sink.packets().front().kind(), RecordedKind::DrawMode) << c.text;
        EXPECT_EQ(sink.packets().front().words[0], 0xE1000400u | kDebugFontPage) << c.text;
        EXPECT_EQ(glyphs.front().vertex(0).x, c.firstX) << c.text;
        EXPECT_EQ(glyphs.back().vertex(0), (RecordedPoint{c.lastX, c.lastY})) << c.text;
        // White ink modulated by half the colour comes out in the colour.
        EXPECT_EQ(glyphs.front().colour(), (RecordedColour{81, 111, 128})) << c.text;
    }
}

TEST_F(DebugTextMenuDrawingTest, PlaceholdersTakeTheSelectorsSlots) {
    drawing.drawMenuTextBox("%x%t", {0, 0, 300, 10}, {0, 0, 0}, MenuTextAlign::Left, 11, names, 0x0100,
                            kMenuTextWhole);
    EXPECT_EQ(glyphsOf(sink).size(), std::string("EESC").size());
    sink.clear();
    drawing.drawMenuTextBox("%t", {0, 0, 300, 10}, {0, 0, 0}, MenuTextAlign::Left, 11, names, 0x0000,
                            kMenuTextWhole);
    EXPECT_EQ(glyphsOf(sink).size(), 1u) << "selector 0 names slot 0 for both";
}

} // namespace
} // namespace cx::platform
