/*
 * Pins down the byte layout of the fixed-point pose, the default of the vector's fourth word, and
 * the arithmetic of transformPoint. Matrix terms count in units of 1/4096, so 4096 stands for 1.
 * The translation is added for x and z and subtracted for y.
 */
#include "math/gte_matrix.h"

#include <cstring>
#include <gtest/gtest.h>

namespace cx::math {
namespace {

TEST(GteMatrix, KeepsTheLibraryByteLayout) {
    GteMatrix pose{};
    pose.m[0][1] = 0x1234;
    pose.m[2][2] = -2;
    pose.t[0] = 0x11223344;
    pose.t[2] = -1;
    unsigned char bytes[sizeof(GteMatrix)];
    // Nine 16-bit terms fill bytes 0 to 17, padding takes 18 and 19, and the three 32-bit
    // translations start at 20, 24 and 28. So m[0][1] is at 2, m[2][2] at 16 and t[2] at 28.
    std::memcpy(bytes, &pose, sizeof bytes);
    // Terms little-endian row by row, two bytes of padding, then the translations.
    EXPECT_EQ(bytes[2], 0x34);
    EXPECT_EQ(bytes[3], 0x12);
    // -2 is 0xFFFE in 16 bits, low byte first.
    EXPECT_EQ(bytes[16], 0xFE);
    EXPECT_EQ(bytes[17], 0xFF);
    EXPECT_EQ(bytes[20], 0x44);
    EXPECT_EQ(bytes[23], 0x11);
    EXPECT_EQ(bytes[28], 0xFF);
    EXPECT_EQ(bytes[31], 0xFF);

    GteMatrix copy;
    std::memcpy(&copy, bytes, sizeof copy);
    EXPECT_EQ(copy, pose);
    copy.t[1] = 1;
    EXPECT_NE(copy, pose);
}

TEST(GteShortVector, BuiltFromThreeValuesKeepsItsFourthWordZero) {
    const GteShortVector vector{1, -2, 3};
    EXPECT_EQ(vector.pad, 0);
    EXPECT_EQ(vector, (GteShortVector{1, -2, 3, 0}));
}

TEST(TransformPoint, RotatesAtOneIn4096ThenTranslatesWithTheYTranslationSubtracted) {
    constexpr GteMatrix identity{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}};
    // A quarter turn about y: x' = z, z' = -x.
    constexpr GteMatrix quarterTurn{{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}};
    // Half scale with cross terms, to show each row sums all three products before the division.
    constexpr GteMatrix mixed{{{2048, 1024, -512}, {-4096, 2048, 1}, {3, 0, -2048}}};
    // The pose comes in by value, so the constant matrices above stay as they are.
    const auto moved = [](GteMatrix pose, std::int32_t tx, std::int32_t ty, std::int32_t tz) {
        pose.t[0] = tx;
        pose.t[1] = ty;
        pose.t[2] = tz;
        return pose;
    };
    const struct {
        GteMatrix pose;
        PrecisePoint in;
        PrecisePoint out;
    } cases[] = {
        {identity, {1.5, -2.25, 3.0}, {1.5, -2.25, 3.0}},
        {moved(identity, 10, 20, 30), {1.0, 2.0, 3.0}, {11.0, -18.0, 33.0}},
        {moved(identity, 10, -20, 30), {0.0, 0.0, 0.0}, {10.0, 20.0, 30.0}},
        {quarterTurn, {1.0, 2.0, 3.0}, {3.0, 2.0, -1.0}},
        {moved(quarterTurn, 100, 50, -7), {1.0, 2.0, 3.0}, {103.0, -48.0, -8.0}},
        {mixed, {4096.0, 8192.0, 4096.0}, {2048.0 + 2048.0 - 512.0, -4096.0 + 4096.0 + 1.0, 3.0 - 2048.0}},
        {moved(mixed, -1, 1, 0), {1.0, 1.0, 1.0}, {2560.0 / 4096 - 1, -2047.0 / 4096 - 1, -2045.0 / 4096}},
    };
    for (const auto& c : cases) {
        // Division by 4096, a power of two, gives exact binary fractions here, so plain equality
        // holds. For the last row, x is (2048 + 1024 - 512) / 4096 - 1.
        EXPECT_EQ(transformPoint(c.in.x, c.in.y, c.in.z, c.pose), c.out)
            << c.in.x << ' ' << c.in.y << ' ' << c.in.z;
    }
}

} // namespace
} // namespace cx::math
