#include "game/session/player/player_locomotion.h"

namespace cx::game {

PlayerLocomotion::PlayerLocomotion(const FollowCameraParameters& follow, const AimCameraParameters& aim)
    : followCamera(follow), aimCamera(aim) {}

} // namespace cx::game
