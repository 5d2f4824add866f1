#include "platform/hal/frame/hal_frame_limiter.h"

#include "platform/hal/render/hal_render_settings.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sched.h>

namespace cx::platform::detail {

void FrameLimiter::configure(int limit, std::uint64_t frequency) {
    state_ = {};
    state_.limit = std::clamp(limit, 0, kFrameLimitMaximum);
    state_.frequency = frequency;
    if (state_.limit > 0) {
        state_.period = frequency / static_cast<std::uint64_t>(state_.limit);
        state_.remainder = frequency % static_cast<std::uint64_t>(state_.limit);
    }
}

std::uint64_t FrameLimiter::nextStep() {
    state_.accumulator += state_.remainder;
    const auto limit = static_cast<std::uint64_t>(state_.limit);
    if (state_.accumulator >= limit) {
        state_.accumulator -= limit;
        return state_.period + 1;
    }
    return state_.period;
}

void FrameLimiter::pace(FrameClock& clock) {
    if (state_.limit == 0 || state_.frequency == 0) {
        return;
    }
    std::uint64_t now = clock.now();
    const std::uint64_t step = nextStep();
    if (state_.deadline == 0) {
        state_.deadline = now + step;
        return;
    }
    if (now > state_.deadline && now - state_.deadline > 4 * state_.period) {
        state_.accumulator = 0;
        state_.deadline = now + step;
        return;
    }
    // The timer wakes 1.5 ms early; the rest is spent yielding, which is exact to the scheduler's slice.
    const std::uint64_t spinCounts = state_.frequency * 15 / 10000;
    while (now < state_.deadline) {
        const std::uint64_t remaining = state_.deadline - now;
        if (remaining > spinCounts) {
            clock.sleep(remaining - spinCounts);
        } else {
            clock.yield();
        }
        now = clock.now();
    }
    // From the old deadline, not from now: a frame that was a little late is caught up by the next ones.
    state_.deadline += step;
}

} // namespace cx::platform::detail

namespace {

// SDL's performance counter, with a relative sleep on the monotonic clock in place of a waitable timer; it
// needs no timer object, so there is no path without one.
class SystemFrameClock final : public cx::platform::detail::FrameClock {
public:
    explicit SystemFrameClock(std::uint64_t frequency) : frequency_(frequency) {}

    std::uint64_t now() override { return SDL_GetPerformanceCounter(); }

    void sleep(std::uint64_t counts) override {
        constexpr std::uint64_t kNanosecondsPerSecond = 1'000'000'000;
        const std::uint64_t nanoseconds =
            counts / frequency_ * kNanosecondsPerSecond + counts % frequency_ * kNanosecondsPerSecond / frequency_;
        timespec wait{static_cast<time_t>(nanoseconds / kNanosecondsPerSecond),
                      static_cast<long>(nanoseconds % kNanosecondsPerSecond)};
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, &wait) == EINTR) {
        }
    }

    void yield() override { sched_yield(); }

private:
    std::uint64_t frequency_;
};

cx::platform::detail::FrameLimiter gLimiter;

} // namespace

void Hal_Sys_ConfigureFrameLimiter(int limit) {
    Hal_RenderSettings.frameLimit = std::clamp(limit, 0, cx::platform::detail::kFrameLimitMaximum);
    gLimiter.configure(Hal_RenderSettings.frameLimit, SDL_GetPerformanceFrequency());
}

void Hal_Sys_LimitFrameRate() {
    const std::uint64_t frequency = gLimiter.state().frequency;
    if (frequency == 0) {
        return;
    }
    SystemFrameClock clock(frequency);
    gLimiter.pace(clock);
}
