#pragma once

#include "game/session/player/weapon_table.h"

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace cx::game {

// The session's copy of the player's weapons, health and armour, with the display gauges the HUD eases toward
// them. The guest owns the real inventory: the frame import refreshes this copy after every guest step, and
// weapon changes are played into the guest, never written here first. A plain record that a save copies
// whole.

struct WeaponSlot {
    std::uint8_t held = 0; // 0 or 1
    std::uint16_t loaded = 0;
    std::uint16_t reserve = 0;

    bool operator==(const WeaponSlot&) const = default;
};

struct PlayerInventoryState {
    static constexpr std::uint16_t kStartingHealth = 150;
    static constexpr std::uint16_t kStartingArmour = 600;
    static constexpr std::uint8_t kFullGauge = 50;
    static constexpr std::uint8_t kFullPanelWidth = 53;
    static constexpr std::uint8_t kHoldCounterLimit = 12;
    // What the display timers are set to when a weapon's name or the weapon carousel should show.
    static constexpr std::uint8_t kDisplayTicks = 18;

    std::array<WeaponSlot, kWeaponSlotCount> slots{}; // index = WeaponId
    WeaponId currentWeapon = kNoWeapon;
    std::uint16_t health = 0;
    std::uint16_t healthMax = 0;
    std::uint16_t armour = 0;
    std::uint16_t armourMax = 0;
    // The HUD's danger and target meters (0..100), set by the frame import.
    std::uint8_t dangerMeter = 0;
    bool dangerFull = false;
    std::uint8_t targetMeter = 0;
    bool targetMeterShown = false;
    bool aimActive = false; // the session's first-person aim state, for the HUD
    // Display gauges: each moves toward its target by a fixed step per tick.
    std::uint8_t armourGauge = 0;        // 0..50
    std::uint8_t combinedGauge = 0;      // 0..50
    std::uint8_t dangerGauge = 0;        // 0..50
    std::uint8_t targetGauge = 0;        // 0..50
    std::uint8_t panelWidth = 0;         // 0..53
    std::uint8_t dangerPanelWidth = 0;   // 0..53
    std::uint8_t targetPanelWidth = 0;   // 0..53
    std::uint8_t holdCounter = 0;        // counts ticks up to kHoldCounterLimit
    std::uint8_t switchDisplayTimer = 0; // ticks left showing the weapon name
    std::uint8_t cycleDisplayTimer = 0;  // ticks left showing the weapon carousel
    std::uint32_t tickCount = 0;

    // The starting loadout with full health and armour and full armour and combined gauges; all else 0.
    PlayerInventoryState() noexcept;

    // Clears every slot and holds No Weapon, the Silenced 9mm (15 loaded, 45 reserve), the Taser (1 loaded)
    // and the Flashlight, with the Silenced 9mm current. Health, armour and the gauges stay as they are.
    void resetLoadout() noexcept;

    // Marks the slot held with its rounds bounded by the weapon's clip and reserve limits; a weapon without
    // reserve keeps none, a weapon without rounds keeps no ammunition. Ids outside the table are ignored.
    void setWeaponAmmo(WeaponId id, std::uint16_t loaded, std::uint16_t reserve) noexcept;

    // One cycle step from the current weapon; true when the current weapon changed.
    bool selectNextWeapon() noexcept;
    bool selectPreviousWeapon() noexcept;

    // Once per guest step: counters and timers, the aim state, and every gauge one step toward its target.
    void tick(bool aimActiveNow) noexcept;

    bool operator==(const PlayerInventoryState&) const = default;
};
static_assert(std::is_trivially_copyable_v<PlayerInventoryState>);

// The one cycle step behind every walk through the weapon order (selection, switch-step counts, queued
// switches, the carousel): from `from` (taken as No Weapon when outside the table), follow the direction's
// table to the first held slot. Nothing when the walk comes back to where it started, leaves the table, or
// finds no held slot in 26 moves. Unheld slots are skipped, the ring wraps, and 2, 3, 15 and 22 are never
// reached.
std::optional<WeaponId> cycleWeaponStep(const PlayerInventoryState& inventory, WeaponId from,
                                        WeaponCycleDirection direction) noexcept;

// The HUD's weapon panel: with enough held weapons, the weapons three, two and one steps ahead of the current
// one, the current one, then one and two steps behind; nextSelectable is three steps behind. A step that
// finds nothing repeats the id before it, so a short inventory fills the panel with repeats.
struct WeaponCarousel {
    WeaponId first = kNoWeapon;
    std::array<WeaponId, 5> following{};
    WeaponId nextSelectable = kNoWeapon;

    bool operator==(const WeaponCarousel&) const = default;
};

WeaponCarousel weaponCarousel(const PlayerInventoryState& inventory) noexcept;

} // namespace cx::game
