// The session as the player body's movement resolver: a move lands on the floor under the new position or is
// refused.

#include "game/session/gameplay_session.h"

#include <cmath>

namespace cx::game {

bool GameplaySession::tryMove(PlayerLocomotion& body, double x, double z) {
    // The most a single move may climb or drop onto another surface.
    constexpr double kMaxStep = 160.0;
    const FloorHit hit = findFloor(x, z, body.y);
    if (hit.room >= worldModels_.size() || std::abs(hit.height - body.y) > kMaxStep ||
        isBodyBlocked(x, hit.height, z)) {
        return false;
    }
    body.x = x;
    body.y = hit.height;
    body.z = z;
    body.grounded = 1;
    updateCurrentRoom(hit.room, x, z);
    return true;
}

} // namespace cx::game
