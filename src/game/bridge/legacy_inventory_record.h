#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace cx::game {

// Weapon slots of the supported build: slot n is bit n of the weapon mask and pair n of the guest's ammunition
// table.
inline constexpr std::size_t kLegacyWeaponSlotCount = 26;

// The player's weapons as the bridge, its cheats and the campaign carry hold them: the layout the status
// record shares. A plain value.
struct LegacyInventoryRecord {
    std::uint32_t currentWeapon = 0; // weapon slot; the guest keeps only its low byte
    std::uint32_t weaponMask = 0;    // bit n = slot n held
    std::array<std::uint16_t, kLegacyWeaponSlotCount> ammo{};
    std::array<std::uint16_t, kLegacyWeaponSlotCount> maximum{};

    bool operator==(const LegacyInventoryRecord&) const = default;
};
static_assert(std::is_trivially_copyable_v<LegacyInventoryRecord>);

} // namespace cx::game
