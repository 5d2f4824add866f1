#pragma once

// The camera as the GTE sees it: an orthonormal basis looking from the eye at the target, its fixed-point
// matrix, and the same camera in double precision beside that matrix, so that the platform's precise
// geometry projects without the matrix's rounding.

#include "math/gte_matrix.h"
#include "render/world/camera/camera_pose.h"

namespace cx::platform {

// Unit vectors, rows of the camera matrix in this order. Built against the world up direction (0, -1, 0):
// world y grows downwards.
struct CameraBasis {
    math::PrecisePoint right;
    math::PrecisePoint up;
    math::PrecisePoint forward;

    bool operator==(const CameraBasis&) const = default;
};

// The basis of a camera. Throws cx::core::Error (InvalidArgument, "Degenerate camera vector") when the eye
// and the target lie within 0.0001 of each other, when the camera looks straight up or down, or when the pose
// is not finite.
CameraBasis buildLookAtBasis(const CameraPose& pose);

// The GTE camera matrix of a pose: the basis rows at 4096 = 1.0 and the translation that takes the eye
// (rounded to whole units) to the origin. Throws as buildLookAtBasis.
math::GteMatrix buildGteCameraMatrix(const CameraPose& pose);

// Records the pose's precise basis and translation for `matrix`, which should be the pose's own matrix from
// buildGteCameraMatrix. The precise tables are keyed by the matrix's address and hold only while its integer
// terms and translation stay as they were: a registered camera matrix must stay at one address, unchanged,
// for as long as it is drawn with. A null matrix records nothing (the pose is still checked). Throws as
// buildLookAtBasis.
void registerPreciseCamera(const math::GteMatrix* matrix, const CameraPose& pose);

} // namespace cx::platform
