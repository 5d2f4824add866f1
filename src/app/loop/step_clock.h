#pragma once

#include <algorithm>
#include <cmath>

namespace cx::platform {

// The fixed 20 Hz guest clock of the gameplay loop. The guest runs the game's rules at exactly 20 steps per
// second of wall-clock time whatever the display rate, and the loop starts or collects at most one step per
// presented frame, so below 20 frames per second the game runs slower instead of bunching steps. Pure: the
// caller measures the frame time and hands it in.
class StepClock {
public:
    static constexpr double kGuestStep = 0.05;      // seconds of guest time per step (20 Hz)
    static constexpr double kStepTolerance = 1e-9;  // a step is due this close below a whole step
    static constexpr double kFrameTimeMax = 0.25;   // longer frames (a stall, a debugger) count as this
    static constexpr double kAccumulatorCap = 0.25; // bounds the catch-up after a stall to five steps

    enum class StepAction {
        None,    // no step this frame
        Collect, // the step in flight is ready: collect it
        Start,   // start a new step
    };

    // A measured frame time as every per-frame clock counts it: within [0, kFrameTimeMax], NaN as 0 (NaN
    // fails both comparisons of std::clamp and would poison an accumulator for the rest of the mission).
    static double clampFrameTime(double seconds) noexcept {
        return std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kFrameTimeMax);
    }

    // Clamps the frame time to [0, kFrameTimeMax] (NaN counts as 0), adds it to the accumulator (capped at
    // kAccumulatorCap) and to the time since the last completed step; returns the clamped time.
    // Inline, with the other per-frame steps: the loop calls them every presented frame.
    double addFrameTime(double seconds) noexcept {
        const double clamped = clampFrameTime(seconds);
        accumulator_ = std::min(accumulator_ + clamped, kAccumulatorCap);
        sinceLastStep_ += clamped;
        return clamped;
    }

    // A whole step of guest time has accumulated, within the tolerance.
    bool due() const noexcept { return accumulator_ + kStepTolerance >= kGuestStep; }

    // What the frame does: nothing when no step is due; with a step in flight, collect it once it is ready;
    // else start one.
    StepAction decide(bool inFlight, bool ready) const noexcept {
        if (!due()) {
            return StepAction::None;
        }
        if (inFlight) {
            return ready ? StepAction::Collect : StepAction::None;
        }
        return StepAction::Start;
    }

    // A step completed (synchronously, or an asynchronous one was collected): takes one step off the
    // accumulator, never below 0, and restarts the time since the last step. An asynchronous step pays only
    // here, when it is collected, so the accumulator keeps showing it as owed while it runs.
    void completeStep() noexcept {
        accumulator_ = std::max(accumulator_ - kGuestStep, 0.0);
        sinceLastStep_ = 0.0;
    }

    // Forgets the owed time (after a restore or a movie), keeping the time since the last step.
    void reset() noexcept;

    double accumulator() const noexcept { return accumulator_; }
    double sinceLastStep() const noexcept { return sinceLastStep_; }

    // The presentation's blend factor between the last two guest steps, in [0, 1]: the time since the last
    // completed step with asynchronous steps (a slow step holds it at 1 instead of extrapolating), else the
    // accumulator, over one step.
    double interpolation(bool asynchronous) const noexcept;

private:
    double accumulator_ = 0.0;
    double sinceLastStep_ = 0.0;
};

} // namespace cx::platform
