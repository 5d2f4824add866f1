/*
 * Turns two world points into the guest's move request, passing each coordinate through one
 * conversion that gives a defined 32-bit result for every double.
 */
#include "game/session/player/player_position_request.h"

#include <cmath>
#include <limits>

namespace cx::game {
namespace {

// The guest's integer coordinate for a body coordinate: rounded half away from zero, within 32 bits.
std::int32_t guestCoordinate(double value) noexcept {
    // NaN fails both range comparisons below, so without this test it would reach the cast.
    if (std::isnan(value)) {
        return 0;
    }
    const double rounded = std::round(value);
    // The limits are tested before the cast, since casting an out-of-range double is undefined;
    // infinities stop here too, while -2.5 passes and becomes -3.
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
        return std::numeric_limits<std::int32_t>::min();
    }
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<std::int32_t>(rounded);
}

} // namespace

LegacyPlayerPositionRequest playerPositionRequest(const WorldPoint& now, const WorldPoint& before) noexcept {
    LegacyPlayerPositionRequest request;
    request.position = {guestCoordinate(now.x), guestCoordinate(now.y), guestCoordinate(now.z)};
    request.previousPosition = {guestCoordinate(before.x), guestCoordinate(before.y), guestCoordinate(before.z)};
    request.hasPreviousPosition = true;
    return request;
}

} // namespace cx::game
