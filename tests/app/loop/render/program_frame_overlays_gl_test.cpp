// The program's 2D layers: the letterbox and scope bars over the whole window, and the text layers without a
// mission font, on a real GL context.

#include "app/loop/render/program_frame_overlays.h"
#include "platform/hal/frame/hal_frame.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "support/render/recording_primitive_sink.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::platform {
namespace {

using test::RecordedPoint;

class ProgramFrameOverlaysGl : public test::HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise(96, 72)); // 4:3: the window is the guest frame
        ASSERT_TRUE(Hal_BeginFrame());
    }
    void TearDown() override {
        Hal_FlushPrimitives();
        Hal_EndFrame();
        HalGlTest::TearDown();
    }

    std::unique_ptr<FrameOverlays> overlays_ = makeProgramFrameOverlays();
    test::RecordingPrimitiveSink sink_;
};

TEST_F(ProgramFrameOverlaysGl, BarsBlackenTheLetterboxAndTheScopesSidesInAHudPass) {
    struct Rect {
        float x, y, width, height;
    };
    struct Case {
        FrameBars bars;
        std::vector<Rect> tiles;
    };
    const std::vector<Case> cases = {
        {{0, 0, false}, {}},
        {{40, 30, false}, {{0, 0, 384, 40}, {0, 210, 384, 30}}},
        {{0, 0, true}, {{0, 0, 32, 240}, {352, 0, 32, 240}}},
    };
    for (const Case& c : cases) {
        sink_.clear();
        GR_EnableDepthTest(true);
        overlays_->drawBars(c.bars);
        const std::string what = std::to_string(c.bars.top) + "/" + std::to_string(c.bars.bottom);
        ASSERT_EQ(sink_.packets().size(), c.tiles.size()) << what;
        for (std::size_t k = 0; k < c.tiles.size(); ++k) {
            const test::RecordedPacket& tile = sink_.packets()[k];
            EXPECT_EQ(tile.code(), 0x60) << what;
            EXPECT_EQ(tile.colour(), (test::RecordedColour{0, 0, 0})) << what;
            EXPECT_EQ(tile.vertex(0), (RecordedPoint{c.tiles[k].x, c.tiles[k].y})) << what << " " << k;
            EXPECT_EQ(tile.size(), (RecordedPoint{c.tiles[k].width, c.tiles[k].height})) << what << " " << k;
        }
        EXPECT_EQ(GR_State().nativeDepth, 1) << what;
    }
}

TEST_F(ProgramFrameOverlaysGl, WithoutAMissionFontTheTextLayersDrawNothingAndWarnOnce) {
    overlays_->drawFrameRateText("FPS 60");
    overlays_->drawMissionCompleteBanner();
    overlays_->drawFrameRateText("FPS 59");
    EXPECT_TRUE(sink_.packets().empty());
    const std::string log = logText();
    const std::string warning = "HUD text skipped: the mission's HUD atlas has no FONTA.TIM";
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << "once a mission";
}

} // namespace
} // namespace cx::platform
