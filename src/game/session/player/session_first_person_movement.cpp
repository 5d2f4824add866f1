// The host first-person aim's native body: while the player aims, the host steers the body and the guest player
// follows it; when aim is released the guest takes the aim heading back. Also the per-step tick counters.

#include "game/session/gameplay_session.h"
#include "game/session/player/player_position_request.h"
#include "game/session/player/session_input.h"

#include <cmath>
#include <memory>
#include <string_view>

namespace cx::game {
namespace {

// Below this a coordinate has not moved.
constexpr double kMoveEpsilon = 1e-4;
// A screen fade steps down by this much per completed guest step, and ends below kFadeFloor.
constexpr std::uint8_t kFadeStep = 15;
constexpr std::uint8_t kFadeFloor = 16;
// Actors in this pose class are dead and hold their last frame.
constexpr std::uint8_t kDeadPoseClass = 12;

} // namespace

void GameplaySession::updateFirstPersonMovement(const GameplayInput& input) {
    const auto fault = [this](std::string_view reason) {
        faulted_ = true;
        stopped_ = 1;
        faultReason_ = reason;
    };
    LegacyNativeMissionBridge* const bridge = bridge_.get();
    const bool guestLive = bridge != nullptr && bridge->running && !bridge->ended;
    // The guest lets the host steer its player: in play, neither busy nor restricted.
    const auto guestPermitsHostAim = [&] {
        if (!guestLive) {
            return false;
        }
        const std::shared_ptr<const LegacyMissionSnapshot> snapshot = bridge->currentSnapshot();
        return snapshot != nullptr && snapshot->inPlay && playerFreeForHostAim(*snapshot);
    };
    const auto disengage = [this] {
        hostAimEngaged_ = false;
        restoredHeading_.reset();
    };

    if (!input.aim) {
        if (!aimRequested_) {
            return;
        }
        // Released: the body, and then the guest player, face where the player aimed.
        if (hostAimEngaged_ && guestPermitsHostAim()) {
            locomotion_.heading = wrapHeading(locomotion_.aimHeading);
            restoredHeading_ = locomotion_.heading;
            locomotion_.forwardInput = 0.0;
            locomotion_.strafeInput = 0.0;
            locomotion_.turnRate = 0.0;
            if (locomotion_.aimSteering == 0) {
                locomotion_.aimHeading = locomotion_.heading;
            }
            locomotion_.updateCamera();
            if (!bridge->writePlayerHeading(locomotion_.heading)) {
                fault("host-heading-restore");
            }
        } else {
            disengage();
        }
        locomotion_.step(GameplayInput{}, *this);
        return;
    }

    if (locomotion_.inventory.health == 0 || !guestLive || !bridge->playerControlReady) {
        return;
    }
    if (!guestPermitsHostAim()) {
        if (locomotion_.aimSteering != 0) {
            locomotion_.step(GameplayInput{}, *this);
        }
        disengage();
        return;
    }
    if (isFirstPersonAimActive() != 1 || !hostAimEngaged_) {
        savedBodyHeading_ = locomotion_.heading;
        hostAimEngaged_ = true;
    }

    const WorldPoint before{locomotion_.x, locomotion_.y, locomotion_.z};
    GameplayInput aimOnly;
    aimOnly.aim = true;
    aimOnly.aimDeltaX = input.aimDeltaX;
    aimOnly.aimDeltaY = input.aimDeltaY;
    aimOnly.crouchHeld = input.crouchHeld;
    locomotion_.step(aimOnly, *this);

    const WorldPoint now{locomotion_.x, locomotion_.y, locomotion_.z};
    const bool moved = std::abs(now.x - before.x) > kMoveEpsilon || std::abs(now.y - before.y) > kMoveEpsilon ||
                       std::abs(now.z - before.z) > kMoveEpsilon;
    if (moved && !bridge->writePlayerPosition(playerPositionRequest(now, before))) {
        fault("host-position-write");
    }
}

void GameplaySession::advanceTickCounters() {
    ++locomotion_.movementCycleCounter;
    if (locomotion_.actionState != PlayerLocomotion::NoAction) {
        ++locomotion_.actionTickCounter;
    }
    locomotion_.subTickCounter = 0;
    screenFadeLevel_ = screenFadeLevel_ < kFadeFloor ? std::uint8_t{0}
                                                     : static_cast<std::uint8_t>(screenFadeLevel_ - kFadeStep);
    for (MissionObjectRuntimeState& state : runtimeStates_) {
        if (state.active != 0 && state.poseClass != kDeadPoseClass) {
            ++state.animationCounterA;
            ++state.animationCounterB;
        }
    }
}

} // namespace cx::game
