#pragma once

// The look of a light's glow: how much of it is left at a distance (smoothFade) and how a coloured light
// tints it (computeGlowTint). Lamp faces fade with them, and the flame and guest-sprite drawing tint their
// volumes with the same record.

#include "render/models/fire_records.h"
#include "render/models/model_pose_records.h"

#include <cstdint>

namespace cx::platform {

// The weight (0..1) of a glow at a 12-bit depth-cue factor: whole up to 40 % of the range, none from 96 %,
// a smooth step between.
double smoothFade(std::int32_t factor) noexcept;

// The tint of a glow in `base` under `light`: each channel base x light / 128 held to 0..255, the ratios of
// the channels to the largest, and the five brightness terms of that largest channel's level. A black light
// stands for the neutral (128, 128, 128): the caller's colour is not written.
GlowTint computeGlowTint(ModelColour base, ModelColour light) noexcept;

} // namespace cx::platform
