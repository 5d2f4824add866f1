/*
 * Gathers look input between game ticks and combines it into per-axis deltas. Mouse motion is a
 * sum that take empties, while the stick is a position that stands until the next add replaces it.
 */
#include "platform/input/look_input.h"

#include "platform/input/input_numbers.h"

namespace cx::platform {

void MouseLookAccumulator::add(const InputActionState& state) noexcept {
    mouseX += finiteOrZero(state.mouseLookX);
    mouseY += finiteOrZero(state.mouseLookY);
    stickX = finiteOrZero(state.stickLookX);
    stickY = finiteOrZero(state.stickLookY);
}

LookDelta MouseLookAccumulator::take() noexcept {
    // The sums are checked again because finite parts can still overflow when added.
    const LookDelta look{finiteOrZero(stickX + mouseX), finiteOrZero(stickY + mouseY)};
    // Mouse moves of 2 and 3 with the stick at 1 give 6; a second take without an add gives 1.
    mouseX = 0;
    mouseY = 0;
    return look;
}

void MouseLookAccumulator::reset() noexcept {
    *this = {};
}

void accumulateLookStep(LookDelta& delta, LookDelta base, LookDelta rate, double elapsedSeconds,
                        double periodSeconds) noexcept {
    const double period = finiteOrZero(periodSeconds);
    const double elapsed = finiteOrZero(elapsedSeconds);
    // With half a period elapsed, base 1, delta 2 and rate 4 give 1 + 2 + 2 = 5.
    const double factor = period > 0.0 && elapsed > 0.0 ? elapsed / period : 0.0;
    delta.x = finiteOrZero(finiteOrZero(base.x) + finiteOrZero(delta.x) + finiteOrZero(rate.x) * factor);
    delta.y = finiteOrZero(finiteOrZero(base.y) + finiteOrZero(delta.y) + finiteOrZero(rate.y) * factor);
}

LookDelta clampLookDelta(LookDelta delta) noexcept {
    return {clampedInput(delta.x, -kLookDeltaLimit, kLookDeltaLimit),
            clampedInput(delta.y, -kLookDeltaLimit, kLookDeltaLimit)};
}

void clearLookDelta(LookDelta& delta) noexcept {
    delta = {};
}

} // namespace cx::platform
