#pragma once

// The small operations of the gameplay loop's input: the pad word, stick bytes as axes, look clamping, the
// relative mouse mode and the mapper's tuning from the mouse sensitivity setting.

#include "platform/hal/pad/hal_pad.h"
#include "platform/input/input_mapper.h"
#include "platform/input/look_input.h"

#include <cstdint>

namespace cx::platform {

// The dead zone, in counts from the centre byte, under which a stick reads as centred.
inline constexpr int kStickDeadZone = 24;

// The active-low button word of a pad image.
std::uint16_t padButtonWord(const PADRAW& pad) noexcept;

// v is an axis byte minus 128: 0 within the dead zone, else the rest of the travel scaled to 0..1 with v's
// sign.
double normalizeStickAxis(int v, int deadZone) noexcept;

// Both components clamped to [-4096, 4096]; a non-finite one becomes 0.
LookDelta clampLookDelta2(LookDelta delta) noexcept;

// Leaves SDL's relative mouse mode when the flag says it is on (the flag clears when SDL agrees) and drops
// the motion gathered so far.
void releaseRelativeMouse(bool& relative) noexcept;

// Switches SDL's relative mouse mode when on differs from the flag (the flag follows when SDL agrees) and
// drops the motion gathered so far.
void setRelativeMouse(bool& relative, bool on) noexcept;

// The mouse scale of a MouseSensitivity percentage: percent / 100 above 4 (at most 400 counted), else 0.05.
double mouseSensitivityScale(std::int32_t percent) noexcept;

// The mapper's tuning at loop start for a MouseSensitivity percentage.
InputMapperConfig gameplayMapperConfig(std::int32_t mouseSensitivity) noexcept;

} // namespace cx::platform
