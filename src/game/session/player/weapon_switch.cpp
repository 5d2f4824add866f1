// How many single cycle steps lead to a weapon: the planning behind every switch played into the guest.

#include "game/session/player/weapon_switch.h"

namespace cx::game {
namespace {

// No walk through the order needs more moves than there are slots.
constexpr std::int32_t kLongestWalk = static_cast<std::int32_t>(kWeaponSlotCount);

// The moves from the current weapon to target in one direction, without touching the inventory; nothing when
// a move finds no held weapon or the walk would pass kLongestWalk.
std::optional<std::int32_t> walkTo(const PlayerInventoryState& inventory, WeaponId target,
                                   WeaponCycleDirection direction) noexcept {
    WeaponId at = inventory.currentWeapon;
    for (std::int32_t moves = 1; moves <= kLongestWalk; ++moves) {
        const std::optional<WeaponId> next = cycleWeaponStep(inventory, at, direction);
        if (!next || *next == at) {
            return std::nullopt;
        }
        at = *next;
        if (at == target) {
            return moves;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int32_t> weaponSwitchSteps(const PlayerInventoryState& inventory,
                                              WeaponId target) noexcept {
    if (target == inventory.currentWeapon) {
        return 0;
    }
    const std::optional<std::int32_t> forward = walkTo(inventory, target, WeaponCycleDirection::Next);
    const std::optional<std::int32_t> backward = walkTo(inventory, target, WeaponCycleDirection::Previous);
    if (backward && (!forward || *backward < *forward)) {
        return -*backward;
    }
    return forward;
}

} // namespace cx::game
