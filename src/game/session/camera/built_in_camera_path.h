#pragma once

// The camera that flies over the level while the intro runs and the guest has not yet shown a frame: an eye
// that walks a fixed chain of eleven points at a bounded speed, with its target sliding along a second chain
// in step. Integer arithmetic throughout, as the PSX did it, so every tick's pose is the same on every
// machine.

#include "game/session/world/world_geometry.h"

#include <cstdint>

namespace cx::game {

// An eye and the point it looks at, in the session's world space (y grows downwards).
struct CameraEyeTarget {
    WorldPoint eye;
    WorldPoint target;

    bool operator==(const CameraEyeTarget&) const = default;
};

// The steps the path takes to reach its last point; this and every later tick give that point's pose.
inline constexpr std::uint32_t kBuiltInCameraPathTicks = 194;

// The path's pose after ticks guest steps. Keeps no state: every call walks the path from its start, at most
// kBuiltInCameraPathTicks steps.
CameraEyeTarget builtInCameraPath(std::uint32_t ticks) noexcept;

} // namespace cx::game
