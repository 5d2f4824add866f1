#include "platform/hal/frame/hal_frame_limiter.h"

#include <gtest/gtest.h>
#include <cstdint>

namespace {

using cx::platform::detail::FrameClock;
using cx::platform::detail::FrameLimiter;
using cx::platform::detail::FrameLimiterState;

// A clock that moves only when the limiter waits: a sleep takes exactly what was asked, a yield takes a fixed
// slice. A test moves it by hand to model the time a frame took.
class FakeClock final : public FrameClock {
public:
    explicit FakeClock(std::uint64_t start, std::uint64_t yieldSlice) : now_(start), yieldSlice_(yieldSlice) {}

    std::uint64_t now() override { return now_; }
    void sleep(std::uint64_t counts) override {
        ++sleeps;
        slept += counts;
        now_ += counts;
    }
    void yield() override {
        ++yields;
        now_ += yieldSlice_;
    }

    void advance(std::uint64_t counts) { now_ += counts; }
    void set(std::uint64_t now) { now_ = now; }

    int sleeps = 0;
    int yields = 0;
    std::uint64_t slept = 0;

private:
    std::uint64_t now_;
    std::uint64_t yieldSlice_;
};

constexpr std::uint64_t kNanosecondCounter = 1'000'000'000;

TEST(HalFrameLimiter, ConfiguringSplitsTheFrequencyIntoPeriodAndRemainderAndLeavesItUnarmed) {
    struct Case {
        int limit;
        std::uint64_t frequency;
        FrameLimiterState state;
    };
    const Case cases[] = {
        {60, kNanosecondCounter, {60, kNanosecondCounter, 16'666'666, 40, 0, 0}},
        {1000, kNanosecondCounter, {1000, kNanosecondCounter, 1'000'000, 0, 0, 0}},
        {0, kNanosecondCounter, {0, kNanosecondCounter, 0, 0, 0, 0}},
        {5000, 10'000'000, {1000, 10'000'000, 10'000, 0, 0, 0}}, // clamped to 1000
        {-3, 10'000'000, {0, 10'000'000, 0, 0, 0, 0}},           // clamped to 0
        {144, 3'579'545, {144, 3'579'545, 24'857, 137, 0, 0}},
    };
    for (const Case& c : cases) {
        FrameLimiter limiter;
        FakeClock clock(7, 1);
        limiter.pace(clock); // an earlier configuration armed it
        limiter.configure(c.limit, c.frequency);
        EXPECT_EQ(limiter.state(), c.state) << c.limit;
    }
}

TEST(HalFrameLimiter, ALimitOfZeroNeverWaits) {
    FrameLimiter limiter;
    limiter.configure(0, kNanosecondCounter);
    FakeClock clock(1000, 1);
    for (int frame = 0; frame < 10; ++frame) {
        limiter.pace(clock);
    }
    EXPECT_EQ(clock.now(), 1000u);
    EXPECT_EQ(clock.sleeps + clock.yields, 0);
    EXPECT_EQ(limiter.state().deadline, 0u);
}

TEST(HalFrameLimiter, SixtyFramesAtSixtyPerSecondLastExactlyOneSecondOfA1GHzCounter) {
    FrameLimiter limiter;
    limiter.configure(60, kNanosecondCounter);
    // 1 us yield slices, so a wait overshoots its deadline by less than a slice.
    FakeClock clock(5'000, 1'000);
    limiter.pace(clock); // arms only
    EXPECT_EQ(clock.sleeps + clock.yields, 0);
    const std::uint64_t firstDeadline = limiter.state().deadline;
    EXPECT_EQ(firstDeadline, 5'000u + 16'666'666u);

    for (int frame = 0; frame < 60; ++frame) {
        const std::uint64_t deadline = limiter.state().deadline;
        limiter.pace(clock);
        // Each wait ends at its deadline, within one yield slice, having slept all but the last 1.5 ms.
        EXPECT_GE(clock.now(), deadline);
        EXPECT_LT(clock.now(), deadline + 1'000);
    }
    EXPECT_EQ(limiter.state().deadline - firstDeadline, kNanosecondCounter);
    EXPECT_EQ(clock.sleeps, 60);
    EXPECT_LE(clock.yields, 60 * 1'501);
    EXPECT_GE(clock.yields, 60 * 1'500);
}

TEST(HalFrameLimiter, AFrameMoreThanFourPeriodsLateReArmsFromNowWithoutWaiting) {
    FrameLimiter limiter;
    limiter.configure(60, kNanosecondCounter);
    FakeClock clock(0, 1'000);
    limiter.pace(clock); // arms; the accumulator holds one remainder (40)
    const std::uint64_t period = limiter.state().period;
    const std::uint64_t late = limiter.state().deadline + 5 * period;
    clock.set(late);

    // This step takes the accumulator past the limit (period + 1), then the re-arm empties it.
    limiter.pace(clock);
    EXPECT_EQ(clock.sleeps + clock.yields, 0);
    EXPECT_EQ(clock.now(), late);
    EXPECT_EQ(limiter.state().accumulator, 0u);
    EXPECT_EQ(limiter.state().deadline, late + period + 1);

    // And the frame after it waits for that deadline.
    limiter.pace(clock);
    EXPECT_GE(clock.now(), late + period + 1);
    EXPECT_EQ(clock.sleeps, 1);
}

TEST(HalFrameLimiter, AFrameThreePeriodsLateDoesNotWaitAndTheNextDeadlinesStayOnTheGrid) {
    FrameLimiter limiter;
    limiter.configure(60, kNanosecondCounter);
    FakeClock clock(0, 1'000);
    limiter.pace(clock); // arms at 0 + step 1
    const std::uint64_t armed = limiter.state().deadline;
    clock.set(armed + 3 * limiter.state().period);
    const std::uint64_t late = clock.now();

    // The late frame and the two after it (which take no time) do not wait: their deadlines lie behind.
    for (int frame = 0; frame < 3; ++frame) {
        limiter.pace(clock);
        EXPECT_EQ(clock.now(), late);
    }
    EXPECT_EQ(clock.sleeps + clock.yields, 0);
    // Deadlines moved by whole steps from the armed one: steps 2, 3 and 4 (each period or period + 1).
    const std::uint64_t period = limiter.state().period;
    EXPECT_EQ(limiter.state().deadline, armed + 3 * period + 2);
    // The third catches the grid up; the next frame waits for the deadline on the old grid.
    limiter.pace(clock);
    EXPECT_GE(clock.now(), armed + 3 * period + 2);
    EXPECT_EQ(limiter.state().deadline, armed + 4 * period + 3);
}

} // namespace
