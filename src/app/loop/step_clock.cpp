/*
 * Drops the owed guest time and gives the blend factor: 0.02 s elapsed is 0.4 of a step.
 */
#include "app/loop/step_clock.h"

#include <algorithm>

namespace cx::platform {

void StepClock::reset() noexcept {
    accumulator_ = 0.0;
}

double StepClock::interpolation(bool asynchronous) const noexcept {
    const double elapsed = asynchronous ? sinceLastStep_ : accumulator_;
    return std::clamp(elapsed / kGuestStep, 0.0, 1.0);
}

} // namespace cx::platform
