/*
 * Checks how look input is gathered and cleaned. MouseLookAccumulator sums mouse movement over
 * several add calls until take hands it out, and accumulateLookStep adds a base and a time-scaled
 * rate to a running delta. Sums that aren't finite become 0.
 */
#include "platform/input/look_input.h"

#include <gtest/gtest.h>
#include <limits>

namespace cx::platform {
namespace {

constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

InputActionState look(double mouseX, double mouseY, double stickX, double stickY) {
    InputActionState state;
    state.mouseLookX = mouseX;
    state.mouseLookY = mouseY;
    state.stickLookX = stickX;
    state.stickLookY = stickY;
    return state;
}

TEST(MouseLookAccumulator, MouseAddsUpStickStands) {
    MouseLookAccumulator acc;
    acc.add(look(1, 2, 0.5, -0.5));
    // X is 1 + 3 from the mouse plus 0 for the infinite stick; Y is 2 + 0 + 0.25. The newest stick
    // value replaces the one before instead of adding to it.
    acc.add(look(3, kNotANumber, kInfinity, 0.25));
    EXPECT_EQ(acc.take(), (LookDelta{4.0, 2.25}));
    EXPECT_EQ(acc.take(), (LookDelta{0.0, 0.25})); // the stick part stays
    acc.add(look(kMax, -kInfinity, kMax, 0));
    EXPECT_EQ(acc.take(), (LookDelta{0.0, 0.0})); // the sum overflows
    acc.add(look(5, 5, 1, 1));
    acc.reset();
    EXPECT_EQ(acc.take(), (LookDelta{0.0, 0.0}));
}

TEST(AccumulateLookStep, Cases) {
    // The result is start + base + rate * elapsed / period: 1 + 10 + 4 * 0.5 = 13. A negative or
    // non-finite elapsed time, or a period of 0 or less, leaves the delta as it was. In the last
    // row dividing by 1e-320 overflows to infinity, which gives 0.
    const struct {
        LookDelta start, base, rate;
        double elapsed, period;
        LookDelta result;
    } cases[] = {
        {{1, 2}, {10, 20}, {4, 8}, 0.025, 0.05, {13, 26}},
        {{1, 2}, {0, 0}, {4, 8}, -1.0, 0.05, {1, 2}},
        {{1, 2}, {0, 0}, {4, 8}, 0.1, 0.0, {1, 2}},
        {{1, 2}, {0, 0}, {4, 8}, 0.1, -0.05, {1, 2}},
        {{1, 2}, {0, 0}, {4, 8}, kNotANumber, 0.05, {1, 2}},
        {{1, 2}, {0, 0}, {4, 8}, kInfinity, 0.05, {1, 2}},
        {{1, 2}, {0, 0}, {4, 8}, 0.05, kInfinity, {1, 2}},
        {{kNotANumber, kInfinity}, {kNotANumber, -kInfinity}, {kNotANumber, kInfinity}, 0.05, 0.05, {0, 0}},
        {{kMax, 0}, {kMax, 0}, {0, 0}, 0.05, 0.05, {0, 0}},
        {{0, 0}, {0, 0}, {1, 1}, 1.0, 1e-320, {0, 0}},
    };
    for (const auto& c : cases) {
        LookDelta delta = c.start;
        accumulateLookStep(delta, c.base, c.rate, c.elapsed, c.period);
        EXPECT_EQ(delta, c.result) << c.elapsed << " " << c.period;
    }
}

TEST(ClampLookDelta, Cases) {
    EXPECT_EQ(clampLookDelta({5000, -5000}), (LookDelta{4096, -4096}));
    // Infinity becomes 0 and not the limit of 4096, so it can't cause a full-size turn.
    EXPECT_EQ(clampLookDelta({kNotANumber, kInfinity}), (LookDelta{0, 0}));
    EXPECT_EQ(clampLookDelta({-kInfinity, 12.5}), (LookDelta{0, 12.5}));
    LookDelta delta{3, 4};
    clearLookDelta(delta);
    EXPECT_EQ(delta, (LookDelta{0, 0}));
}

} // namespace
} // namespace cx::platform
