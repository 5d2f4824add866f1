/*
 * Stateless conversions for stick, look and sensitivity values, plus the switching of SDL's
 * relative mouse mode. The caller owns the mode flag, which records what SDL last accepted, so a
 * refused switch is tried again on the next call.
 */
#include "app/loop/input/input_operations.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cx::platform {
namespace {

constexpr double kStickTravel = 128.0;
constexpr std::int32_t kLowestScaledPercent = 4;
constexpr std::int32_t kHighestPercent = 400;
constexpr double kLowSensitivityScale = 0.05;

double clampLookComponent(double value) noexcept {
    // The finite test comes first because std::clamp would pass a NaN through.
    return std::isfinite(value) ? std::clamp(value, -kLookDeltaLimit, kLookDeltaLimit) : 0.0;
}

// Relative motion SDL gathered before the switch belongs to the old mode.
void dropRelativeMotion() noexcept {
    SDL_GetRelativeMouseState(nullptr, nullptr);
}

} // namespace

std::uint16_t padButtonWord(const PADRAW& pad) noexcept {
    return Hal_PadButtonWord(pad);
}

double normalizeStickAxis(int v, int deadZone) noexcept {
    const int magnitude = std::abs(v);
    if (magnitude <= deadZone) {
        return 0.0;
    }
    const double travel = kStickTravel - deadZone;
    // With a dead zone of 24 the travel is 104, so v = 76 gives 52 / 104 = 0.5 and v = -128 gives
    // -1. A dead zone of 128 or more leaves no travel to divide by.
    const double value = travel > 0.0 ? std::min((magnitude - deadZone) / travel, 1.0) : 1.0;
    return v < 0 ? -value : value;
}

LookDelta clampLookDelta2(LookDelta delta) noexcept {
    return {clampLookComponent(delta.x), clampLookComponent(delta.y)};
}

void releaseRelativeMouse(bool& relative) noexcept {
    if (!relative) {
        return;
    }
    // Without SDL video there is no mode to leave, so the flag just clears.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_SetRelativeMouseMode(SDL_FALSE) == 0) {
        relative = false;
    }
    dropRelativeMotion();
}

void setRelativeMouse(bool& relative, bool on) noexcept {
    if (on == relative) {
        return;
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0) {
        relative = on;
    }
    dropRelativeMotion();
}

double mouseSensitivityScale(std::int32_t percent) noexcept {
    // Zero and negative settings land here too; 5 percent also gives 0.05, so the scale has no
    // jump.
    if (percent <= kLowestScaledPercent) {
        return kLowSensitivityScale;
    }
    return std::min(percent, kHighestPercent) / 100.0;
}

InputMapperConfig gameplayMapperConfig(std::int32_t mouseSensitivity) noexcept {
    const double scale = mouseSensitivityScale(mouseSensitivity);
    return InputMapperConfig{
        .moveDeadzone = 0.1875,
        .lookDeadzone = 0.25,
        .mouseSensitivityX = 3.0 * scale,
        .mouseSensitivityY = 2.75 * scale,
        .stickLookFactorX = 1.0,
        .stickLookFactorY = 1.0,
        .invertLook = false,
    };
}

} // namespace cx::platform
