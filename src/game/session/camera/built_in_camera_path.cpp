#include "game/session/camera/built_in_camera_path.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace cx::game {
namespace {

// The path keeps its points with y pointing up (negated on output), as the tables were authored.
using PathPoint = std::array<std::int32_t, 3>;
constexpr std::size_t kPathPoints = 11;

// The eye's waypoints; the eye moves towards each in turn.
constexpr std::array<PathPoint, kPathPoints> kEyePath{{
    {2379, 3204, 5982},
    {3132, 3078, 5750},
    {3257, 2994, 5532},
    {3072, 2914, 4335},
    {3108, 2839, 3729},
    {3276, 2747, 3218},
    {3438, 2698, 2952},
    {3802, 2624, 2714},
    {4336, 2567, 2548},
    {4804, 2492, 2640},
    {4849, 2301, 2812},
}};

// The target that goes with each eye waypoint; between two waypoints the target lies as far along its own
// chain as the eye has come along the eye's.
constexpr std::array<PathPoint, kPathPoints> kTargetPath{{
    {3559, 2426, 4480},
    {3546, 2423, 3739},
    {3845, 2425, 3038},
    {4751, 2300, 2849},
    {4759, 2300, 2849},
    {4760, 2298, 2849},
    {4767, 2298, 2849},
    {4775, 2298, 2849},
    {4780, 2298, 2849},
    {4788, 2298, 2849},
    {4793, 2298, 2849},
}};

// Where the eye starts, a few units short of the first waypoint, and the pose shown before the first step.
constexpr PathPoint kStartEye{2372, 3206, 5977};
constexpr PathPoint kStartTarget{3559, 2425, 4482};

// The most the eye moves in one step, and the distance at which a waypoint counts as reached.
constexpr std::int32_t kStepLength = 30;

// fixedSquareRoot of the squared length, summed in 32 bits as the PSX did.
std::int32_t fixedDistance(const PathPoint& from, const PathPoint& to) noexcept {
    std::uint32_t sum = 0;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const auto delta = static_cast<std::uint32_t>(to[axis]) - static_cast<std::uint32_t>(from[axis]);
        sum += delta * delta;
    }
    return fixedSquareRoot(sum);
}

CameraEyeTarget toWorld(const PathPoint& eye, const PathPoint& target) noexcept {
    return {
        {static_cast<double>(eye[0]), -static_cast<double>(eye[1]), static_cast<double>(eye[2])},
        {static_cast<double>(target[0]), -static_cast<double>(target[1]), static_cast<double>(target[2])}};
}

} // namespace

CameraEyeTarget builtInCameraPath(std::uint32_t ticks) noexcept {
    if (ticks == 0) {
        return toWorld(kStartEye, kStartTarget);
    }
    PathPoint eye = kStartEye;
    PathPoint target = kStartTarget;
    std::size_t next = 0;
    // The walk reaches the last waypoint, and returns, on step kBuiltInCameraPathTicks; the bound only makes
    // that visible.
    const std::uint32_t steps = std::min(ticks, kBuiltInCameraPathTicks);
    for (std::uint32_t step = 0; step < steps; ++step) {
        const FixedVector delta{kEyePath[next][0] - eye[0], kEyePath[next][1] - eye[1],
                                kEyePath[next][2] - eye[2]};
        const std::int32_t distance = fixedDistance(eye, kEyePath[next]);
        if (distance <= kStepLength) {
            if (next + 1 == kPathPoints) {
                return toWorld(kEyePath.back(), kTargetPath.back());
            }
            // The next waypoint becomes the goal; this step still closes on the one just reached.
            ++next;
        }
        const FixedVector unit = normalizeFixedVector(delta);
        const std::int32_t length = std::min(distance, kStepLength);
        // Division truncates towards zero: the fraction is dropped and the sign kept.
        eye[0] += unit.x * length / 4096;
        eye[1] += unit.y * length / 4096;
        eye[2] += unit.z * length / 4096;

        const std::size_t previous = next == 0 ? 0 : next - 1;
        const std::int64_t covered = fixedDistance(kEyePath[previous], eye);
        const std::int64_t span = fixedDistance(kEyePath[previous], kEyePath[next]);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const std::int64_t from = kTargetPath[previous][axis];
            const std::int64_t to = kTargetPath[next][axis];
            target[axis] = span == 0 ? kTargetPath[previous][axis]
                                     : static_cast<std::int32_t>(from + (to - from) * covered / span);
        }
    }
    return toWorld(eye, target);
}

} // namespace cx::game
