#pragma once

// Look input gathered between the 20 Hz game ticks: the mouse's motion adds up over the frames of a tick, the
// stick's latest position stands.
#include "platform/input/input_mapper.h"

namespace cx::platform {

struct LookDelta {
    double x = 0;
    double y = 0;

    friend bool operator==(const LookDelta&, const LookDelta&) = default;
};

inline constexpr double kLookDeltaLimit = 4096.0;

struct MouseLookAccumulator {
    double mouseX = 0;
    double mouseY = 0;
    double stickX = 0;
    double stickY = 0;

    // Adds the frame's mouse look and replaces the stick look.
    void add(const InputActionState& state) noexcept;
    // Latest stick look plus the gathered mouse look (0 for a non-finite sum); the mouse part is cleared.
    LookDelta take() noexcept;
    void reset() noexcept;
};

// delta := base + delta + rate x (elapsed / period) per axis; a non-positive period gives no rate part, a
// non-positive elapsed time counts as 0, a non-finite result becomes 0.
void accumulateLookStep(LookDelta& delta, LookDelta base, LookDelta rate, double elapsedSeconds,
                        double periodSeconds) noexcept;

// Each axis sanitised and clamped to -4096..4096.
LookDelta clampLookDelta(LookDelta delta) noexcept;
void clearLookDelta(LookDelta& delta) noexcept;

} // namespace cx::platform
