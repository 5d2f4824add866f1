#pragma once

// The culling reads process-wide state: the near distance, the frame's eye point and the precise-geometry
// tables a registered camera lives in. Every test starts and ends with all of it as a new frame finds it.

#include "math/gte_matrix.h"
#include "platform/hal/gte/pgxp.h"
#include "render/world/camera/view_depth.h"
#include "render/world/culling/facing_normal.h"

#include <gtest/gtest.h>

namespace cx::platform::test {

class CullingTest : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }

    static void resetAll() {
        PGXP_ResetFrame();
        worldNearDistance = 34.0;
        gFrameEyePoint = {};
    }

    // The camera at the world origin looking along +z: view space is world space.
    static constexpr math::GteMatrix kIdentityCamera{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {0, 0, 0}};
};

} // namespace cx::platform::test
