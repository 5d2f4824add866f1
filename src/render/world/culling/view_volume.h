#pragma once

// The early outs of the world build and the model passes: whole terrain sections, objects and point sets that
// cannot reach the screen are skipped before any of their polygons is projected. The tests are conservative:
// whatever might show is kept, and so is whatever reaches close to the eye, where the near-plane path
// decides.

#include "game/session/world/world_geometry.h"
#include "math/gte_matrix.h"

#include <array>
#include <cstdint>
#include <span>

namespace cx::platform {

// The frame's camera in doubles: a world point p lies in view space at rotation * p + translation, with the
// rotation's rows right, up and forward at 1.0 = 1, and the screen distance H of the view pyramid.
struct ViewVolume {
    std::array<double, 9> rotation{}; // row by row
    std::array<double, 3> translation{};
    double projectionDistance = 1.0; // at least 1

    bool operator==(const ViewVolume&) const = default;
};

// The view volume of a camera matrix: its registered precise basis and translation while both are current for
// this very matrix object, else its integer terms at 1/4096 and its integer translation. A projection
// distance below 1 is taken as 1.
ViewVolume buildViewVolume(const math::GteMatrix& camera, std::int32_t projectionDistance) noexcept;

// True when the points, taken as world points, can be skipped: all of them more than 32 units nearer than
// worldNearDistance, or, with none of them there, all beyond one side of the view pyramid widened to +-288 by
// +-192 projection units. A set with some points near the eye and some not is kept, as is an empty set. A
// point that is not a number keeps its set.
bool isPointSetOutsideView(const ViewVolume& view, std::span<const math::PrecisePoint> points) noexcept;

// The same test on the eight corners of a world-space box: a terrain section's bounds. A box whose minimum
// lies above its maximum is taken corner by corner as it stands.
bool isBoxOutsideView(const ViewVolume& view, const game::Box16& box) noexcept;

// The same test on the eight corners of a model-space box placed in the world by the object's pose
// (math::transformPoint: the pose's y translation is stored negated).
bool isModelBoxOutsideView(const ViewVolume& view, const game::Box16& box,
                           const math::GteMatrix& pose) noexcept;

} // namespace cx::platform
