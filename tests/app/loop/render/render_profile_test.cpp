/*
 * Drives the render profile with hand-made time points, so no test sleeps or reads a real clock
 * and the sums can be compared exactly. A frame is a start followed by marks in time order, and
 * each mark's interval begins where the previous call left off. The remaining tests cover the end
 * of a report period, a profile that is switched off, and the text line made from sums and a frame
 * count.
 */
#include "app/loop/render/render_profile.h"
#include "app/loop/statistics/frame_profile.h"

#include <gtest/gtest.h>

// The render profile sums the time between marks into the slot each mark names, counts a frame at the effects
// mark and starts over after a report.

namespace cx::platform {
namespace {

using Clock = RenderProfile::Clock;
using std::chrono::microseconds;

TEST(RenderProfile, EachMarkAddsTheTimeSinceThePreviousOneToItsSlot) {
    RenderProfile profile(true);
    const Clock::time_point t0{};
    profile.start(t0);
    profile.mark(RenderProfileSlot::World, false, t0 + microseconds(1500));
    profile.mark(RenderProfileSlot::MainTable, false, t0 + microseconds(2000));
    profile.mark(RenderProfileSlot::Shadows, false, t0 + microseconds(2250));
    // The same instant as the mark before it: an empty interval adds 0.0.
    profile.mark(RenderProfileSlot::Translucent, false, t0 + microseconds(2250));
    EXPECT_EQ(profile.frames(), 0u) << "a frame ends at its effects mark";
    profile.mark(RenderProfileSlot::Effects, false, t0 + microseconds(3000));
    EXPECT_EQ(profile.frames(), 1u);
    // Sums are in milliseconds. These values are all exact in binary, so plain equality is enough.
    EXPECT_EQ(profile.sums(), (std::array<double, 5>{1.5, 0.5, 0.25, 0.0, 0.75}));

    // The next frame counts from its own start, not from the last mark.
    profile.start(t0 + microseconds(10'000));
    // 1.5 + 0.5 = 2.0. Counting from the effects mark at 3000 would add 7.5 instead and give 9.0.
    profile.mark(RenderProfileSlot::World, false, t0 + microseconds(10'500));
    EXPECT_DOUBLE_EQ(profile.sums()[0], 2.0);
}

TEST(RenderProfile, AReportPeriodEndsAfterItsFramesAndTheSumsStartOver) {
    RenderProfile profile(true);
    Clock::time_point now{};
    for (std::uint32_t frame = 0; frame < kProfileReportFrames; ++frame) {
        profile.start(now);
        now += microseconds(1000);
        profile.mark(RenderProfileSlot::Effects, true, now);
        // The last frame is left out because its effects mark completes the period and has already
        // set the count back to zero.
        if (frame + 1 < kProfileReportFrames) {
            EXPECT_EQ(profile.frames(), frame + 1);
        }
    }
    EXPECT_EQ(profile.frames(), 0u);
    EXPECT_EQ(profile.sums(), (std::array<double, 5>{}));
}

TEST(RenderProfile, SwitchedOffItKeepsNothing) {
    RenderProfile profile(false);
    profile.start(Clock::time_point{});
    profile.mark(RenderProfileSlot::Effects, false, Clock::time_point{} + microseconds(5000));
    EXPECT_EQ(profile.frames(), 0u);
    EXPECT_EQ(profile.sums(), (std::array<double, 5>{}));
}

TEST(RenderProfile, TheLineGivesEachSlotsMeanAndTheFirstPersonFlag) {
    // The sums are divided by the 4 frames. Translucent gives 0.5 / 4 = 0.125, an exact tie that
    // prints as 0.12.
    EXPECT_EQ(formatRenderProfileLine(true, {2.0, 4.0, 1.0, 0.5, 8.0}, 4),
              "[CXVHD-PROFILE] fp=1 world=0.50 mainOT=1.00 shadows=0.25 translucent=0.12 effects=2.00\n");
    // With zero frames the means must print as zeros, not as the result of 0 / 0.
    EXPECT_EQ(formatRenderProfileLine(false, {}, 0),
              "[CXVHD-PROFILE] fp=0 world=0.00 mainOT=0.00 shadows=0.00 translucent=0.00 effects=0.00\n");
}

} // namespace
} // namespace cx::platform
