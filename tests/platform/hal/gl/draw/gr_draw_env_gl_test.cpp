/*
 * Checks that resetting the drawing and display environments replaces stale values, and that a
 * frame start honours the background settings. The first two tests call the resets directly on the
 * global state and put it back to defaults at the end, so nothing leaks into later tests. The last
 * one goes through real frames and reads a pixel back from the native target.
 */
#include "platform/hal/render/draw/gr_draw_env.h"

#include "platform/hal/gl/draw/batch_drawing.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/render/vram/gr_vram.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

namespace {

using GrDrawEnvGl = cx::test::BatchGlTest;

// Stale values are planted first and the whole struct is compared, so a field the reset forgets
// shows up too. The heights 288 and 289 sit on either side of the on-screen limit.
TEST(GrDrawEnv, AResetDrawsTheWholeDisplayOnScreenOnAFreshBlackBackgroundEachFrame) {
    struct Case {
        int width;
        int height;
        bool onScreen;
    };
    for (const Case& c : {Case{384, 240, true}, Case{320, 288, true}, Case{640, 289, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        GR_DrawEnv().offsetX = 99;
        GR_DrawEnv().dither = 1;
        GR_DrawEnv().overrideTexture = 5;
        GR_DrawEnv().backgroundColour = {1, 2, 3};
        GR_ResetDrawEnv(c.width, c.height);
        GR_DrawEnvState expected;
        expected.drawArea = {0, 0, static_cast<std::int16_t>(c.width), static_cast<std::int16_t>(c.height)};
        expected.texturePage = 10;
        expected.drawsToDisplay = c.onScreen ? 1 : 0;
        expected.clearBackground = 1;
        EXPECT_TRUE(GR_DrawEnv() == expected);
    }
    GR_DrawEnv() = {};
}

// The reset moves the kept area into the current environment, while the previous one becomes the
// full display either way. With {0, 256, 320, 240} before, current stays there and previous
// becomes {0, 0, 384, 240}.
TEST(GrDrawEnv, ADisplayResetKeepsAProgressiveDisplayBelowRowZero) {
    struct Case {
        const char* name;
        GR_DisplayEnvState previous;
        bool kept;
    };
    const GR_DisplayEnvState lower{{0, 256, 320, 240}, {}, 0, 0};
    const GR_DisplayEnvState interlaced{{0, 256, 320, 240}, {}, 1, 0};
    // The column of 64 shows that only the row decides.
    const GR_DisplayEnvState atTop{{64, 0, 320, 240}, {}, 0, 1};
    for (const Case& c : {Case{"progressive below row 0", lower, true}, Case{"interlaced", interlaced, false},
                          Case{"at row 0", atTop, false}}) {
        SCOPED_TRACE(c.name);
        GR_DisplayEnv().previous = c.previous;
        GR_DisplayEnv().current = {};
        GR_ResetDisplayEnv(384, 240);
        const GR_DisplayEnvState full{{0, 0, 384, 240}, {}, 0, 0};
        EXPECT_EQ(GR_DisplayEnv().current, c.kept ? c.previous : full);
        EXPECT_EQ(GR_DisplayEnv().previous, full);
        EXPECT_EQ(GR_DrawEnv().display, GR_DisplayEnv().current.area);
    }
    GR_DisplayEnv() = {};
    GR_DrawEnv() = {};
}

// The first frame leaves the target blue, so blue surviving the second frame start proves that no
// clear took place.
TEST_F(GrDrawEnvGl, EveryFrameStartClearsToTheBackgroundTheDrawingEnvironmentAsksFor) {
    ASSERT_TRUE(initialise());
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear);
        ASSERT_TRUE(Hal_BeginFrame());
        glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        Hal_EndFrame();

        GR_ResetDrawEnv(320, 240);
        // Must follow the reset, which switches the clear on.
        GR_DrawEnv().clearBackground = clear ? 1 : 0;
        GR_DrawEnv().backgroundColour = {255, 51, 0};
        GR_VRAM().readbackPending = false;
        ASSERT_TRUE(Hal_BeginFrame());
        const cx::test::Rgba8 pixel = cx::test::pixelOf(GR_RenderTargets().nativeFramebuffer, 10, 10);
        EXPECT_EQ(pixel, clear ? (cx::test::Rgba8{255, 51, 0, 255}) : (cx::test::Rgba8{0, 0, 255, 255}));
        // Only a frame start that cleared marks the readback as pending.
        EXPECT_EQ(GR_VRAM().readbackPending, clear);
        Hal_EndFrame();
    }
}

} // namespace
