#pragma once

// The camera as the world renderer receives it: where the eye is, what it looks at and the GTE screen distance
// H it projects with. Points are in the guest's world convention (y grows downwards).

#include "game/session/camera/gameplay_camera_pose.h"
#include "math/gte_matrix.h"

#include <cstdint>

namespace cx::platform {

struct CameraPose {
    math::PrecisePoint eye;
    math::PrecisePoint target;
    std::int32_t projectionDistance = 320;
    // The session camera's animation state word, carried unchanged for the passes that read it.
    std::int32_t animationState = 0;

    bool operator==(const CameraPose&) const = default;
};

// The session's camera as the renderer's pose.
constexpr CameraPose cameraPoseOf(const game::GameplayCameraPose& pose) noexcept {
    return {.eye = {pose.eyeX, pose.eyeY, pose.eyeZ},
            .target = {pose.targetX, pose.targetY, pose.targetZ},
            .projectionDistance = pose.projectionDistance,
            .animationState = pose.animationState};
}

} // namespace cx::platform
