/*
 * Checks the arithmetic beneath the input pass and the step input at the edges of its ranges:
 * stick dead zone, mouse scale, look clamp and pad word.
 */
#include "app/loop/input/input_operations.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace cx::platform {
namespace {

TEST(InputOperations, StickBytesGiveAxesBeyondTheDeadZone) {
    struct Case {
        int v;
        double expected;
    };
    // Beyond the dead zone of 24 the rest is divided by 104, keeping the sign: -76 gives -(76 -
    // 24) / 104 = -0.5.
    const Case cases[] = {{0, 0.0},    {24, 0.0},          {-24, 0.0},  {25, 1.0 / 104},
                          {-76, -0.5}, {127, 103.0 / 104}, {-128, -1.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(normalizeStickAxis(c.v, kStickDeadZone), c.expected) << c.v;
    }
}

TEST(InputOperations, TheMouseScaleFollowsTheSensitivityWithinItsRange) {
    struct Case {
        std::int32_t percent;
        double scale;
    };
    const Case cases[] = {{50, 0.5}, {5, 0.05}, {4, 0.05}, {-10, 0.05}, {400, 4.0}, {1000, 4.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(mouseSensitivityScale(c.percent), c.scale) << c.percent;
    }
    // At 200 percent the scale is 2, so the base of 3 units a pixel across and 2.75 down becomes 6
    // and 5.5.
    const InputMapperConfig config = gameplayMapperConfig(200);
    EXPECT_DOUBLE_EQ(config.mouseSensitivityX, 6.0);
    EXPECT_DOUBLE_EQ(config.mouseSensitivityY, 5.5);
    EXPECT_DOUBLE_EQ(config.moveDeadzone, 0.1875);
    EXPECT_DOUBLE_EQ(config.lookDeadzone, 0.25);
}

TEST(InputOperations, TheStepLookIsClampedAndANonFiniteComponentDropped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(clampLookDelta2({5000, -5000}), (LookDelta{4096, -4096}));
    EXPECT_EQ(clampLookDelta2({nan, 12}), (LookDelta{0, 12}));
    EXPECT_EQ(clampLookDelta2({-std::numeric_limits<double>::infinity(), 1}), (LookDelta{0, 1}));
}

TEST(InputOperations, ThePadWordIsTheImagesTwoButtonBytes) {
    PADRAW pad;
    // The low byte fills bits 0 to 7 and the high byte bits 8 to 15.
    pad.buttonsLow = 0xFE;
    pad.buttonsHigh = 0xBF;
    EXPECT_EQ(padButtonWord(pad), 0xBFFE);
}

} // namespace
} // namespace cx::platform
