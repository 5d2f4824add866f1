#include "app/loop/step_clock.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace cx::platform {
namespace {

using StepAction = StepClock::StepAction;

// Presents `frames` frames of `frameTime` seconds with steps that complete within their frame; returns the
// steps taken.
int runSynchronousFrames(StepClock& clock, double frameTime, int frames) {
    int steps = 0;
    for (int frame = 0; frame < frames; ++frame) {
        clock.addFrameTime(frameTime);
        if (clock.decide(false, false) == StepAction::Start) {
            clock.completeStep();
            ++steps;
        }
    }
    return steps;
}

TEST(StepClock, GuestStepsPerSecondDoNotDependOnTheDisplayRate) {
    struct Case {
        const char* name;
        double frameTime;
        int frames;
        int steps;
    };
    // One second of frames gives the guest's 20 steps at any rate of at least 20 Hz; the tolerance is what
    // lets three 1/60 s frames, whose sum rounds below 0.05, make a step.
    const Case cases[] = {
        {"20 fps", 1.0 / 20, 20, 20},
        {"30 fps", 1.0 / 30, 30, 20},
        {"60 fps", 1.0 / 60, 60, 20},
        {"120 fps", 1.0 / 120, 120, 20},
        {"144 fps", 1.0 / 144, 144, 20},
        {"165 fps", 1.0 / 165, 165, 20},
        // Below 20 Hz the game runs slower instead of bunching steps: one step per frame.
        {"10 fps", 1.0 / 10, 10, 10},
        {"4 fps", 0.25, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepClock clock;
        EXPECT_EQ(runSynchronousFrames(clock, c.frameTime, c.frames), c.steps);
    }
}

TEST(StepClock, AStallGivesOneStepAndACappedBacklogThatDrainsOneStepPerFrame) {
    StepClock clock;
    EXPECT_DOUBLE_EQ(clock.addFrameTime(1.0), StepClock::kFrameTimeMax);
    EXPECT_DOUBLE_EQ(clock.accumulator(), 0.25);
    EXPECT_DOUBLE_EQ(clock.sinceLastStep(), 0.25);

    ASSERT_EQ(clock.decide(false, false), StepAction::Start);
    clock.completeStep();
    EXPECT_DOUBLE_EQ(clock.accumulator(), 0.2);
    EXPECT_EQ(clock.sinceLastStep(), 0.0);

    // Then one step per frame (the frames themselves instant) until less than a step is owed: five in all.
    int later = 0;
    while (clock.decide(false, false) == StepAction::Start) {
        clock.addFrameTime(0.0);
        clock.completeStep();
        ASSERT_LE(++later, 10);
    }
    EXPECT_EQ(later, 4);
    EXPECT_LT(clock.accumulator(), 1e-9);
}

TEST(StepClock, FrameTimesOutsideTheRangeAreClamped) {
    struct Case {
        double in;
        double counted;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
        {-0.5, 0.0},
        {-std::numeric_limits<double>::infinity(), 0.0},
        {std::numeric_limits<double>::infinity(), 0.25},
        {0.3, 0.25},
        {0.04, 0.04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        StepClock clock;
        EXPECT_EQ(clock.addFrameTime(c.in), c.counted);
        EXPECT_EQ(clock.accumulator(), c.counted);
        EXPECT_EQ(clock.sinceLastStep(), c.counted);
        // A poisoned accumulator would never be due again.
        clock.addFrameTime(0.05);
        EXPECT_TRUE(clock.due());
    }
}

TEST(StepClock, AStepIsDueWithinTheTolerance) {
    struct Case {
        double owed;
        bool due;
    };
    const Case cases[] = {
        {0.05, true}, {0.05 - 1e-10, true}, {0.05 - 1e-9, true}, {0.05 - 2e-9, false}, {0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owed);
        StepClock clock;
        clock.addFrameTime(c.owed);
        EXPECT_EQ(clock.due(), c.due);
        EXPECT_EQ(clock.decide(false, false), c.due ? StepAction::Start : StepAction::None);
    }
}

TEST(StepClock, AnAsynchronousStepIsPaidForOnlyWhenCollected) {
    StepClock clock;
    clock.addFrameTime(0.05);
    ASSERT_EQ(clock.decide(false, false), StepAction::Start);
    // The step now runs on the worker; nothing is subtracted when it starts.

    clock.addFrameTime(0.02);
    EXPECT_EQ(clock.decide(true, false), StepAction::None);
    EXPECT_NEAR(clock.accumulator(), 0.07, 1e-12);

    clock.addFrameTime(0.02);
    ASSERT_EQ(clock.decide(true, true), StepAction::Collect);
    clock.completeStep();
    EXPECT_NEAR(clock.accumulator(), 0.04, 1e-12);
    EXPECT_EQ(clock.sinceLastStep(), 0.0);

    // A ready step is not collected before a step is due, and a due one waits while the worker runs.
    EXPECT_EQ(clock.decide(true, true), StepAction::None);
    clock.addFrameTime(0.01);
    EXPECT_EQ(clock.decide(true, false), StepAction::None);
    EXPECT_EQ(clock.decide(false, true), StepAction::Start);
}

TEST(StepClock, InterpolationFollowsTheStepTimeOfItsMode) {
    StepClock clock;
    clock.addFrameTime(0.05);
    clock.completeStep();
    clock.addFrameTime(0.02);
    EXPECT_NEAR(clock.interpolation(true), 0.4, 1e-12);
    EXPECT_NEAR(clock.interpolation(false), 0.4, 1e-12);

    // A step in flight for long: the time since the last step passes a whole step while the accumulator is
    // capped; the blend holds at 1 instead of extrapolating.
    for (int frame = 0; frame < 5; ++frame) {
        clock.addFrameTime(0.05);
    }
    EXPECT_EQ(clock.interpolation(true), 1.0);
    EXPECT_EQ(clock.interpolation(false), 1.0);

    clock.completeStep();
    EXPECT_EQ(clock.interpolation(true), 0.0);
    EXPECT_NEAR(clock.interpolation(false), 1.0, 1e-12); // 0.2 still owed

    clock.reset();
    EXPECT_EQ(clock.accumulator(), 0.0);
    EXPECT_EQ(clock.interpolation(false), 0.0);
    EXPECT_FALSE(clock.due());
}

} // namespace
} // namespace cx::platform
