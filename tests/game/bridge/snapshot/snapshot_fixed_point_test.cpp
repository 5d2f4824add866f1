/*
 * Checks the fixed-point arithmetic of composeMatrix and undampVelocity, where a rotation entry of
 * 4096 stands for one. Hand-worked tables cover the values around zero and around the limits,
 * where rounding down and clamping to 16 bits show. Two sweeps then recompute the answer by
 * another route: matrices in double precision, velocities by running the damping forwards.
 */
#include "game/bridge/snapshot/snapshot_fixed_point.h"
#include "support/bridge/snapshot_stage_rig.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>

namespace cx::game::snapshot_reader {
namespace {

using test::identityMatrix;

// The high part of a translation, its count of whole 32768 units, is multiplied by the parent row
// and clamped to 16 bits before being scaled by 8. For 262144 that is 8 x 4096 = 32768, clamped to
// 32767, giving 262136; 262143 has a high part of 7 and passes unchanged.
TEST(ComposeMatrix, IdentityParentKeepsTheLocalRotationAndTranslationsUpToTheSplitLimit) {
    LegacyGteMatrix local;
    local.rotation = {1000, -2000, 3000, -4096, 4096, 17, 32767, -32768, 0};
    const struct {
        std::int32_t in;
        std::int32_t out;
    } cases[] = {
        {0, 0},
        {1, 1},
        {-1, -1},
        {32767, 32767},
        {32768, 32768},
        {-32768, -32768},
        {-32769, -32769},
        {262143, 262143},
        {-262144, -262144},
        {262144, 262136},   // the high part saturates: 8 x 32767
        {-262152, -262152}, // -8 x 32768 is still inside 16 bits
        {-294912, -262144}, // -9 x 32768 is not
    };
    for (const auto& c : cases) {
        local.translation = {c.in, c.in, c.in};
        // The local translation is the same on every axis, so the differing parent offsets are
        // what reveal a swapped axis.
        const LegacyGteMatrix result = composeMatrix(identityMatrix({10, 20, 30}), local);
        EXPECT_EQ(result.rotation, local.rotation) << c.in;
        EXPECT_EQ(result.translation, (LegacyGuestPoint{c.out + 10, c.out + 20, c.out + 30})) << c.in;
    }
}

TEST(ComposeMatrix, SaturatesRotationEntriesToSixteenBitsAndRoundsDown) {
    LegacyGteMatrix big;
    big.rotation.fill(32767);
    LegacyGteMatrix negative;
    negative.rotation.fill(-32768);
    // The sum of three products, 3 x 32767 x 32767 = 3221028867, is already beyond signed 32 bits,
    // so it must be held wider until the clamp; wrapped, it would come out negative.
    EXPECT_EQ(composeMatrix(big, big).rotation[4], 32767);
    EXPECT_EQ(composeMatrix(big, negative).rotation[4], -32768);

    // One unit below zero rounds down to -1, not towards zero.
    LegacyGteMatrix parent;
    parent.rotation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    LegacyGteMatrix local;
    local.rotation = {-1, 0, 0, 0, 1, 0, 0, 0, 4096};
    local.translation = {-1, 1, 4096};
    const LegacyGteMatrix result = composeMatrix(parent, local);
    EXPECT_EQ(result.rotation[0], -1);
    EXPECT_EQ(result.rotation[4], 0);
    EXPECT_EQ(result.rotation[8], 1);
    EXPECT_EQ(result.translation, (LegacyGuestPoint{-1, 0, 1}));
}

// For inputs that never saturate the product equals the double-precision product rounded down, with the
// translation's 32768-unit high part carried exactly.
TEST(ComposeMatrix, AgreesWithADoublePrecisionProductWhereNothingSaturates) {
    std::mt19937 random(2117);
    std::uniform_int_distribution<int> entry(-1024, 1024);
    // 300000 allows a high part up to 9, so a row gives at most 3 x 1024 x 9 = 27648, still below
    // 32767. Wider ranges could saturate and break the unclamped model below.
    std::uniform_int_distribution<std::int32_t> translation(-300000, 300000);
    std::uniform_int_distribution<std::int32_t> parentTranslation(-1000000, 1000000);
    for (int round = 0; round < 2000; ++round) {
        LegacyGteMatrix p;
        LegacyGteMatrix l;
        for (int i = 0; i < 9; ++i) {
            p.rotation[i] = static_cast<std::int16_t>(entry(random));
            l.rotation[i] = static_cast<std::int16_t>(entry(random) * 4);
        }
        for (int i = 0; i < 3; ++i) {
            p.translation[i] = parentTranslation(random);
            l.translation[i] = translation(random);
        }
        const LegacyGteMatrix result = composeMatrix(p, l);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double sum = 0;
                for (int k = 0; k < 3; ++k) {
                    sum += double(p.rotation[3 * i + k]) * double(l.rotation[3 * k + j]);
                }
                ASSERT_EQ(result.rotation[3 * i + j], std::floor(sum / 4096.0)) << round;
            }
            double low = 0;
            double high = 0;
            for (int k = 0; k < 3; ++k) {
                // Truncation gives both parts the sign of the value: -40000 splits into -1 and
                // -7232.
                const double hi = std::trunc(l.translation[k] / 32768.0);
                high += p.rotation[3 * i + k] * hi;
                low += p.rotation[3 * i + k] * (l.translation[k] - 32768.0 * hi);
            }
            // 32768 / 4096 is 8, so the high part scales without a remainder and only the low part
            // needs rounding.
            ASSERT_EQ(result.translation[i], std::floor(low / 4096.0) + 8 * high + p.translation[i]) << round;
        }
    }
}

TEST(UndampVelocity, GivesTheSmallestVelocityThatDampsToTheValue) {
    const struct {
        std::int32_t damped;
        std::optional<std::int32_t> velocity;
    } cases[] = {
        {15, 16},
        {0, 0},
        {-1, -2}, // -2 and -1 both damp to -1
        {1, 1},
        {-15, -16},
        {std::numeric_limits<std::int32_t>::max(), std::nullopt}, // would need a velocity past 32 bits
        {std::numeric_limits<std::int32_t>::min(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(undampVelocity(c.damped), c.velocity) << c.damped;
    }
    // Neighbouring velocities damp to the same value or to values one apart; 14 and 15 both damp
    // to 14. The two checks together demand the smaller one: the result must damp to the same
    // value and may not exceed either v.
    for (std::int32_t v = -5000; v <= 5000; ++v) {
        const std::int32_t damped = v - static_cast<std::int32_t>(floorDivide(v + 1, 16));
        const auto undamped = undampVelocity(damped);
        ASSERT_TRUE(undamped.has_value()) << v;
        EXPECT_LE(*undamped, v);
        EXPECT_EQ(*undamped - floorDivide(*undamped + 1, 16), damped) << v;
    }
}

} // namespace
} // namespace cx::game::snapshot_reader
