#pragma once

// Weapon changes are played into the guest as single steps along the weapon cycle tables, the way a player
// on the retail pad changes weapons; these are the records and the planning shared by the session and menus.

#include "game/session/player/player_inventory.h"
#include "game/session/player/weapon_table.h"

#include <cstdint>
#include <optional>

namespace cx::game {

// One waiting request: a weapon asked for directly, or one cycle step.
struct WeaponSwitchRequest {
    WeaponId weapon = kNoWeapon; // not read for cycle steps
    std::uint8_t isWeaponRequest = 0;
    std::int8_t direction = 0; // +1 next table, -1 previous table; 0 in weapon requests

    bool operator==(const WeaponSwitchRequest&) const = default;
};

// A weapon chosen by requestWeapon on a session without a bridge.
struct DirectWeaponSelection {
    WeaponId weapon = kNoWeapon;
    bool set = false;

    bool operator==(const DirectWeaponSelection&) const = default;
};

// The signed number of cycle steps from the current weapon to target: 0 when it is current, positive along
// the next table, negative along the previous one (the shorter way, ties forward); empty when it cannot be
// reached.
std::optional<std::int32_t> weaponSwitchSteps(const PlayerInventoryState& inventory,
                                              WeaponId target) noexcept;

} // namespace cx::game
