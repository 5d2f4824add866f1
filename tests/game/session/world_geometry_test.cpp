#include "game/session/world/world_geometry.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace cx::game {
namespace {

using cx::math::GteMatrix;

std::string describe(const WorldPoint& p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ")";
}

std::string describe(const std::optional<double>& hit) {
    return hit ? std::to_string(*hit) : "no hit";
}

// Both no hit, or both a hit at the same place within rounding.
testing::AssertionResult sameHit(const std::optional<double>& actual, const std::optional<double>& expected) {
    if (actual.has_value() != expected.has_value() || (actual && !(std::abs(*actual - *expected) <= 1e-9))) {
        return testing::AssertionFailure()
               << "got " << describe(actual) << ", expected " << describe(expected);
    }
    return testing::AssertionSuccess();
}

TEST(SegmentOverlapsBox, TouchingAFaceOverlapsAndEachAxisRejectsOnItsOwn) {
    const Box16 box{0, 0, 0, 10, 10, 10};
    const struct {
        WorldPoint start;
        WorldPoint end;
        bool overlaps;
    } cases[] = {
        {{-5, -5, -5}, {15, 15, 15}, true},       // through the box, ends outside
        {{2, 2, 2}, {3, 3, 3}, true},             // wholly inside
        {{10, 2, 2}, {10, 8, 8}, true},           // lying on the x maximum face
        {{0, 2, 2}, {0, 8, 8}, true},             // on the x minimum face
        {{2, 10, 2}, {8, 10, 8}, true},           // on the y maximum face
        {{2, 2, 0}, {8, 8, 0}, true},             // on the z minimum face
        {{10.0009, 2, 2}, {10.0009, 8, 8}, true}, // within the slack
        {{-0.0009, 2, 2}, {-0.0009, 8, 8}, true}, //
        {{10.002, 2, 2}, {10.002, 8, 8}, false},  // past the slack, each side of each axis
        {{-0.002, 2, 2}, {-0.002, 8, 8}, false},  //
        {{2, 10.002, 2}, {8, 10.002, 8}, false},  //
        {{2, -0.002, 2}, {8, -0.002, 8}, false},  //
        {{2, 2, 10.002}, {8, 8, 10.002}, false},  //
        {{2, 2, -0.002}, {8, 8, -0.002}, false},  //
        {{20, -5, -5}, {11, 15, 15}, false},      // only x is clear of the box
        {{-5, 20, -5}, {15, 11, 15}, false},      // only y
        {{-5, -5, -9}, {15, 15, -1}, false},      // only z
        {{-5, -5, 15}, {15, 15, -5}, true},       // crossing with the corners of its bounds outside
    };
    for (const auto& c : cases) {
        EXPECT_EQ(segmentOverlapsBox(c.start, c.end, box), c.overlaps)
            << describe(c.start) << describe(c.end);
        EXPECT_EQ(segmentOverlapsBox(c.end, c.start, box), c.overlaps)
            << describe(c.end) << describe(c.start);
    }
}

TEST(SegmentOverlapsBox, UsesTheBoxInItsOwnUnitsIncludingNegativeBounds) {
    const Box16 box{-32768, -200, -1, -32000, -100, 1};
    EXPECT_TRUE(segmentOverlapsBox({-32768.0005, -150, 0}, {-40000, -150, 0}, box));
    EXPECT_FALSE(segmentOverlapsBox({-31999.998, -150, 0}, {-31000, -150, 0}, box));
    EXPECT_FALSE(segmentOverlapsBox({-32500, -150, 1.002}, {-32500, -150, 50}, box));
}

TEST(IntersectSegmentTriangle, ReturnsTheFractionOnEitherSideAndIgnoresTheStartingSurface) {
    const WorldPoint v0{0, 0, 0};
    const WorldPoint v1{10, 0, 0};
    const WorldPoint v2{0, 0, 10};
    const struct {
        WorldPoint start;
        WorldPoint end;
        std::optional<double> t;
    } cases[] = {
        {{2, -5, 2}, {2, 5, 2}, 0.5},
        {{2, 5, 2}, {2, -5, 2}, 0.5},         // from the other side
        {{2, 0, 2}, {2, 5, 2}, std::nullopt}, // starts on the triangle: t = 0
        {{2, -5, 2}, {2, 0, 2}, 1.0},         // ends on it: t = 1
        {{2, -0.02, 2}, {2, 9.98, 2}, 0.002}, // just past the start threshold of 0.001
        {{2, -0.005, 2}, {2, 9.995, 2}, std::nullopt},
        {{2, -5, 2}, {2, -1, 2}, std::nullopt},      // stops short of the plane
        {{2, 1, 2}, {8, 1, 1}, std::nullopt},        // parallel to the plane
        {{-5, 0, 2}, {15, 0, 2}, std::nullopt},      // in the plane
        {{5, -5, 5}, {5, 5, 5}, 0.5},                // on the long edge
        {{0, -5, 0}, {0, 5, 0}, 0.5},                // through a corner
        {{6, -5, 6}, {6, 5, 6}, std::nullopt},       // beyond the long edge
        {{-0.1, -5, 2}, {-0.1, 5, 2}, std::nullopt}, // beyond the edge along z
        {{2, -5, -0.1}, {2, 5, -0.1}, std::nullopt}, // beyond the edge along x
        {{1, -4, 1}, {3, 4, 5}, 0.5},                // slanted
    };
    for (const auto& c : cases) {
        for (const bool swapped : {false, true}) {
            const std::optional<double> t = swapped ? intersectSegmentTriangle(c.start, c.end, v0, v2, v1)
                                                    : intersectSegmentTriangle(c.start, c.end, v0, v1, v2);
            EXPECT_TRUE(sameHit(t, c.t)) << describe(c.start) << describe(c.end) << swapped;
        }
    }
}

TEST(IntersectSegmentTriangle, DegenerateTriangleNeverHits) {
    EXPECT_FALSE(intersectSegmentTriangle({1, -5, 1}, {1, 5, 1}, {0, 0, 0}, {5, 0, 5}, {10, 0, 10}));
    EXPECT_FALSE(intersectSegmentTriangle({1, -5, 1}, {1, 5, 1}, {3, 0, 3}, {3, 0, 3}, {3, 0, 3}));
}

TEST(HeightOnTriangle, AcceptsOnlyFloorLikeTrianglesWithAnUpwardNormalForTheirCornerOrder) {
    // (b - a) x (c - a) has a positive y share for this order.
    const WorldPoint a{0, 7, 0};
    const WorldPoint b{0, 7, 10};
    const WorldPoint c{10, 7, 0};
    const std::optional<double> level = heightOnTriangle(a, b, c, 2, 3);
    ASSERT_TRUE(level);
    EXPECT_NEAR(*level, 7.0, 1e-12);
    EXPECT_FALSE(heightOnTriangle(a, c, b, 2, 3)); // same triangle, normal of the other sign

    // A 45-degree ramp, y = x: n.y / |n| is about 0.707.
    const std::optional<double> ramp = heightOnTriangle({0, 0, 0}, {0, 0, 10}, {10, 10, 0}, 4, 2);
    ASSERT_TRUE(ramp);
    EXPECT_NEAR(*ramp, 4.0, 1e-12);
    // Steeper than about 53 degrees: y = 1.732 x, n.y / |n| = 0.5.
    EXPECT_FALSE(heightOnTriangle({0, 0, 0}, {0, 0, 10}, {10, 17.32, 0}, 4, 2));
    // A vertical wall.
    EXPECT_FALSE(heightOnTriangle({0, 0, 0}, {0, 10, 0}, {10, 0, 0}, 4, 0));
    EXPECT_FALSE(heightOnTriangle({0, 0, 0}, {10, 0, 0}, {0, 10, 0}, 4, 0));
    // Degenerate: the corners on one line.
    EXPECT_FALSE(heightOnTriangle({0, 0, 0}, {5, 0, 5}, {10, 0, 10}, 5, 5));
}

TEST(HeightOnTriangle, InterpolatesTheCornerHeightsWithinATolerance) {
    // Seen from above, a's weight is 1 - x/10 - z/10, b's z/10 and c's x/10.
    const WorldPoint a{0, 1, 0};
    const WorldPoint b{0, 2, 10};
    const WorldPoint c{10, 3, 0};
    const struct {
        double x;
        double z;
        std::optional<double> height;
    } cases[] = {
        {0, 0, 1.0},
        {0, 10, 2.0},
        {10, 0, 3.0},
        {2, 5, 1 * 0.3 + 2 * 0.5 + 3 * 0.2},
        {2, -0.005, 1 * 0.8005 + 2 * -0.0005 + 3 * 0.2}, // b's weight -0.0005: still on
        {-0.005, 2, 1 * 0.8005 + 2 * 0.2 + 3 * -0.0005}, // c's
        {5.005, 5, 1 * -0.0005 + 2 * 0.5 + 3 * 0.5005},  // a's
        {2, -0.1, std::nullopt},                         // b's weight -0.01: off
        {-0.1, 2, std::nullopt},                         // c's
        {5.1, 5, std::nullopt},                          // a's
        {20, 20, std::nullopt},
    };
    for (const auto& p : cases) {
        EXPECT_TRUE(sameHit(heightOnTriangle(a, b, c, p.x, p.z), p.height)) << p.x << ' ' << p.z;
    }
}

TEST(IntersectRayBox, HitsThePosedBoxAtItsEntryDistance) {
    // Model box 100 x 50 x 30, turned a quarter and moved to (1000, -200, 0) (y stored negated): its world
    // bounds are x 1000..1030, y -200..-150, z -100..0.
    const Box16 box{0, 0, 0, 100, 50, 30};
    const GteMatrix pose{{{0, 0, 4096}, {0, 4096, 0}, {-4096, 0, 0}}, {1000, 200, 0}}; // x' = z, z' = -x
    const struct {
        WorldPoint origin;
        WorldPoint direction;
        double maxDistance;
        std::optional<double> distance;
    } cases[] = {
        {{1015, -175, -500}, {0, 0, 2}, 1000, 400.0},         // the direction is normalised
        {{1015, -175, -500}, {0, 0, 2}, 400, 400.0},          // exactly at the maximum
        {{1015, -175, -500}, {0, 0, 2}, 399, std::nullopt},   // beyond it
        {{1015, -175, -500}, {0, 0, -1}, 1000, std::nullopt}, // pointing away
        {{1015, 175, -500}, {0, 0, 1}, 1000, std::nullopt},   // where an added y translation would put it
        {{1015, -175, -50}, {1, 0, 0}, 1000, 0.0},            // from inside
        {{1015, -175, -50}, {0, 0, 0}, 1000, std::nullopt},   // no direction
        {{1015, -175, -50}, {0, 0, 0.00005}, 1000, std::nullopt},
        // Diagonal, entering where the x and y faces meet.
        {{900, -300, -50}, {1, 1, 0}, 1000, 100 * std::sqrt(2.0)},
        {{1100, -175, -50}, {-1, 0, 0}, 1000, 70.0},
        {{1015, -100, -50}, {0, -1, 0}, 1000, 50.0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameHit(intersectRayBox(c.origin, c.direction, box, pose, c.maxDistance), c.distance))
            << describe(c.origin) << describe(c.direction) << ' ' << c.maxDistance;
    }
}

TEST(IntersectRayBox, WidensThinAxesToTwentyFourUnitsAboutTheirCentre) {
    // A flat box (no height) at y 0, and a thin one 2 units deep in x about x 1.
    const Box16 flat{-50, 0, -50, 50, 0, 50};
    const Box16 thin{0, -50, -50, 2, 50, 50};
    const GteMatrix pose{{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}, {0, 0, 0}};
    const struct {
        const Box16* box;
        WorldPoint origin;
        WorldPoint direction;
        std::optional<double> distance;
    } cases[] = {
        {&flat, {-200, 0, 0}, {1, 0, 0}, 150.0},    // level with the box
        {&flat, {-200, 11.9, 0}, {1, 0, 0}, 150.0}, // inside the added thickness
        {&flat, {-200, -12.1, 0}, {1, 0, 0}, std::nullopt},
        {&flat, {0, -100, 0}, {0, 1, 0}, 88.0}, // from above, onto the widened top at y -12
        {&thin, {-100, 0, 0}, {1, 0, 0}, 89.0}, // x -11..13
        {&thin, {100, 0, 0}, {-1, 0, 0}, 87.0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameHit(intersectRayBox(c.origin, c.direction, *c.box, pose, 1000), c.distance))
            << describe(c.origin) << describe(c.direction);
    }
}

TEST(FixedSquareRoot, KeepsOnlyTheTopEightSignificantBits) {
    const struct {
        std::uint32_t value;
        std::int32_t root;
    } cases[] = {
        {0, 0},           {1, 1},       {900, 30},    {4096, 64},
        {961, 30}, // 240 << 2: its low bits are dropped
        {1'000'000, 999}, {65535, 255}, {65536, 256}, {0xFFFFFFFF, 65400},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fixedSquareRoot(c.value), c.root) << c.value;
    }
}

TEST(FixedSquareRoot, NeverExceedsTheTrueRootAndStaysWithinOnePercent) {
    const auto check = [](std::uint32_t value) {
        const std::int32_t root = fixedSquareRoot(value);
        const double exact = std::sqrt(static_cast<double>(value));
        ASSERT_LE(root, static_cast<std::int32_t>(std::floor(exact))) << value;
        ASSERT_GE(root, exact * 0.99 - 1.0) << value;
        if (value < 256) {
            ASSERT_EQ(root, static_cast<std::int32_t>(std::floor(exact))) << value; // nothing dropped
        }
    };
    for (std::uint32_t value = 0; value < 0x10000; ++value) {
        check(value);
    }
    std::mt19937 random(12345);
    for (int i = 0; i < 100'000; ++i) {
        check(static_cast<std::uint32_t>(random()));
    }
    for (int bit = 0; bit < 32; ++bit) {
        check(std::uint32_t{1} << bit);
        check((std::uint32_t{1} << bit) - 1);
    }
}

TEST(NormalizeFixedVector, ScalesToLengthNear4096WithTheLibrarysTruncation) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const struct {
        FixedVector in;
        FixedVector out;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{0, 0, 5}, {0, 0, 4095}},
        {{3, 0, 4}, {2457, 0, 3276}},
        {{-3, 0, -4}, {-2457, 0, -3276}},
        {{100, 0, 0}, {4098, 0, 0}},
        {{1, 0, 0}, {4096, 0, 0}},
        {{0, -1, 1}, {0, -2896, 2896}},
        {{-16385, 0, 0}, {-4097, 0, 0}}, // shifted by one, rounding down: -8193
        {{kMin, 0, 0}, {-4096, 0, 0}},
        {{0, 0, kMax}, {0, 0, 4103}},
        {{kMin, kMin, kMin}, {-2364, -2364, -2364}},
        {{kMax, kMax, kMax}, {2370, 2370, 2370}},
        {{kMin, kMax, 0}, {-2907, 2906, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizeFixedVector(c.in), c.out) << c.in.x << ' ' << c.in.y << ' ' << c.in.z;
    }
}

TEST(NormalizeFixedVector, AnyVectorComesOutWithinOnePercentOf4096) {
    std::mt19937 random(54321);
    for (int i = 0; i < 100'000; ++i) {
        // Every magnitude from one bit to all 32.
        const int bits = i % 32;
        const auto component = [&] {
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(random()) >> (31 - bits)) -
                   (bits == 31 ? 0 : (std::int32_t{1} << bits));
        };
        const FixedVector in{component(), component(), component()};
        if (in == FixedVector{}) {
            continue;
        }
        const FixedVector out = normalizeFixedVector(in);
        const auto square = [](std::int32_t v) { return static_cast<double>(v) * v; };
        const double length = std::sqrt(square(out.x) + square(out.y) + square(out.z));
        ASSERT_NEAR(length, 4096.0, 41.0) << in.x << ' ' << in.y << ' ' << in.z;
        // Each component keeps its sign (or becomes 0).
        ASSERT_GE(std::int64_t{out.x} * in.x, 0) << in.x << ' ' << in.y << ' ' << in.z;
        ASSERT_GE(std::int64_t{out.z} * in.z, 0) << in.x << ' ' << in.y << ' ' << in.z;
    }
}

} // namespace
} // namespace cx::game
