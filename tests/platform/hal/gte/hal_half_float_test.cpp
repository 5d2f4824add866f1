#include "platform/hal/gte/hal_half_float.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A half's value from its fields, independently of the converter.
double halfValue(std::uint16_t half) {
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    const double magnitude =
        exponent == 0 ? std::ldexp(mantissa, -24) : std::ldexp(1024 + mantissa, exponent - 25);
    return (half & 0x8000) != 0 ? -magnitude : magnitude;
}

TEST(HalFloatToHalf, TruncatesTowardZeroAndSaturatesToInfinity) {
    struct Case {
        float value;
        std::uint16_t half;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7BFF}, // halfway to the next step: the dropped bits are discarded, not rounded
        {65535.99f, 0x7BFF},
        {65536.0f, 0x7C00},
        {70000.0f, 0x7C00},
        {1e10f, 0x7C00},
        {-1e10f, 0xFC00},
        {kInfinity, 0x7C00},
        {-kInfinity, 0xFC00},
        {std::bit_cast<float>(0x7FC00000u), 0x7E00}, // a quiet NaN keeps its upper mantissa bits
        {std::bit_cast<float>(0xFFA00000u), 0xFD00},
        {1.9990234f, 0x3FFF}, // 2 - 2^-10 exactly
        {1.9995f, 0x3FFF},    // between 2 - 2^-10 and 2: truncated
        {-1.9995f, 0xBFFF},
        {160.75f, 0x5906},
        {-319.9f, 0xDCFF},
        {0x1.0p-14f, 0x0400}, // the smallest normal half
        {0x1.0p-15f, 0x0200}, // a denormal
        {0x1.0p-24f, 0x0001}, // the smallest denormal
        {0x1.8p-24f, 0x0001}, // truncated
        {0x1.0p-25f, 0x0000}, // below the smallest denormal
        {-0x1.0p-25f, 0x8000},
        {1e-10f, 0x0000},
        // Below the normal range the scaling rounds to the float denormal first: a value a hair under 2^-24
        // becomes 2^-24.
        {0x1.fffffep-25f, 0x0001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hal_FloatToHalf(c.value), c.half) << c.value;
    }
}

TEST(HalFloatToHalf, EveryHalfConvertsToItsExactValueAndBack) {
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        const auto half = static_cast<std::uint16_t>(bits);
        const float value = Hal_HalfToFloat(half);
        const bool special = (half & 0x7C00) == 0x7C00;
        if (special) {
            EXPECT_EQ(std::isnan(value), (half & 0x3FF) != 0) << std::hex << bits;
            EXPECT_EQ(std::isinf(value), (half & 0x3FF) == 0) << std::hex << bits;
        } else {
            ASSERT_EQ(static_cast<double>(value), halfValue(half)) << std::hex << bits;
        }
        EXPECT_EQ(std::signbit(value), (half & 0x8000) != 0) << std::hex << bits;
        ASSERT_EQ(Hal_FloatToHalf(value), half) << std::hex << bits;
    }
}

TEST(HalFloatToHalf, EveryFloatJustBelowTheNextNormalHalfTruncatesToTheHalfBelow) {
    // From the smallest normal half to the largest finite one, of both signs.
    for (std::uint16_t half = 0x0400; half < 0x7BFF; ++half) {
        const float below = std::nextafter(Hal_HalfToFloat(static_cast<std::uint16_t>(half + 1)), 0.0f);
        ASSERT_EQ(Hal_FloatToHalf(below), half) << std::hex << half;
        ASSERT_EQ(Hal_FloatToHalf(-below), half | 0x8000) << std::hex << half;
    }
}

} // namespace
