#include "game/session/gameplay_session.h"

namespace cx::game {

namespace {

// Until the guest hands the player over, the body shows the intro's kneel: first the stand-to-kneel motion,
// then the kneel it ends in.
constexpr std::uint32_t kIntroKneelingTicks = 10;

} // namespace

PlayerAnimationRequest GameplaySession::playerAnimationRequest() const noexcept {
    PlayerAnimationRequest request;
    request.weapon = locomotion_.inventory.currentWeapon;
    request.weaponClass = actorWeaponClass(request.weapon);
    if (mode_ == GameplayMode::Intro) {
        request.movementType = modeTicks_ < kIntroKneelingTicks ? PlayerLocomotion::CrouchingDownAnimation
                                                                : PlayerLocomotion::Crouched;
        return request;
    }
    request.movementType = locomotion_.animationState();
    switch (locomotion_.actionState) {
    case PlayerLocomotion::Fire:
        request.stance = FireStance;
        break;
    case PlayerLocomotion::Reload:
        request.stance = ReloadStance;
        break;
    case PlayerLocomotion::WeaponChange:
        request.stance = DrawStance;
        break;
    default:
        request.stance = isFirstPersonAimActive() == 1 ? AimStance : NoStance;
        break;
    }
    return request;
}

} // namespace cx::game
