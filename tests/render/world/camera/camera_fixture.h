#pragma once

// The camera code reads and writes process-wide state: the host GTE's registers, the precise-geometry tables,
// the near distance and the depth-cue parameters. Every test starts and ends with all of it as a new frame
// finds it.

#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "render/world/camera/depth_cue.h"
#include "render/world/camera/view_depth.h"

#include <gtest/gtest.h>

namespace cx::platform::test {

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }

    static void resetAll() {
        Hal_GetGTERegisters() = {};
        PGXP_ResetFrame();
        PGXP_GetFifo() = {};
        depthCueParameters = {};
        worldNearDistance = 34.0;
    }
};

} // namespace cx::platform::test
