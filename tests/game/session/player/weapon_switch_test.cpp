/*
 * Checks the signed step count from the current weapon to a target, where positive means next and
 * negative previous. Zero says the target is already current; no value says cycling cannot reach
 * it.
 */
#include "game/session/player/weapon_switch.h"
#include "held_weapons.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>

namespace cx::game {
namespace {

TEST(WeaponSwitchSteps, CountsTheShorterWayAroundTheHeldWeaponsAndFindsNoWayToWhatCannotBeCycledTo) {
    const PlayerInventoryState loadout; // 0, 1, 14 and 21 held, 1 current
    // In next order the ring runs 1, 25, 24, 23, 18, 21, 14, ... 9, 4 and back to 1.
    const PlayerInventoryState ends = holding({1, 25, 24, 4}, 1);
    // A start off the ring first spends a step on entering No Weapon: 2, 0, 1, 21 makes three.
    // From id 200 the walk begins at No Weapon itself, so 1 and then 14 backwards makes -2.
    const struct {
        const char* what;
        PlayerInventoryState inventory;
        WeaponId target;
        std::optional<std::int32_t> steps;
    } kCases[] = {
        {"the next held weapon", loadout, 21, 1},
        {"one back is shorter than two on", loadout, 14, -1},
        {"the current weapon", loadout, 1, 0},
        {"No Weapon lies outside the ring", loadout, 0, std::nullopt},
        {"a weapon not held", loadout, 25, std::nullopt},
        {"a held weapon outside the ring", holding({0, 1, 2}, 1), 2, std::nullopt},
        {"nothing else held", holding({1}, 1), 21, std::nullopt},
        {"two each way: forward wins the tie", ends, 24, 2},
        {"three on, one back", ends, 4, -1},
        {"from outside the ring in through No Weapon", holding({0, 1, 2, 14, 21}, 2), 21, 3},
        {"a current id beyond the table walks from No Weapon", holding({0, 1, 14, 21}, 200), 14, -2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(weaponSwitchSteps(c.inventory, c.target), c.steps);
    }
}

} // namespace
} // namespace cx::game
