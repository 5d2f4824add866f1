#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"
#include "platform/hal/render/draw/gr_state_cache.h"
#include "platform/hal/render/gr_render_targets.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "support/render/image_compare.h"
#include "support/render/recording_primitive_sink.h"
#include "ui/screen/screen_overlays.h"
#include "ui/screen/screen_packets.h"

#include <array>
#include <cstdlib>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <vector>

namespace cx::platform {
namespace {

using game::drawScreenTile;
using game::kScreenHeight;
using game::kScreenWidth;

using test::RecordedKind;

class ScreenOverlaysGl : public test::HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_TRUE(initialise(96, 60));
        GR_ResetDrawEnv(384, 240);
        GR_DisplayEnv() = {};
        GR_ResetDisplayEnv(384, 240);
    }

    void TearDown() override {
        GR_DrawEnv() = {};
        GR_DisplayEnv() = {};
        HalGlTest::TearDown();
    }

    // The centre of the picture.
    static std::array<std::uint8_t, 4> centrePixel() {
        std::array<std::uint8_t, 4> pixel{};
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GR_RenderTargets().nativeFramebuffer);
        glReadPixels(GR_RenderTargets().width / 2, GR_RenderTargets().height / 2, 1, 1, GL_RGBA,
                     GL_UNSIGNED_BYTE, pixel.data());
        GR_BindDrawTarget();
        return pixel;
    }

    test::RecordingPrimitiveSink sink_;
};

TEST_F(ScreenOverlaysGl, FadeOfLevelZeroDrawsAndFlushesNothing) {
    ASSERT_TRUE(Hal_BeginFrame());
    drawScreenTile({200, 200, 200}, 0, 0, kScreenWidth, kScreenHeight);
    const int queued = GR_Batch().vertexCount;
    const GR_StateCache before = GR_State();
    sink_.clear();

    drawFadeToBlack(0);

    EXPECT_TRUE(sink_.packets().empty());
    EXPECT_EQ(GR_Batch().vertexCount, queued);
    EXPECT_EQ(GR_State().blendMode, before.blendMode);
    EXPECT_EQ(GR_State().nativeDepth, before.nativeDepth);
    Hal_FlushPrimitives();
    Hal_EndFrame();
}

TEST_F(ScreenOverlaysGl, FadeSubtractsItsLevelFromTheWholeFrame) {
    struct Case {
        std::uint8_t level;
        int remaining; // of a frame lit at 248 (the 5-bit white)
    };
    for (const Case& c : std::vector<Case>{{255, 0}, {128, 120}, {40, 208}}) {
        ASSERT_TRUE(Hal_BeginFrame());
        drawScreenTile({255, 255, 255}, 0, 0, kScreenWidth, kScreenHeight);
        Hal_FlushPrimitives();
        ASSERT_GT(centrePixel()[0], 240);
        sink_.clear();

        drawFadeToBlack(c.level);

        const std::vector<test::RecordedPacket>& packets = sink_.packets();
        ASSERT_EQ(packets.size(), 2u);
        EXPECT_EQ(packets[0].kind(), RecordedKind::DrawMode);
        EXPECT_EQ(packets[0].words[0], 0xE1000440u);
        EXPECT_EQ(packets[1].code(), 0x62);
        EXPECT_EQ(packets[1].colour(), (test::RecordedColour{c.level, c.level, c.level}));
        EXPECT_EQ(packets[1].vertex(0), (test::RecordedPoint{0, 0}));
        EXPECT_EQ(packets[1].size(), (test::RecordedPoint{384, 240}));
        EXPECT_EQ(GR_Batch().vertexCount, 0) << "flushed";
        const std::array<std::uint8_t, 4> pixel = centrePixel();
        for (int channel = 0; channel < 3; ++channel) {
            EXPECT_NEAR(pixel[std::size_t(channel)], c.remaining, test::kFiveBitStep) << int(c.level);
        }
        EXPECT_EQ(GR_State().blendMode, 0);
        EXPECT_EQ(GR_State().nativeDepth, 1);
        Hal_EndFrame();
    }
}

} // namespace
} // namespace cx::platform
