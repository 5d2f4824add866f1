// Game text from a font the test writes: the packets of a line with a native font texture, the texel drawing
// without one and its colours, the frame-rate line and the banner; and their pictures against the reference.

#include "formats/tim_image.h"
#include "game/language/language.h"
#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/hal_render_settings.h"
#include "platform/hal/render/vram/gr_rgba_texture.h"
#include "render/hud/draw/hud_text_drawing.h"
#include "support/active_language.h"
#include "support/render/recorded_packet_picture.h"
#include "support/render/recording_primitive_sink.h"
#include "support/writers/tim_writer.h"
#include "ui/text/glyph_metrics.h"
#include "ui/text/text_layout.h"

#include <gtest/gtest.h>
#include <vector>

namespace cx::platform {
namespace {

using test::RecordedColour;
using test::RecordedKind;
using test::RecordedPoint;

// Only ink A shows a wrong channel order or a wrong widening, as its three components differ; ink
// B is 31 in each, which widens to 255.
constexpr std::uint16_t kInkA = 16 | 8 << 5 | 1 << 10; // (16, 8, 1): 132, 66, 8 widened
constexpr std::uint16_t kInkB = 0x7FFF;

// FONTA as the retail 1x page holds it: 8-bit at (832, 0), 128 x 64 texels over every retail glyph cell. The
// digit 1's cell (8, 0) is inked: its top row in ink A over the glyph's width, one texel below in ink B; every
// letter's cell is inked in rows 2..6 over its width, in ink A or B by letter.
game::TimImage writtenFontA() {
    // Every palette entry is cleared first, so that indices 1 and 2 are the only ones with a
    // colour and a texel left at 0 draws nothing.
    test::TimBlockSpec clut = test::timBlock(0, 0, 256, 1);
    std::fill(clut.words.begin(), clut.words.end(), 0);
    clut.words[1] = kInkA;
    clut.words[2] = kInkB;
    // The block is 64 words wide, which is 128 texels at two 8-bit texels a word.
    test::TimBlockSpec pixels = test::timBlock(832, 0, 64, 64);
    std::fill(pixels.words.begin(), pixels.words.end(), 0);
    // The even texel of a word is its low byte and the odd one its high byte; the other byte is
    // kept, or inking a texel would wipe its neighbour. Texel (9, 0) is the high byte of word 4.
    const auto setTexel = [&](int u, int v, std::uint8_t index) {
        std::uint16_t& word = pixels.words[std::size_t(v * 64 + u / 2)];
        word = static_cast<std::uint16_t>(u % 2 == 0 ? (word & 0xFF00) | index : (word & 0x00FF) | index << 8);
    };
    for (int u = 8; u < 13; ++u) {
        setTexel(u, 0, 1);
    }
    setTexel(8, 1, 2);
    // The range from A to z also covers the signs between Z and a, which are skipped along with
    // characters that have no glyph.
    for (int c = 'A'; c <= 'z'; ++c) {
        const game::GlyphMetrics glyph = game::retailGlyphMetrics(static_cast<char>(c));
        if (glyph.present == 0 || (c > 'Z' && c < 'a')) {
            continue;
        }
        for (int v = glyph.v + 2; v <= glyph.v + 6; ++v) {
            for (int u = glyph.u; u < glyph.u + glyph.width; ++u) {
                // Odd character codes take index 2 and even ones index 1, so neighbouring letters
                // differ: A (65) is in ink B and B (66) in ink A.
                setTexel(u, v, static_cast<std::uint8_t>(1 + c % 2));
            }
        }
    }
    // The sheet goes through the TIM writer and parser, so the tests draw from an image in the
    // form the reader delivers.
    return game::parseTimImage(test::writeTim(0x09, clut, pixels));
}

class HudTextDrawing : public test::HalGlTest {
protected:
    // The window is 96 x 60, but drawing happens in the 384 x 240 units of the two environments,
    // and the positions expected below are in those units. FONTA is the only sheet set; the font
    // points into this fixture and does not own it.
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise(96, 60));
        GR_ResetDrawEnv(384, 240);
        GR_DisplayEnv() = {};
        GR_ResetDisplayEnv(384, 240);
        font_.sheets[0] = &fontA_;
        ASSERT_TRUE(Hal_BeginFrame());
    }
    // Queued quads may still use the native texture, so they are drawn and the frame is ended
    // before it is destroyed. The two environments outlive the fixture and are put back to their
    // empty state for the next test.
    void TearDown() override {
        Hal_FlushPrimitives();
        Hal_EndFrame();
        if (texture_ != 0) {
            GR_DestroyTexture(texture_);
        }
        GR_DrawEnv() = {};
        GR_DisplayEnv() = {};
        HalGlTest::TearDown();
    }
    // Returns a copy of the fixture's font with a plain white texture bound to it, since these
    // tests look at packets and not at the glyphs' shapes. Call it once per test: texture_ keeps a
    // single handle for TearDown to destroy.
    HudFont nativeFont() {
        const std::vector<std::uint8_t> white(128 * 128 * 4, 255);
        texture_ = GR_CreateRGBATexture(128, 128, white.data());
        HudFont font = font_;
        font.nativeTexture = texture_;
        return font;
    }

    game::TimImage fontA_ = writtenFontA();
    HudFont font_;
    unsigned texture_ = 0;
    test::ActiveLanguage english_{game::Language::English};
    test::RecordingPrimitiveSink sink_;
};

TEST_F(HudTextDrawing, WithANativeFontALineBindsItDrawsEachGlyphFromItsCellAndUnbinds) {
    const HudFont font = nativeFont();
    drawText(font, "A B#", 10, 20, 255);
    const std::vector<test::RecordedPacket>& packets = sink_.packets();
    ASSERT_EQ(packets.size(), 5u);
    // A 0xB1 packet binds the texture whose handle is in its low bits, with the size of its texel
    // space in the next word; handle 0 unbinds. The bind must come before the glyph quads, and the
    // unbind after them keeps later textured packets off the font.
    EXPECT_EQ(packets[0].words[0], 0xB1000000u | texture_);
    EXPECT_EQ(packets[0].words[1], 0x00800080u) << "a 128 x 128 texel space";
    EXPECT_EQ(packets[1].words[0], 0xE1000481u) << "FONTA's page: 1, 8-bit";
    // A at its cell (56, 16), 6 wide; B after the space at 10 + 6 + 2 + 4, its cell (32, 24), 5 wide; # skipped.
    EXPECT_EQ(packets[2].code(), 0x2C);
    EXPECT_EQ(packets[2].colour(), (RecordedColour{255, 255, 255}));
    EXPECT_EQ(packets[2].vertex(0), (RecordedPoint{10, 20}));
    EXPECT_EQ(packets[2].vertex(3), (RecordedPoint{16, 28}));
    // The low half of the texture word is u with v << 8 above it. The cell stays in the retail
    // sheet's texels even though a native texture is bound.
    EXPECT_EQ(packets[2].words[2] & 0xFFFF, 56u | 16u << 8);
    EXPECT_EQ(packets[3].vertex(0), (RecordedPoint{22, 20}));
    EXPECT_EQ(packets[3].words[2] & 0xFFFF, 32u | 24u << 8);
    EXPECT_EQ(packets[4].words[0], 0xB1000000u);
    EXPECT_EQ(packets[4].words[1], 0u);

    sink_.clear();
    drawText(font, "", 0, 0, 128);
    // The three packets are the bind, the page word and the unbind.
    ASSERT_EQ(sink_.packets().size(), 3u) << "an empty text still binds and unbinds";
    EXPECT_EQ(sink_.packets()[0].words[0], 0xB1000000u | texture_);
    EXPECT_EQ(sink_.packets()[2].words[0], 0xB1000000u);
    EXPECT_EQ(sink_.count(RecordedKind::TexturedQuad), 0);
}

TEST_F(HudTextDrawing, WithoutANativeFontEachInkedTexelIsARectangleInItsTintedColour) {
    struct Case {
        std::uint8_t intensity;
        RecordedColour inkA;
        RecordedColour inkB;
    };
    // 5-bit components widened ((c << 3) | (c >> 2)), times the intensity over 128, at most 255.
    for (const Case& c : std::vector<Case>{{128, {132, 66, 8}, {255, 255, 255}},
                                           {255, {255, 131, 15}, {255, 255, 255}},
                                           {64, {66, 33, 4}, {127, 127, 127}}}) {
        // The sink adds up what it records, so each intensity starts from an empty list; otherwise
        // the packet indices below would point at the previous case.
        sink_.clear();
        drawText(font_, " 1", 10, 20, c.intensity);
        // Digit 1 has five inked texels in its top row and one in the next. The space has no ink,
        // and neither a bind nor a page packet is sent without a native font.
        ASSERT_EQ(sink_.packets().size(), 6u) << int(c.intensity);
        for (int j = 0; j < 5; ++j) {
            const test::RecordedPacket& texel = sink_.packets()[std::size_t(j)];
            EXPECT_EQ(texel.code(), 0x60);
            EXPECT_EQ(texel.vertex(0), (RecordedPoint{14.0f + float(j), 20})) << "after the space";
            EXPECT_EQ(texel.size(), (RecordedPoint{1, 1}));
            // The product is cut down, not rounded: at intensity 255 ink A's green is 66 * 255 /
            // 128 = 131.4, so 131, and its red, 132 * 255 / 128 = 262, stops at 255.
            EXPECT_EQ(texel.colour(), c.inkA) << int(c.intensity);
        }
        // Texels come row by row, so the single one of the second row is last, one unit below the
        // first.
        EXPECT_EQ(sink_.packets()[5].vertex(0), (RecordedPoint{14, 21}));
        EXPECT_EQ(sink_.packets()[5].colour(), c.inkB) << int(c.intensity);
    }
    // A texel outside every sheet draws nothing: the last Cyrillic glyph's cell (96, 64) lies below FONTA's 64
    // rows, and there is no FONTB.
    sink_.clear();
    {
        const test::ActiveLanguage russian(game::Language::Russian);
        drawText(font_, "\xFC", 0, 0, 128);
    }
    EXPECT_TRUE(sink_.packets().empty());
    drawText(font_, "Z", 0, 0, 128);
    // Rows 2 to 6 of the cell are inked over Z's width of 5, one rectangle for each texel.
    EXPECT_EQ(sink_.count(RecordedKind::Tile), 5 * 5) << "Z's inked rows";
}

TEST_F(HudTextDrawing, WithoutFontaNothingIsDrawnAndTheCallerIsTold) {
    const HudFont none;
    drawText(none, "ABC", 0, 0, 128);
    // The record has a width and a height, so it is the absent sheet that stops the run and not
    // the rule for empty records.
    drawTextRun(none, std::vector<HudGlyphRecord>{{0, 0, 8, 0, 5, 8}}, 0, 0);
    EXPECT_FALSE(drawFpsCounter(none, "60 FPS"));
    EXPECT_FALSE(drawMissionCompleteBanner(none));
    EXPECT_TRUE(sink_.packets().empty());
    // Leaving a HUD pass turns native depth on, so a 0 here shows that the early return came
    // before the pass.
    EXPECT_EQ(GR_State().nativeDepth, 0) << "no HUD pass was entered";
}

TEST_F(HudTextDrawing, TheFrameRateLineSitsInTheWindowsTopRightCornerOnABlackBox) {
    struct Case {
        std::string text;
        int width;
    };
    // A glyph advances by its width plus 2 and a space by 4, and the last 2 are taken off the
    // total: "11" is 5 + 2 + 5 = 12 and three spaces are 12 - 2 = 10. Spaces alone still get their
    // box.
    for (const Case& c : std::vector<Case>{{"11", 12}, {"   ", 10}}) {
        sink_.clear();
        GR_EnableDepthTest(true);
        ASSERT_TRUE(drawFpsCounter(font_, c.text));
        ASSERT_EQ(game::textWidth(c.text), c.width);
        ASSERT_FALSE(sink_.packets().empty());
        const test::RecordedPacket& box = sink_.packets()[0];
        EXPECT_EQ(box.code(), 0x60);
        EXPECT_EQ(box.colour(), (RecordedColour{0, 0, 0}));
        // For a width of 12 the box starts at 384 - 12 - 6 = 366 and is 16 wide, so it ends at
        // 382, two units short of the frame's right edge.
        EXPECT_EQ(box.vertex(0), (RecordedPoint{float(384 - c.width - 6), 2})) << c.text;
        EXPECT_EQ(box.size(), (RecordedPoint{float(c.width + 4), 11})) << c.text;
        EXPECT_EQ(GR_State().nativeDepth, 1) << "the pass left";
        EXPECT_EQ(GR_Batch().vertexCount, 0) << "and drew what it queued";
    }
    // The digit 1's first inked texel: the text starts 4 units in from the box's right edge less its width.
    sink_.clear();
    ASSERT_TRUE(drawFpsCounter(font_, "1"));
    ASSERT_GE(sink_.packets().size(), 2u);
    // The box for "1" starts at 384 - 5 - 6 = 373, and the text two units inside it at 375;
    // downwards it is the same, 2 for the box and 4 for the text.
    EXPECT_EQ(sink_.packets()[1].vertex(0), (RecordedPoint{float(384 - 5 - 4), 4}));
    EXPECT_EQ(sink_.packets()[1].colour(), (RecordedColour{255, 131, 15})) << "intensity 255";

    sink_.clear();
    // An empty line counts as drawn, but not even its box is sent. The false result is kept for a
    // font without FONTA.
    EXPECT_TRUE(drawFpsCounter(font_, ""));
    EXPECT_TRUE(sink_.packets().empty());
}

TEST_F(HudTextDrawing, TheBannerBlacksOutTheGuestFrameAndCentresItsTextOnItInAWideWindow) {
    // An 800 x 300 window is wider in shape than the 384 x 240 frame. A banner laid out by the
    // window would therefore give another box and another centre than the ones expected here.
    Hal_RenderSettings.adaptiveAspect = true;
    Hal_FrameLayer().windowWidth = 800;
    Hal_FrameLayer().windowHeight = 300;
    ASSERT_TRUE(drawMissionCompleteBanner(nativeFont()));
    const std::vector<test::RecordedPacket>& packets = sink_.packets();
    ASSERT_GE(packets.size(), 4u);
    EXPECT_EQ(packets[0].code(), 0x60);
    EXPECT_EQ(packets[0].vertex(0), (RecordedPoint{0, 0}));
    EXPECT_EQ(packets[0].size(), (RecordedPoint{384, 240})) << "the guest frame, not the window";
    const int width = game::textWidth("MISSION COMPLETE");
    const std::vector<test::RecordedPacket> glyphs = sink_.ofKind(RecordedKind::TexturedQuad);
    // MISSION has 7 letters and COMPLETE 8; the space between them moves the text on but sends no
    // quad.
    ASSERT_EQ(glyphs.size(), 15u);
    EXPECT_EQ(glyphs.front().vertex(0), (RecordedPoint{float((384 - width) / 2), 115}));
    EXPECT_EQ(glyphs.front().colour(), (RecordedColour{255, 255, 255}));
    EXPECT_EQ(GR_State().nativeDepth, 1);
}

TEST_F(HudTextDrawing, AGlyphRunDrawsTheRecordsWithSizeFromTheCentreInTheirColours) {
    const HudFont font = nativeFont();
    // A record gives its offset from the centre, its cell's u and v, its width and height, and its
    // colour. The middle one has no width and stands between two good ones, so that skipping it
    // must not end the run.
    const std::vector<HudGlyphRecord> records = {
        {-10, 5, 8, 0, 5, 8, {10, 20, 30}}, {0, 0, 0, 0, 0, 8, {}}, {4, -2, 16, 0, 5, 8, {40, 50, 60}}};
    drawTextRun(font, records, 3, -1);
    const std::vector<test::RecordedPacket> glyphs = sink_.ofKind(RecordedKind::TexturedQuad);
    ASSERT_EQ(glyphs.size(), 2u) << "the record without a width is skipped";
    // The frame's centre is (192, 120); the record's offset and then the run's own offset are
    // added: 192 - 10 + 3 = 185 and 120 + 5 - 1 = 124.
    EXPECT_EQ(glyphs[0].vertex(0), (RecordedPoint{192 - 10 + 3, 120 + 5 - 1}));
    EXPECT_EQ(glyphs[0].colour(), (RecordedColour{10, 20, 30}));
    EXPECT_EQ(glyphs[1].vertex(0), (RecordedPoint{192 + 4 + 3, 120 - 2 - 1}));
    EXPECT_EQ(sink_.packets().front().words[0], 0xB1000000u | texture_);
    EXPECT_EQ(sink_.packets().back().words[0], 0xB1000000u);
}

// The pictures of a text line and of the banner, drawn texel by texel, against the reference's.
TEST_F(HudTextDrawing, ALineAndTheBannerLookAsTheReferenceDrawsThem) {
    // Ends the frame that SetUp or the previous picture left open and starts a new one, so that
    // nothing drawn earlier is in the image. The sink is cleared at the same point, because the
    // reference is drawn from the recorded packets and must hold this picture's alone.
    const auto expectMatches = [&](const std::string& name, auto draw) {
        Hal_FlushPrimitives();
        Hal_EndFrame();
        ASSERT_TRUE(Hal_BeginFrame());
        sink_.clear();
        // A grey ground makes the banner's black box visible; on a black frame its absence would
        // still match. The fill is recorded too, so the reference starts from the same ground.
        fillHudRect(0, 0, 384, 240, {90, 90, 90});
        Hal_FlushPrimitives();
        draw();
        // The image is read back straight afterwards, so whatever is still queued has to be drawn
        // first.
        Hal_FlushPrimitives();
        const test::ImageComparison comparison =
            test::compareWithReferenceOf(test::nativeImage(), sink_.packets(), name);
        EXPECT_TRUE(comparison.matched()) << name << ": " << comparison.summary;
    };
    expectMatches("hud_text_line", [&] { drawText(font_, "1 11 111", 30, 40, 200); });
    expectMatches("hud_banner", [&] { drawMissionCompleteBanner(font_); });
}

} // namespace
} // namespace cx::platform
