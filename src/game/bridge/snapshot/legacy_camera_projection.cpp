#include "game/bridge/snapshot/legacy_camera_projection.h"

#include "game/bridge/snapshot/legacy_mission_snapshot.h"

#include <cmath>
#include <numbers>

namespace cx::game {

std::uint16_t legacyCameraProjectionDistance(std::int32_t storedDistance, std::int32_t fieldAngle) noexcept {
    if (fieldAngle >= 2048) {
        return static_cast<std::uint16_t>(static_cast<std::uint32_t>(storedDistance));
    }
    // Half the angle, towards zero; halving first keeps even the most negative word in range.
    const std::int32_t halfAngle = fieldAngle / 2;
    const double theta = halfAngle * (2.0 * std::numbers::pi) / 4096.0;
    const std::int64_t sine = std::lround(std::sin(theta) * 4096.0);
    const std::int64_t cosine = std::lround(std::cos(theta) * 4096.0);
    if (cosine == 0) {
        return 0xFFFF;
    }
    // |sine| <= 4096, so the product stays far inside 64 bits, and |tangent| <= 2^24.
    const std::int64_t tangent = sine * 4096 / cosine;
    if (tangent == 0) {
        return 0xFFFF;
    }
    const std::int64_t distance = std::int64_t{0xC0000} / tangent;
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(distance));
}

std::uint16_t legacyCameraProjectionDistance(const LegacyMissionSnapshot& snapshot) noexcept {
    return legacyCameraProjectionDistance(snapshot.projectionDistance, snapshot.fieldOfView);
}

} // namespace cx::game
