#pragma once

// The one camera of a frame, as renderers, texture residency and the host aim ray ask for it. Points are in the
// session's world convention (y grows downwards).

#include <cstdint>

namespace cx::game {

struct GameplayCameraPose {
    double eyeX = 0.0;
    double eyeY = 0.0;
    double eyeZ = 0.0;
    double targetX = 0.0;
    double targetY = 0.0;
    double targetZ = 0.0;
    std::int32_t projectionDistance = 320;
    // Written only by the first-person and stored-follow cases; other cases leave what the caller set.
    std::int32_t animationState = 0;

    bool operator==(const GameplayCameraPose&) const = default;
};

} // namespace cx::game
