#pragma once

#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/render/draw/gr_batch.h"
#include "platform/hal/render/draw/gr_draw_env.h"

#include <gtest/gtest.h>

namespace cx::test {

// Submission without a GL context: the frame counts as begun, so the entry points begin none, and a batch
// without vertex buffers is emptied by its flush instead of drawn. A 320 x 240 display is drawn on screen.
class SubmissionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Hal_FrameLayer().frameBegun = true;
        GR_ResetDrawEnv(320, 240);
        GR_DisplayEnv() = {};
        GR_ResetDisplayEnv(320, 240);
        GR_ResetBatch();
        GR_Batch().singlePrimitive = 0;
    }

    void TearDown() override {
        Hal_FrameLayer().frameBegun = false;
        GR_ResetBatch();
        GR_Batch().singlePrimitive = 0;
        GR_DrawEnv() = {};
        GR_DisplayEnv() = {};
    }
};

} // namespace cx::test
