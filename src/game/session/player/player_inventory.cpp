/*
 * Bounds the player's weapon record and eases the HUD gauges toward its values. Selection and the
 * carousel both walk the weapon order through cycleWeaponStep, which passes over slots that are
 * not held; two small helpers turn its empty result into staying on the same weapon. tick()
 * continues from the gauges the previous tick left, so their speed depends on it running once per
 * guest step.
 */
#include "game/session/player/player_inventory.h"

#include <algorithm>

namespace cx::game {
namespace {

// A gauge crosses 0 to 50 in ten ticks; a panel crosses 0 to 53 in seven, the last step cut to 5.
constexpr std::uint8_t kGaugeStep = 5;
constexpr std::uint8_t kPanelStep = 8;
// A meter above this shows a full gauge (its half would pass 50).
constexpr std::uint8_t kMeterFullAbove = 101;

// One tick toward the target: by at most step, ending exactly on it.
constexpr std::uint8_t approach(std::uint8_t value, std::uint8_t target, std::uint8_t step) noexcept {
    if (value < target) {
        // The sum is an int, so it cannot wrap at 255: 48 toward 50 by 5 gives 53, held at 50.
        return static_cast<std::uint8_t>(std::min<int>(value + step, target));
    }
    if (value > target) {
        return static_cast<std::uint8_t>(std::max<int>(value - step, target));
    }
    return value;
}

// value as a share of 50 of maximum, at most 50; 0 when there is no maximum.
constexpr std::uint8_t gaugeShare(std::uint16_t value, std::uint16_t maximum) noexcept {
    if (maximum == 0) {
        return 0;
    }
    // Multiplying first keeps the fraction: 75 of 150 gives 3750 / 150 = 25, where dividing first
    // would give 0.
    const int share = value * PlayerInventoryState::kFullGauge / maximum;
    return static_cast<std::uint8_t>(std::min<int>(share, PlayerInventoryState::kFullGauge));
}

constexpr std::uint8_t meterGauge(std::uint8_t meter) noexcept {
    return meter > kMeterFullAbove ? PlayerInventoryState::kFullGauge : static_cast<std::uint8_t>(meter / 2);
}

bool selectStep(PlayerInventoryState& inventory, WeaponCycleDirection direction) noexcept {
    const WeaponId before = inventory.currentWeapon;
    inventory.currentWeapon = cycleWeaponStep(inventory, before, direction).value_or(before);
    return inventory.currentWeapon != before;
}

// A walk that stays on its id when the step finds nothing.
WeaponId stepOrStay(const PlayerInventoryState& inventory, WeaponId from,
                    WeaponCycleDirection direction) noexcept {
    return cycleWeaponStep(inventory, from, direction).value_or(from);
}

} // namespace

PlayerInventoryState::PlayerInventoryState() noexcept {
    resetLoadout();
    health = kStartingHealth;
    healthMax = kStartingHealth;
    armour = kStartingArmour;
    armourMax = kStartingArmour;
    armourGauge = kFullGauge;
    combinedGauge = kFullGauge;
}

void PlayerInventoryState::resetLoadout() noexcept {
    slots.fill(WeaponSlot{});
    slots[kNoWeapon] = {1, 0, 0};
    slots[kSilenced9mm] = {1, 15, 45};
    slots[kTaser] = {1, 1, 0};
    slots[kFlashlight] = {1, 0, 0};
    currentWeapon = kSilenced9mm;
}

void PlayerInventoryState::setWeaponAmmo(WeaponId id, std::uint16_t loaded, std::uint16_t reserve) noexcept {
    if (id >= kWeaponSlotCount) {
        return;
    }
    const WeaponDefinition& weapon = weaponDefinition(id);
    WeaponSlot& slot = slots[id];
    slot.held = 1;
    slot.loaded = std::min(loaded, weapon.roundsPerClip);
    slot.reserve = weapon.hasReserve ? std::min(reserve, weapon.reserveLimit()) : 0;
}

bool PlayerInventoryState::selectNextWeapon() noexcept {
    return selectStep(*this, WeaponCycleDirection::Next);
}

bool PlayerInventoryState::selectPreviousWeapon() noexcept {
    return selectStep(*this, WeaponCycleDirection::Previous);
}

void PlayerInventoryState::tick(bool aimActiveNow) noexcept {
    ++tickCount;
    if (holdCounter < kHoldCounterLimit) {
        ++holdCounter;
    }
    if (switchDisplayTimer > 0) {
        --switchDisplayTimer;
    }
    if (cycleDisplayTimer > 0) {
        --cycleDisplayTimer;
    }
    aimActive = aimActiveNow;

    // Without a maximum the share is 0, so the armour gauge falls toward 0.
    armourGauge = approach(armourGauge, gaugeShare(armour, armourMax), kGaugeStep);
    // Uses the armour gauge just moved above, not the armour share. With that gauge falling from
    // 50 to 45 and a health share of 20, the target is 45; once armour drops below 20, health
    // holds the gauge up.
    combinedGauge = approach(combinedGauge, std::max(armourGauge, gaugeShare(health, healthMax)), kGaugeStep);
    dangerGauge = approach(dangerGauge, meterGauge(dangerMeter), kGaugeStep);
    targetGauge = approach(targetGauge, targetMeterShown ? meterGauge(targetMeter) : 0, kGaugeStep);
    panelWidth = approach(panelWidth, kFullPanelWidth, kPanelStep);
    // Halving turns a meter of 1 into an empty gauge, so the panel opens from 2, the first value
    // that shows.
    dangerPanelWidth = approach(dangerPanelWidth, dangerMeter >= 2 ? kFullPanelWidth : 0, kPanelStep);
    targetPanelWidth = approach(targetPanelWidth, targetMeterShown ? kFullPanelWidth : 0, kPanelStep);
}

std::optional<WeaponId> cycleWeaponStep(const PlayerInventoryState& inventory, WeaponId from,
                                        WeaponCycleDirection direction) noexcept {
    const std::array<WeaponId, kWeaponSlotCount>& table = weaponCycleTable(direction);
    const WeaponId start = from < kWeaponSlotCount ? from : kNoWeapon;
    WeaponId at = start;
    for (std::size_t moves = 0; moves < kWeaponSlotCount; ++moves) {
        at = table[at];
        // The range test must precede the slot read. Reaching the start ends the walk before its
        // held flag is read, so a weapon is never its own next step. The move limit covers a ring
        // that does not contain the start.
        if (at >= kWeaponSlotCount || at == start) {
            return std::nullopt;
        }
        if (inventory.slots[at].held != 0) {
            return at;
        }
    }
    return std::nullopt;
}

WeaponCarousel weaponCarousel(const PlayerInventoryState& inventory) noexcept {
    WeaponCarousel carousel;
    carousel.first = inventory.currentWeapon;
    // Walks three steps forward, then back through the current weapon. With A to G held in Next
    // order and D current, first is G, following is F, E, D, C, B, and nextSelectable is A.
    for (int ahead = 0; ahead < 3; ++ahead) {
        carousel.first = stepOrStay(inventory, carousel.first, WeaponCycleDirection::Next);
    }
    WeaponId at = carousel.first;
    for (WeaponId& entry : carousel.following) {
        at = stepOrStay(inventory, at, WeaponCycleDirection::Previous);
        entry = at;
    }
    carousel.nextSelectable = stepOrStay(inventory, at, WeaponCycleDirection::Previous);
    return carousel;
}

} // namespace cx::game
