#pragma once

#include "game/profiles/legacy_inventory_record.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace cx::game {

// The player's state that a campaign carries from one mission into the next, kept by the front end and read
// by the bridge when it starts a mission or restores the inventory after a restart. Slot n of both tables is
// weapon slot n; maximum holds the guest's first halfword of that slot's inventory pair (the same value as
// LegacyInventoryRecord::maximum).
struct CampaignCarryState {
    std::uint8_t currentWeaponSlot = 0;
    std::uint32_t weaponMask = 0; // bit n = weapon slot n held
    std::array<std::int16_t, kLegacyWeaponSlotCount> ammo{};
    std::array<std::int16_t, kLegacyWeaponSlotCount> maximum{};
    std::int16_t health = 0;
    std::int16_t armour = 0;

    bool operator==(const CampaignCarryState&) const = default;
};
static_assert(std::is_trivially_copyable_v<CampaignCarryState>);

// Only weapon slots 0..21 are ever carried; the slots above are the guest's own.
inline constexpr std::uint32_t kCampaignCarryMaskLimit = 1u << 22;

// A carry the guest can take: carried slots only, the current weapon one of them, and life values that fit
// the guest's signed halfwords.
constexpr bool isValidCampaignCarryState(const CampaignCarryState& carry) {
    return carry.weaponMask < kCampaignCarryMaskLimit && carry.currentWeaponSlot < kLegacyWeaponSlotCount &&
           (carry.weaponMask & (1u << carry.currentWeaponSlot)) != 0 && carry.health >= 0 &&
           carry.armour >= 0;
}

} // namespace cx::game
