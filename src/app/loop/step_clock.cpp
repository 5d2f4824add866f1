#include "app/loop/step_clock.h"

#include <algorithm>
#include <cmath>

namespace cx::platform {

double StepClock::addFrameTime(double seconds) noexcept {
    // NaN fails both comparisons of std::clamp and would poison the accumulator for the rest of the mission.
    const double clamped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kFrameTimeMax);
    accumulator_ = std::min(accumulator_ + clamped, kAccumulatorCap);
    sinceLastStep_ += clamped;
    return clamped;
}

bool StepClock::due() const noexcept {
    return accumulator_ + kStepTolerance >= kGuestStep;
}

StepClock::StepAction StepClock::decide(bool inFlight, bool ready) const noexcept {
    if (!due()) {
        return StepAction::None;
    }
    if (inFlight) {
        return ready ? StepAction::Collect : StepAction::None;
    }
    return StepAction::Start;
}

void StepClock::completeStep() noexcept {
    accumulator_ = std::max(accumulator_ - kGuestStep, 0.0);
    sinceLastStep_ = 0.0;
}

void StepClock::reset() noexcept {
    accumulator_ = 0.0;
}

double StepClock::interpolation(bool asynchronous) const noexcept {
    const double elapsed = asynchronous ? sinceLastStep_ : accumulator_;
    return std::clamp(elapsed / kGuestStep, 0.0, 1.0);
}

} // namespace cx::platform
