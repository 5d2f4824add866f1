#pragma once

#include "game/session/player/player_inventory.h"

#include <initializer_list>

namespace cx::game {

// An inventory holding exactly these weapons, with `current` current; all else as a new inventory has it.
inline PlayerInventoryState holding(std::initializer_list<WeaponId> held, WeaponId current) {
    PlayerInventoryState inventory;
    inventory.slots.fill(WeaponSlot{});
    for (const WeaponId id : held) {
        inventory.slots[id].held = 1;
    }
    inventory.currentWeapon = current;
    return inventory;
}

} // namespace cx::game
