#include "game/bridge/snapshot/legacy_camera_projection.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>

namespace cx::game {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(LegacyCameraProjectionDistance, FollowsTheGuestsFixedPointTangent) {
    // Expected values worked by hand: s = round(4096 sin(h 2pi/4096)), c = round(4096 cos(...)),
    // t = 4096 s / c towards zero, result = 0xC0000 / t towards zero, cut to 16 bits.
    const struct {
        std::int32_t angle;
        std::uint16_t expected;
    } cases[] = {
        {1024, 192},     // s = c = 2896, t = 4096: 192 / tan 45 degrees
        {512, 463},      // s = 1567, c = 3784, t = 1696
        {513, 463},      // the half angle rounds towards zero
        {1536, 79},      // s = 3784, c = 1567, t = 9891
        {4, 60494},      // s = 13, c = 4096, t = 13
        {2, 0},          // t = 6: 131072 keeps only its low 16 bits
        {2047, 0},       // s = 4096, c = 6: t = 2796202 is larger than 0xC0000
        {-512, 65073},   // t = -1696: -463 cut to 16 bits
        {-513, 65073},   // towards zero for negative angles too
        {1, 0xFFFF},     // half angle 0: sine 0
        {0, 0xFFFF},     //
        {-1, 0xFFFF},    //
        {-2048, 0xFFFF}, // half angle a quarter turn back: cosine rounds to 0
        {-2049, 0xFFFF}, //
        {-4096, 0xFFFF}, // half a turn: sine rounds to 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(legacyCameraProjectionDistance(320, c.angle), c.expected) << c.angle;
    }
}

TEST(LegacyCameraProjectionDistance, AngleOfHalfATurnOrMoreKeepsTheStoredDistancesLowBits) {
    const struct {
        std::int32_t stored;
        std::int32_t angle;
        std::uint16_t expected;
    } cases[] = {
        {320, 2048, 320},   {320, 4096, 320}, {0x12345678, kMax, 0x5678},
        {-1, 2048, 0xFFFF}, {kMin, 3000, 0},  {0, 2048, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(legacyCameraProjectionDistance(c.stored, c.angle), c.expected)
            << c.stored << ' ' << c.angle;
    }
}

TEST(LegacyCameraProjectionDistance, AnyAngleBelowHalfATurnIsDefinedAndIgnoresTheStoredDistance) {
    // Under the sanitizers: no division by zero or overflow, whatever the guest left in the words.
    for (const std::int32_t angle : {kMin, kMin + 1, kMin / 2, -1'000'000, -6144, -3072, 2046}) {
        EXPECT_EQ(legacyCameraProjectionDistance(kMin, angle), legacyCameraProjectionDistance(kMax, angle))
            << angle;
    }
    for (std::int32_t angle = -70'000; angle < 2048; ++angle) {
        ASSERT_EQ(legacyCameraProjectionDistance(kMin, angle), legacyCameraProjectionDistance(0, angle))
            << angle;
    }
}

TEST(LegacyCameraProjectionDistance, ReadsTheSnapshotsCameraWords) {
    LegacyMissionSnapshot snapshot;
    snapshot.projectionDistance = 0x10140;
    snapshot.fieldOfView = 2048;
    EXPECT_EQ(legacyCameraProjectionDistance(snapshot), 0x0140);
    snapshot.fieldOfView = 1024;
    EXPECT_EQ(legacyCameraProjectionDistance(snapshot), 192);
}

} // namespace
} // namespace cx::game
