/*
 * Checks the mapping of an analogue axis to a pad byte, with 128 as centre and 1 to 255 as range,
 * including infinities and NaN.
 */
#include "game/bridge/analog_pad_axis.h"

#include <gtest/gtest.h>
#include <limits>

namespace cx::game {
namespace {

TEST(AnalogPadAxis, ClampsAndRoundsToThePadByte) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const struct {
        double axis;
        int expected;
    } cases[] = {
        {0.0, 128},
        {1.0, 255},
        {-1.0, 1},
        {2.0, 255},
        {-2.0, 1},
        {0.5, 192},
        {-0.5, 65},
        {kInfinity, 255},
        {-kInfinity, 1},
        {1e300, 255},
        {std::numeric_limits<double>::quiet_NaN(), 128},
        {-std::numeric_limits<double>::quiet_NaN(), 128},
    };
    // Halves round up on both sides: 128 + 63.5 = 191.5 gives 192, and 128 - 63.5 = 64.5 gives 65.
    for (const auto& c : cases) {
        EXPECT_EQ(analogAxisToPadByte(c.axis), c.expected) << c.axis;
    }
}

TEST(AnalogPadAxis, AFiniteAxisNeverGivesZero) {
    // The step is a power of two, so the sum stays exact.
    for (double axis = -1.5; axis <= 1.5; axis += 1.0 / 1024.0) {
        ASSERT_GE(analogAxisToPadByte(axis), 1) << axis;
    }
    EXPECT_GE(analogAxisToPadByte(-std::numeric_limits<double>::max()), 1);
}

} // namespace
} // namespace cx::game
