#include "app/loop/statistics/frame_statistics.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

// The frame-rate counter: its text from the smoothed rates, and the window that measures them.

namespace cx::platform {
namespace {

PerformanceRecord withRates(double fps, double logic, bool haveValues) {
    PerformanceRecord record;
    record.framesPerSecond = fps;
    record.stepsPerSecond = logic;
    record.haveValues = haveValues;
    return record;
}

TEST(PerformanceOverlay, ShowsTheRoundedRatesAndTheFrameTimeHeldToTheirDigits) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        double fps;
        double logic;
        bool haveValues;
        std::string text;
    };
    const Case cases[] = {
        {59.8, 20.0, true, "FPS 60  LOGIC 20  16.7 MS"},
        {123456.0, 123456.0, true, "FPS 9999  LOGIC 9999  0.0 MS"},
        {-5.0, -20.0, true, "FPS 0  LOGIC 0  0.0 MS"},
        {59.8, 20.0, false, "FPS 60  LOGIC 20  0.0 MS"}, // no measurement yet: no frame time
        {0.001, 0.0, true, "FPS 0  LOGIC 0  9999.9 MS"}, // a frame of 1000 s shows the most it can
        {0.5, 0.4, true, "FPS 1  LOGIC 0  2000.0 MS"},
        {kNaN, kInfinity, true, "FPS 0  LOGIC 9999  0.0 MS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PerformanceRecord record = withRates(c.fps, c.logic, c.haveValues);
        record.text.fill('#'); // what was there before goes
        formatPerformanceOverlay(record);
        EXPECT_EQ(record.view(), c.text);
        EXPECT_EQ(record.textLength, c.text.size());
        EXPECT_EQ(record.text[record.textLength], '\0');
    }
}

// A window of the given frames, each of frameTime seconds with one step every stepEvery frames; the number of
// times it closed.
int feed(PerformanceRecord& record, int frames, double frameTime, int stepEvery) {
    int closed = 0;
    for (int i = 1; i <= frames; ++i) {
        closed += advancePerformanceWindow(record, frameTime, i % stepEvery == 0 ? 1 : 0) ? 1 : 0;
    }
    return closed;
}

TEST(PerformanceWindow, ClosesAfterHalfASecondWithTheRatesItMeasured) {
    PerformanceRecord record;
    EXPECT_EQ(feed(record, 29, 1.0 / 60.0, 3), 0);
    EXPECT_FALSE(record.haveValues);
    EXPECT_EQ(record.textLength, 0u);
    EXPECT_EQ(feed(record, 1, 1.0 / 60.0, 1), 1); // the 30th frame closes it, within the tolerance
    EXPECT_TRUE(record.haveValues);
    EXPECT_NEAR(record.framesPerSecond, 60.0, 1e-9);
    EXPECT_NEAR(record.stepsPerSecond, 20.0, 1e-9);
    EXPECT_EQ(record.view(), "FPS 60  LOGIC 20  16.7 MS");
    EXPECT_EQ(record.frames, 0u);
    EXPECT_EQ(record.windowTime, 0.0);
    EXPECT_EQ(record.steps, 0u);
}

TEST(PerformanceWindow, LaterWindowsAreSmoothedByTheirLength) {
    PerformanceRecord record;
    ASSERT_EQ(feed(record, 30, 1.0 / 60.0, 3), 1);
    // A window of 0.6 s: five frames of 0.12 s, two steps in each of them.
    for (int i = 0; i < 4; ++i) {
        ASSERT_FALSE(advancePerformanceWindow(record, 0.12, 2));
    }
    ASSERT_TRUE(advancePerformanceWindow(record, 0.12, 2));
    const double weight = 1.0 - std::exp(-0.6 / 0.75);
    EXPECT_NEAR(record.framesPerSecond, 60.0 + (5 / 0.6 - 60.0) * weight, 1e-9);
    EXPECT_NEAR(record.stepsPerSecond, 20.0 + (10 / 0.6 - 20.0) * weight, 1e-9);
    EXPECT_EQ(record.view(), "FPS 32  LOGIC 18  31.7 MS");
}

TEST(PerformanceWindow, AStallStartsTheWindowAgainAndNonsenseTimesAddNothing) {
    PerformanceRecord record;
    ASSERT_EQ(feed(record, 30, 1.0 / 60.0, 3), 1);
    const std::string before(record.view());
    feed(record, 20, 1.0 / 60.0, 1);
    // The stall drops the 20 frames gathered so far and is not itself counted; the rates stay.
    EXPECT_FALSE(advancePerformanceWindow(record, 0.6, 1));
    EXPECT_EQ(record.frames, 0u);
    EXPECT_EQ(record.steps, 0u);
    EXPECT_EQ(record.windowTime, 0.0);
    EXPECT_EQ(record.view(), before);
    // Half a second exactly is not a stall.
    EXPECT_TRUE(advancePerformanceWindow(record, 0.5, 0));

    for (const double nonsense :
         {0.0, -0.1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(advancePerformanceWindow(record, nonsense, 5));
        EXPECT_EQ(record.frames, 0u);
        EXPECT_EQ(record.steps, 0u);
    }
}

} // namespace
} // namespace cx::platform
