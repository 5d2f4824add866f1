#pragma once

#include <cstdint>

// The frame limiter: the last step of Hal_EndFrame holds the next frame back until its deadline on a grid of
// frequency / limit performance-counter counts. It sleeps on a timer until 1.5 ms before the deadline and
// gives up its time slice for the rest, so pacing stays within a fraction of a millisecond without burning a
// core. A fractional accumulator spreads the remainder of the division, so the long-run rate is exact.

namespace cx::platform::detail {

// The clock and the waits the limiter uses, in performance-counter counts.
class FrameClock {
public:
    virtual ~FrameClock() = default;
    virtual std::uint64_t now() = 0;
    // Sleeps about this many counts.
    virtual void sleep(std::uint64_t counts) = 0;
    // Gives up the rest of the time slice.
    virtual void yield() = 0;
};

struct FrameLimiterState {
    int limit = 0;                // frames per second, 0 (off) to 1000
    std::uint64_t frequency = 0;  // counts per second
    std::uint64_t period = 0;     // frequency / limit
    std::uint64_t remainder = 0;  // frequency mod limit
    std::uint64_t accumulator = 0; // collects the remainder frame by frame
    std::uint64_t deadline = 0;   // when the next frame may start; 0: not armed
    friend bool operator==(const FrameLimiterState&, const FrameLimiterState&) = default;
};

inline constexpr int kFrameLimitMaximum = 1000;

class FrameLimiter {
public:
    // Takes a limit (clamped to 0..1000) and the counter frequency; the limiter is unarmed afterwards and arms
    // itself at the next frame.
    void configure(int limit, std::uint64_t frequency);

    // Waits until the frame's deadline and moves the deadline one step along the grid. The first frame after
    // configuring only arms it. A frame more than four periods late re-arms it from now without waiting; one
    // that is less late does not wait and keeps the grid, so the next frames catch up.
    void pace(FrameClock& clock);

    const FrameLimiterState& state() const { return state_; }

private:
    std::uint64_t nextStep();

    FrameLimiterState state_;
};

} // namespace cx::platform::detail

// Sets the frame limit (clamped to 0..1000, also into Hal_RenderSettings) and restarts the limiter with the
// performance-counter frequency. The host set-up calls it, and the overlay when the user changes the limit.
void Hal_Sys_ConfigureFrameLimiter(int limit);

// The limiter of the running program, on SDL's performance counter; the last step of Hal_EndFrame.
void Hal_Sys_LimitFrameRate();
