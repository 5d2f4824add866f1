// The glow's distance weight and tint.

#include "render/models/mesh/glow_tint.h"

#include <gtest/gtest.h>

namespace cx::platform::test {
namespace {

TEST(GlowTint, TheFadeIsWholeUpTo40PercentNoneFrom96AndSmoothBetween) {
    struct Case {
        std::int32_t factor;
        double weight;
    };
    // The fade runs between 1638 and 3933, whose midpoint is 2785.5, so 2785 weighs only nearly
    // one half and the tolerance takes up the difference.
    for (const Case& c : {Case{-100, 1.0}, Case{0, 1.0}, Case{1638, 1.0}, Case{3933, 0.0}, Case{4096, 0.0},
                          Case{9000, 0.0}, Case{2785, 0.5}}) {
        SCOPED_TRACE(c.factor);
        EXPECT_NEAR(smoothFade(c.factor), c.weight, 2e-3);
    }
    // One step inside either end the weight has barely moved, less than the tolerance above could
    // tell, so strict bounds show that the fade has begun at 1639 and not ended at 3932.
    EXPECT_GT(smoothFade(1639), 0.999);
    EXPECT_LT(smoothFade(1639), 1.0);
    EXPECT_GT(smoothFade(3932), 0.0);
    EXPECT_GT(smoothFade(2000), smoothFade(2500));
}

TEST(GlowTint, TheTintIsTheRatioToTheLargestChannelWithCurvesOfItsLevel) {
    struct Case {
        const char* name;
        ModelColour base;
        ModelColour light;
        std::array<double, 3> ratio;
        double level; // v before the curves
    };
    // Each channel is base x light / 128 held to 255, so the last case gives 508 cut to 255 in red
    // and 255 in blue, hence equal ratios. The level is the largest channel over 248, held to 0.3
    // and 1: 10 / 248 rises to 0.3.
    const std::vector<Case> cases{
        {"neutral", {128, 128, 128}, {128, 128, 128}, {1, 1, 1}, 128.0 / 248},
        {"a black light stands for the neutral one", {128, 128, 128}, {0, 0, 0}, {1, 1, 1}, 128.0 / 248},
        {"a red light", {128, 128, 128}, {255, 64, 0}, {1, 64.0 / 255, 0}, 1.0},
        {"a black base", {0, 0, 0}, {200, 10, 10}, {1, 1, 1}, 128.0 / 248},
        {"a dim light is held to 0.3", {10, 5, 0}, {128, 128, 128}, {1, 0.5, 0}, 0.3},
        {"held to 255", {255, 255, 255}, {255, 0, 128}, {1, 0, 1}, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, since the cases are const; the black light would show a write.
        ModelColour light = c.light;
        const GlowTint tint = computeGlowTint(c.base, light);
        EXPECT_EQ(light, c.light) << "the caller's colour is not written";
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(tint.ratio[i], c.ratio[i], 1e-12);
        }
        const double v = c.level;
        const std::array<double, 5> curve{1.05 + 0.18 * v, 0.46 + 0.16 * v, 0.62 + 0.30 * v, 0.88 + 0.24 * v,
                                          0.55 + 0.35 * v};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_NEAR(tint.curve[i], curve[i], 1e-12);
        }
    }
}

} // namespace
} // namespace cx::platform::test
