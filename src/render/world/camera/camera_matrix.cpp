#include "render/world/camera/camera_matrix.h"

#include "core/error.h"
#include "platform/hal/gte/pgxp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cx::platform {
namespace {

using math::GteMatrix;
using math::PrecisePoint;

// Shorter vectors than this give no direction worth building a camera on.
constexpr double kMinCameraVectorLength = 0.0001;

// Eye coordinates are rounded within the guest's 32-bit world, so that the matrix's 64-bit dot products
// cannot overflow whatever the pose holds.
constexpr double kWorldCoordinateLimit = 2147483647.0;

double dot(const PrecisePoint& a, const PrecisePoint& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double length(const PrecisePoint& v) {
    return std::sqrt(dot(v, v));
}

PrecisePoint scaled(const PrecisePoint& v, double factor) {
    return {v.x * factor, v.y * factor, v.z * factor};
}

PrecisePoint cross(const PrecisePoint& a, const PrecisePoint& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

[[noreturn]] void throwDegenerate() {
    throw core::Error(core::ErrorKind::InvalidArgument, "Degenerate camera vector");
}

std::int16_t fixedPointTerm(double component) {
    return static_cast<std::int16_t>(std::lround(component * 4096.0));
}

std::int64_t roundedEye(double coordinate) {
    return std::lround(std::clamp(coordinate, -kWorldCoordinateLimit, kWorldCoordinateLimit));
}

} // namespace

CameraBasis buildLookAtBasis(const CameraPose& pose) {
    const PrecisePoint f{pose.target.x - pose.eye.x, pose.target.y - pose.eye.y, pose.target.z - pose.eye.z};
    const double forwardLength = length(f);
    // Tested as !(length > minimum) so that a NaN length, from a pose that is not finite, is degenerate too.
    if (!(forwardLength > kMinCameraVectorLength)) {
        throwDegenerate();
    }
    const PrecisePoint forward = scaled(f, 1.0 / forwardLength);
    // forward x (0, -1, 0), written out: its y term is always zero.
    const PrecisePoint r{forward.z, 0.0, -forward.x};
    const double rightLength = length(r);
    if (!(rightLength > kMinCameraVectorLength)) {
        throwDegenerate();
    }
    const PrecisePoint right = scaled(r, 1.0 / rightLength);
    return {.right = right, .up = cross(forward, right), .forward = forward};
}

GteMatrix buildGteCameraMatrix(const CameraPose& pose) {
    const CameraBasis basis = buildLookAtBasis(pose);
    const std::int64_t eye[3] = {roundedEye(pose.eye.x), roundedEye(pose.eye.y), roundedEye(pose.eye.z)};
    const PrecisePoint* rows[3] = {&basis.right, &basis.up, &basis.forward};
    GteMatrix matrix{};
    for (int i = 0; i < 3; ++i) {
        matrix.m[i][0] = fixedPointTerm(rows[i]->x);
        matrix.m[i][1] = fixedPointTerm(rows[i]->y);
        matrix.m[i][2] = fixedPointTerm(rows[i]->z);
        // The GTE adds the translation after the rotation, so it is the rotated eye, negated, at the
        // stored terms' own scale: what the console's camera code computes in integers.
        const std::int64_t rotatedEye =
            matrix.m[i][0] * eye[0] + matrix.m[i][1] * eye[1] + matrix.m[i][2] * eye[2];
        matrix.t[i] = static_cast<std::int32_t>(-(rotatedEye >> 12));
    }
    return matrix;
}

void registerPreciseCamera(const GteMatrix* matrix, const CameraPose& pose) {
    const CameraBasis basis = buildLookAtBasis(pose);
    if (matrix == nullptr) {
        return;
    }
    const PGXP_PreciseMatrix precise{{basis.right.x, basis.right.y, basis.right.z, basis.up.x, basis.up.y,
                                      basis.up.z, basis.forward.x, basis.forward.y, basis.forward.z}};
    PGXP_StoreMatrix(matrix, precise);
    PGXP_StoreTranslation(matrix, -dot(basis.right, pose.eye), -dot(basis.up, pose.eye),
                          -dot(basis.forward, pose.eye));
}

} // namespace cx::platform
