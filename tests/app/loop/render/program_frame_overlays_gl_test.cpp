// The program's 2D layers: the text layers without a mission font, on a real GL context.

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

// Each test body runs inside one open frame. TearDown undoes SetUp in reverse: primitives are
// flushed while the frame is still open, then the frame ends, and the base fixture goes last.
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

TEST_F(ProgramFrameOverlaysGl, WithoutAMissionFontTheTextLayersDrawNothingAndWarnOnce) {
    // The banner sits between two different frame-rate texts, so the single warning has to hold
    // across both kinds of text and across a repeat with changed content.
    overlays_->drawFrameRateText("FPS 60");
    overlays_->drawMissionCompleteBanner();
    overlays_->drawFrameRateText("FPS 59");
    EXPECT_TRUE(sink_.packets().empty());
    const std::string log = logText();
    const std::string warning = "HUD text skipped: the mission's HUD atlas has no FONTA.TIM";
    ASSERT_NE(log.find(warning), std::string::npos) << log;
    // The first and last occurrence share a position only when there is exactly one. The assertion
    // above is needed because two failed searches would compare equal too.
    EXPECT_EQ(log.find(warning), log.rfind(warning)) << "once a mission";
}

} // namespace
} // namespace cx::platform
