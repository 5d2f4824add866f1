#include "math/heading.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace cx::math {
namespace {

TEST(Heading, EveryHeadingReadsBackFromThePoseItBuilds) {
    // The terms are rounded to 16 bits, yet the turn they hold is within a tenth of a unit of the heading.
    for (std::int32_t heading = 0; heading < 4096; ++heading) {
        GteMatrix pose;
        setYawRotation(pose, heading);
        ASSERT_EQ(headingFromRotation(pose.m[0][2], pose.m[2][2]), heading);
    }
}

TEST(Heading, FromRotationFacesZAtZeroAndXAtAQuarterAndWrapsIntoOneTurn) {
    const struct {
        std::int16_t m02;
        std::int16_t m22;
        std::int32_t heading;
    } cases[] = {
        {0, 4096, 0},
        {4096, 0, 1024},
        {0, -4096, 2048},
        {-4096, 0, 3072}, // a negative turn wraps into 0..4095
        {-3, 4096, 0},    // less than half a unit below zero rounds to 0, not to 4096
        {-4, 4096, 4095},
        {2896, 2896, 512},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(headingFromRotation(c.m02, c.m22), c.heading) << c.m02 << ' ' << c.m22;
    }
}

TEST(Heading, YawRotationWritesAPureTurnAboutYAndKeepsTheTranslation) {
    GteMatrix pose{{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, {100, -200, 300}};
    setYawRotation(pose, 1024);
    EXPECT_EQ(pose, (GteMatrix{{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}, {100, -200, 300}}));

    setYawRotation(pose, 512);
    EXPECT_EQ(pose, (GteMatrix{{{2896, 0, 2896}, {0, 4096, 0}, {-2896, 0, 2896}}, {100, -200, 300}}));

    // A heading beyond one turn is the same turn.
    GteMatrix wrapped;
    setYawRotation(wrapped, 512 + 4096);
    EXPECT_EQ(wrapped.m[0][0], 2896);
    EXPECT_EQ(wrapped.m[0][2], 2896);
}

} // namespace
} // namespace cx::math
