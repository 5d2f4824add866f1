/*
 * Turns an actor's state into the key of the clip it shows, and clears most inputs of that choice
 * when the actor stops animating. While health is not 0, a chain of flag tests may settle the key
 * at once. What falls through is decided by the pose class, with the movement type, weapon,
 * stance, shot counters and sub-kind filling in the rest.
 */
#include "game/session/objects/mission_object_runtime_state.h"

#include <cstdint>
#include <utility>

namespace cx::game {
namespace {

// A (movement type, action code) pair of the catalogue.
using MovementAndAction = std::pair<std::uint32_t, std::uint8_t>;

// The catalogue's movement type for the import's (and construction's) movement types.
std::uint32_t catalogueMovement(std::uint8_t movementType) noexcept {
    // Types 1 and 3 share one catalogue movement, and the later ones shift down by one: 4 gives 3,
    // 7 gives 6. Type 0 and anything above 7 give 0.
    switch (movementType) {
    case 1:
    case 3: return 1;
    case 2: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 5;
    case 7: return 6;
    default: return 0;
    }
}

// The dying and dead clips come in three sub-kinds.
std::uint8_t subKindAction(std::uint8_t subKind, std::uint8_t first) noexcept {
    // With first = 13, sub-kinds 0 to 2 give 13 to 15; a higher sub-kind falls back to action 0.
    return subKind <= 2 ? static_cast<std::uint8_t>(first + subKind) : 0;
}

} // namespace

void MissionObjectRuntimeState::retire() noexcept {
    poseClass = 0;
    movementType = 0;
    fireState = 0;
    distanceMoved = 0.0;
    counters[kLastShotCounter] = 0;
    movingVariant = 0;
    standingVariant = 0;
    secondSpecial = 0;
    scriptedPose = 0;
    actionActive = 0;
    actionCode = 0;
    actionStep = 0;
    animationCounterA = 0;
    animationCounterB = 0;
    active = 0;
}

ActorAnimationKey MissionObjectRuntimeState::animationKey() const noexcept {
    const std::uint8_t weaponClass = actorWeaponClass(weaponId);
    const auto variant = static_cast<std::uint8_t>(static_cast<std::uint16_t>(slotIndex) & 3);
    const bool lastShot = counters[kLastShotCounter] != 0;
    const auto key = [&](MovementAndAction m) {
        return ActorAnimationKey::make(m.first, m.second, weaponClass, variant, weaponId);
    };

    // Scripted and special poses first, while the actor lives.
    if (health != 0) {
        // The first matching test returns, so the order ranks the flags: a scripted pose hides the
        // second special, which hides the gait variants.
        if (scriptedPose != 0) {
            if (actionActive != 0 && actionCode == 10) {
                return key({0, 8});
            }
            if (actionActive != 0 && actionCode == 12) {
                return key({0, 9});
            }
            return key({14, 7});
        }
        if (secondSpecial != 0) {
            return key({2, 2});
        }
        if (movingVariant != 0 && distanceMoved > 0.0) {
            return key({7, 1});
        }
        if (specialActorKind != 0 && started != 0 && still == 0 && distanceMoved > 0.0) {
            return key({2, 2});
        }
        if (standingVariant != 0) {
            return key({8, std::uint8_t(poseClass == 7 ? (lastShot ? 4 : 3) : 6)});
        }
    }

    // An actor with health 0 comes straight here, so a flag still set cannot hide its dying or
    // dead clip.
    std::uint32_t movement = catalogueMovement(movementType);
    std::uint8_t action = 0;
    switch (poseClass) {
    case 1:
        action = 1;
        movement = 1;
        break;
    case 2:
    case 5: action = weaponId != 0 ? 3 : 0; break;
    case 7:
        if (fireState == 5) {
            action = 2;
            movement = 2;
        } else {
            action = lastShot ? 4 : 3;
        }
        break;
    case 8: action = 5; break;
    // The low bit of the shot count alternates two clips: 4 shots give action 10, 5 give 11.
    case 9: action = static_cast<std::uint8_t>(10 + (shotsFired & 1)); break;
    case 10: action = 12; break;
    case 11: action = subKindAction(subKind, 13); break;
    case 12: action = subKindAction(subKind, 16); break;
    case 3:
    case 4:
    case 6:
        if (stance != 0) {
            action = 3;
        } else {
            action = 2;
            movement = 2;
        }
        break;
    default: break;
    }
    return key({movement, action});
}

} // namespace cx::game
