// The guest's line-of-sight questions, answered with the session's own collision geometry: the room model
// list and the blocking objects. Runs on the thread that steps the guest while the main thread waits for the
// step, so it reads only what the main thread leaves alone during a step (world models, room lists, slots)
// and takes no lock.

#include "game/session/gameplay_session.h"
#include "game/session/world/session_clearance.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace cx::game {
namespace {

// Sample offsets from the target's centre: up and down to its head and feet, and to each side of it.
constexpr double kSampleRise = 72.0;
constexpr double kCrouchedSampleDrop = 36.0;
constexpr double kSideOffset = 58.0;

WorldPoint pointOf(const LegacyNativePoint& point) noexcept {
    return {static_cast<double>(point.x), static_cast<double>(point.y), static_cast<double>(point.z)};
}

// The VM hands points with y up; the session's world keeps y down. The one value without a negation
// saturates.
LegacyNativePoint turnedDown(const LegacyNativePoint& point) noexcept {
    const std::int32_t y = point.y == std::numeric_limits<std::int32_t>::min()
                               ? std::numeric_limits<std::int32_t>::max()
                               : -point.y;
    return {point.x, y, point.z};
}

} // namespace

bool GameplaySession::hasLineOfSight(const LegacyNativePoint& observer, const LegacyNativePoint& target,
                                     bool crouched) const noexcept {
    const WorldPoint from = pointOf(observer);
    const WorldPoint centre = pointOf(target);
    const double dx = centre.x - from.x;
    const double dz = centre.z - from.z;
    const double distance = std::hypot(dx, dz);
    // Across the line of sight in the x-z plane; along x when the two points share x and z.
    double sideX = kSideOffset;
    double sideZ = 0.0;
    if (distance > 0.0) {
        sideX = kSideOffset * -dz / distance;
        sideZ = kSideOffset * dx / distance;
    }
    const std::array<WorldPoint, 5> samples{{
        centre,
        {centre.x, centre.y - kSampleRise, centre.z},
        {centre.x, centre.y + (crouched ? kCrouchedSampleDrop : kSampleRise), centre.z},
        {centre.x + sideX, centre.y, centre.z + sideZ},
        {centre.x - sideX, centre.y, centre.z - sideZ},
    }};
    // A sample counts when nothing lies between it and the observer, and, unless it is the centre itself,
    // nothing between it and the centre: a point past the edge of a pillar does not make a hidden target
    // visible. The centre is asked alone, as most targets are seen at once; the other eight segments are then
    // asked in one walk, which gives the same answers as asking them in turn.
    if (segmentClearance(from, centre, true) >= 1.0) {
        return true;
    }
    std::array<ClearanceSegment, 8> segments{};
    for (std::size_t i = 0; i < 4; ++i) {
        segments[2 * i] = {from, samples[i + 1]};
        segments[2 * i + 1] = {centre, samples[i + 1]};
    }
    std::array<double, 8> clearances{};
    segmentClearances(*this, segments, true, clearances);
    for (std::size_t i = 0; i < 4; ++i) {
        if (clearances[2 * i] >= 1.0 && (samples[i + 1] == centre || clearances[2 * i + 1] >= 1.0)) {
            return true;
        }
    }
    return false;
}

LegacyNativeMissionBridge::LineOfSightCallback GameplaySession::lineOfSightCallback() const {
    return [this](const LegacyNativePoint& observer, const LegacyNativePoint& target, bool crouched) {
        return hasLineOfSight(turnedDown(observer), turnedDown(target), crouched);
    };
}

} // namespace cx::game
