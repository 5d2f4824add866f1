// The page drawn on a real GL context: what it submits, read on the recording sink, and what reaches the
// picture, read back from the native target and written as a PNG beside the test program for a human look.
#include "app/briefing/briefing_frame.h"
#include "app/briefing/briefing_page.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_render_targets.h"
#include "support/render/image_compare.h"
#include "support/render/recording_primitive_sink.h"
#include "support/writers/briefing_sheet_writer.h"

#include <algorithm>
#include <cmath>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <iterator>
#include <stb_image_write.h>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using test::RecordedColour;
using test::RecordedKind;
using test::RecordedPacket;
using test::RecordedPoint;

constexpr int kFrameWidth = 384;
constexpr int kFrameHeight = 240;
constexpr RecordedColour kLit{87, 175, 230};
constexpr RecordedColour kGrid{17, 11, 48};
constexpr RecordedColour kPanel{12, 20, 68};
constexpr RecordedColour kOuter{64, 75, 148};
constexpr RecordedColour kInner{42, 52, 121};

// Ten glyphs on one line: the reveal takes ten steps, complete at step 9.
game::MissionBriefing tenGlyphBriefing() {
    return {"", "AAAAAAAAAA", "", "", ""};
}

game::MissionBriefing fullBriefing() {
    return {"Subway", "Night Shift", "03/11 23:40",
            "Reach the maintenance tunnel before the last train.\nThe guard rotation changes at midnight; "
            "avoid the lit platforms and keep to the service walkway.",
            "Intelligence places two armed patrols near the ticket hall. Disable the cameras first, then "
            "find the switch room: the signal override there opens the tunnel gate."};
}

PromptBindingNames promptNames() {
    PromptBindingNames names;
    names.names = {"F", "ESC", "ENTER", "F", "MOUSE1"};
    return names;
}

class BriefingPageGl : public test::HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise(kFrameWidth, kFrameHeight));
        GR_ResetDrawEnv(kFrameWidth, kFrameHeight);
        GR_ResetDisplayEnv(kFrameWidth, kFrameHeight);
        const std::vector<test::ArchiveMember> members = test::briefingSheetMembers();
        textures_ = loadBriefingSheets(game::parseHogArchive(test::writeHogArchive(members)));
    }

    void TearDown() override {
        GR_DrawEnv() = {};
        GR_DisplayEnv() = {};
        HalGlTest::TearDown();
    }

    // One frame of the page, its packets on the sink; returns what the page returned.
    bool drawFrame(const game::MissionBriefing& briefing, double clock,
                   const PromptBindingNames& names = promptNames()) {
        sink_.clear();
        EXPECT_TRUE(Hal_BeginFrame());
        const bool complete = drawBriefingPage(textures_, briefing, clock, names);
        Hal_EndFrame();
        return complete;
    }

    std::vector<RecordedPacket> lines(RecordedColour colour) const {
        std::vector<RecordedPacket> found;
        for (const RecordedPacket& packet : sink_.ofKind(RecordedKind::FlatLine)) {
            if (packet.colour() == colour) {
                found.push_back(packet);
            }
        }
        return found;
    }

    // The textured quads: the glyphs of the texts and of the prompt.
    std::vector<RecordedPacket> glyphs() const { return sink_.ofKind(RecordedKind::TexturedQuad); }

    BriefingTextures textures_;
    test::RecordingPrimitiveSink sink_;
};

bool sameLine(const RecordedPacket& line, RecordedPoint from, RecordedPoint to) {
    return line.vertex(0) == from && line.vertex(1) == to;
}

TEST_F(BriefingPageGl, BeforeTheSessionIsReadyOnlyTheFirstGridLineAndOutlineEdgeAreLit) {
    drawFrame(fullBriefing(), 0.0);

    EXPECT_EQ(sink_.count(RecordedKind::FlatQuad), 0);
    EXPECT_EQ(sink_.count(RecordedKind::Tile, kPanel), 0);
    EXPECT_TRUE(lines(kGrid).empty());
    const std::vector<RecordedPacket> lit = lines(kLit);
    ASSERT_EQ(lit.size(), 2u);
    EXPECT_TRUE(sameLine(lit[0], {36, 27}, {36, 190}));
    EXPECT_TRUE(sameLine(lit[1], {31, 7}, {353, 7}));
    // Only the progress box's own four edges are in the outline colour.
    EXPECT_EQ(lines(kOuter).size(), 4u);
    EXPECT_TRUE(lines(kInner).empty());
}

TEST_F(BriefingPageGl, AtStepTwelveTheWholeFrameIsBuilt) {
    drawFrame(fullBriefing(), 12.0);

    // The panel: three quads and a tile in the panel colour, three quads and a tile in black over them.
    EXPECT_EQ(sink_.count(RecordedKind::FlatQuad, kPanel), 3);
    EXPECT_EQ(sink_.count(RecordedKind::FlatQuad, {0, 0, 0}), 3);
    EXPECT_EQ(sink_.count(RecordedKind::Tile, kPanel), 1);
    EXPECT_EQ(lines(kGrid).size(), static_cast<std::size_t>(kBriefingGridLines));
    EXPECT_TRUE(lines(kLit).empty());
    EXPECT_EQ(lines(kOuter).size(), 12u + 4u);
    EXPECT_EQ(lines(kInner).size(), 12u);
    // The last grid line is the lowest horizontal one, the last inner edge closes the outline.
    EXPECT_TRUE(sameLine(lines(kGrid).back(), {25, 182}, {359, 182}));
    EXPECT_TRUE(sameLine(lines(kInner).back(), {29, 32}, {40, 21}));
}

TEST_F(BriefingPageGl, ProgressBarGrowsWithThePageClock) {
    struct Case {
        double clock;
        float width; // 0: no bar
    };
    // Ten steps: progress (clock + 1) / 10 of 94 pixels, rounded.
    const std::vector<Case> cases = {{0.0, 9}, {2.5, 33}, {4.0, 47}, {9.0, 94}, {30.0, 94}};
    // A clock that is not a number shows the first step.
    drawFrame(tenGlyphBriefing(), std::nan(""));
    EXPECT_EQ(glyphs().size(), 1u);
    for (const Case& c : cases) {
        drawFrame(tenGlyphBriefing(), c.clock);
        std::vector<RecordedPacket> bars;
        for (const RecordedPacket& tile : sink_.ofKind(RecordedKind::Tile)) {
            if (tile.colour() == kLit) {
                bars.push_back(tile);
            }
        }
        ASSERT_EQ(bars.size(), 1u) << c.clock;
        EXPECT_EQ(bars[0].vertex(0), (RecordedPoint{145, 205}));
        EXPECT_EQ(bars[0].size(), (RecordedPoint{c.width, 3})) << c.clock;
        EXPECT_FLOAT_EQ(c.width, static_cast<float>(std::lround((std::min(c.clock, 9.0) + 1) / 10 * 94)));
    }
}

TEST_F(BriefingPageGl, TextTypesOutThenThePromptPulsesRightAlignedFromTheStepItCompleted) {
    // Before completion: one glyph per step, no prompt, the newest glyph white.
    EXPECT_FALSE(drawFrame(tenGlyphBriefing(), 8.0));
    std::vector<RecordedPacket> shown = glyphs();
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown.back().colour(), (RecordedColour{255, 255, 255}));
    EXPECT_EQ(shown.front().colour(), (RecordedColour{126, 144, 207})) << "the first glyph, 8 steps old";
    // Each glyph samples its cell of FONTA ('A': 6 x 8 at (56, 16)) with FONTA's 8-bit page at VRAM (896, 0)
    // and the CLUT at (256, 470), the page set by a draw-mode packet before the glyphs.
    const RecordedPacket& first = shown.front();
    EXPECT_EQ(first.vertex(0), (RecordedPoint{37, 30}));
    EXPECT_EQ(first.vertex(3), (RecordedPoint{43, 38}));
    constexpr std::uint32_t kPage = 896 / 64 | 1 << 7;
    constexpr std::uint32_t kClut = 470 << 6 | 256 / 16;
    EXPECT_EQ(first.words[2], 56u | 16u << 8 | kClut << 16);
    EXPECT_EQ(first.words[4], 62u | 16u << 8 | kPage << 16);
    EXPECT_EQ(first.words[8], 62u | 24u << 8);
    const std::vector<RecordedPacket>& all = sink_.packets();
    const auto firstGlyph = std::find_if(all.begin(), all.end(), [](const RecordedPacket& p) {
        return p.kind() == RecordedKind::TexturedQuad;
    });
    ASSERT_NE(firstGlyph, all.begin());
    EXPECT_EQ(std::prev(firstGlyph)->words[0], 0xE1000400u | kPage);

    // Complete at step 9: the prompt "Press F to continue" follows in grey 0, its last glyph ending at 362.
    EXPECT_TRUE(drawFrame(tenGlyphBriefing(), 9.0));
    shown = glyphs();
    const std::size_t promptGlyphs = std::string("PressFtocontinue").size();
    ASSERT_EQ(shown.size(), 10u + promptGlyphs);
    const RecordedPacket& last = shown.back();
    EXPECT_EQ(last.vertex(1).x, 362.0f);
    EXPECT_EQ(last.vertex(0).y, 218.0f);
    EXPECT_EQ(last.colour(), (RecordedColour{0, 0, 0}));

    // The pulse counts from the completing step; a frame that is not complete starts it again.
    struct Frame {
        double clock;
        bool complete;
        std::uint8_t grey;
    };
    const std::vector<Frame> frames = {
        {16.0, true, 175}, {17.5, true, 200}, {3.0, false, 0}, {20.0, true, 0}, {27.0, true, 175}};
    for (const Frame& frame : frames) {
        EXPECT_EQ(drawFrame(tenGlyphBriefing(), frame.clock), frame.complete) << frame.clock;
        if (frame.complete) {
            EXPECT_EQ(glyphs().back().colour(), (RecordedColour{frame.grey, frame.grey, frame.grey}))
                << frame.clock;
        }
    }

    // Names that change (a controller arrives) change the prompt: "Press ENTER to continue".
    PromptBindingNames controller = promptNames();
    controller.names[0] = "ENTER";
    ASSERT_TRUE(drawFrame(tenGlyphBriefing(), 28.0, controller));
    EXPECT_EQ(glyphs().size(), 10u + std::string("PressENTERtocontinue").size());
    EXPECT_EQ(glyphs().back().vertex(1).x, 362.0f);
}

TEST_F(BriefingPageGl, EmptyHeaderDrawsTheTitleAloneAndEmptyTextsTakeNoLines) {
    // "HQ: " adds H, Q and the colon before the title; each later text starts on the line after the one
    // before, and the last glyph of the texts is the "D" of the last one.
    struct Case {
        game::MissionBriefing briefing;
        std::size_t glyphs;
        float lastTextTop;
    };
    const std::vector<Case> cases = {
        {{"HQ", "AB", "", "C", "D"}, 7, 46},
        {{"", "AB", "", "C", "D"}, 4, 46},
        {{"", "AB", "", "", "D"}, 3, 38},
        {{"", "AB\nAB", "", "", "D"}, 5, 46},
    };
    for (const Case& c : cases) {
        drawFrame(c.briefing, 40.0);
        const std::vector<RecordedPacket> shown = glyphs();
        const std::size_t promptGlyphs = std::string("PressFtocontinue").size();
        ASSERT_EQ(shown.size(), c.glyphs + promptGlyphs) << c.briefing.title;
        EXPECT_EQ(shown[c.glyphs - 1].vertex(0).y, c.lastTextTop) << c.briefing.title;
    }
}

TEST_F(BriefingPageGl, LeavesTheThreeDimensionalStateOfTheDepthPrepassMode) {
    struct Case {
        int prepass;
        int function;
        int writes;
    };
    const std::vector<Case> cases = {{0, kGR_DepthGreater, 1}, {2, kGR_DepthGreaterEqual, 0}};
    for (const Case& c : cases) {
        GR_State().depthPrepass = c.prepass;
        drawFrame(fullBriefing(), 5.0);
        EXPECT_EQ(GR_State().blendMode, 0);
        EXPECT_EQ(GR_State().nativeDepth, 1);
        EXPECT_EQ(GR_State().depthTest, 1);
        EXPECT_EQ(GR_State().depthFunction, c.function) << c.prepass;
        EXPECT_EQ(GR_State().depthWrite, c.writes) << c.prepass;
        GLint function = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &function);
        EXPECT_EQ(function, c.function);
    }
    GR_State().depthPrepass = 0;
}

TEST_F(BriefingPageGl, PictureShowsTheFrameAndTheProgressColour) {
    // Complete by step 80 with a full bar; 20 steps later the prompt is at its brightest.
    ASSERT_TRUE(drawFrame(fullBriefing(), 80.0));
    ASSERT_TRUE(Hal_BeginFrame());
    EXPECT_TRUE(drawBriefingPage(textures_, fullBriefing(), 100.0, promptNames()));
    const GR_RenderTargetState& targets = GR_RenderTargets();
    const int width = targets.width;
    const int height = targets.height;
    std::vector<test::Rgba8> rows(std::size_t(width) * std::size_t(height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.nativeFramebuffer);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    GR_BindDrawTarget();
    Hal_EndFrame();

    test::Rgba8Image image = test::Rgba8Image::fromBottomUp(width, height, rows);
    for (test::Rgba8& pixel : image.pixels) {
        pixel[3] = 255; // the target's alpha is no part of the picture
    }
    const std::filesystem::path picture = test::startFolder() / "briefing_page.png";
    ASSERT_NE(stbi_write_png(picture.c_str(), width, height, 4, image.pixels.data(), width * 4), 0);
    std::cout << "the complete page: " << picture << '\n';

    // A pixel of the frame at guest (x, y), compared within one 5-bit step. The frame is shown 4:3 in the
    // presentation rectangle (GL's rows run bottom-up).
    const GR_Rect shown = GR_GetPresentationRect(width, height);
    const auto expectColour = [&](int x, int y, RecordedColour colour) {
        const int column = shown.x + (2 * x + 1) * shown.width / (2 * kFrameWidth);
        const int row = height - (shown.y + shown.height) + (2 * y + 1) * shown.height / (2 * kFrameHeight);
        const test::Rgba8& pixel = image.at(column, row);
        EXPECT_NEAR(pixel[0], colour.r, test::kFiveBitStep) << x << ", " << y;
        EXPECT_NEAR(pixel[1], colour.g, test::kFiveBitStep) << x << ", " << y;
        EXPECT_NEAR(pixel[2], colour.b, test::kFiveBitStep) << x << ", " << y;
    };
    // The bar runs from x 145 over the whole 94 pixels.
    expectColour(150, 206, kLit);
    expectColour(230, 206, kLit);
    expectColour(22, 100, kPanel);
    expectColour(5, 5, {0, 0, 0});
    // The prompt's glyphs are inked where the sheet is: somewhere left of its end at x 362 on row 220.
    bool promptInked = false;
    for (int x = 300; x < 362; ++x) {
        const int column = shown.x + (2 * x + 1) * shown.width / (2 * kFrameWidth);
        const int row = height - (shown.y + shown.height) + 441 * shown.height / (2 * kFrameHeight);
        promptInked = promptInked || image.at(column, row)[0] > 100;
    }
    EXPECT_TRUE(promptInked);
}

} // namespace
} // namespace cx::platform
