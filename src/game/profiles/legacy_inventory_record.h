#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace cx::game {

inline constexpr std::size_t kLegacyWeaponSlotCount = 26;

// The player's weapons as the guest keeps them; the layout that the mission status, the cheats and the
// campaign carry share. Slot n of both tables comes from the guest's halfword pair of weapon slot n.
struct LegacyInventoryRecord {
    std::uint32_t currentWeaponSlot = 0;
    std::uint32_t weaponMask = 0; // bit n = weapon slot n held
    std::array<std::uint16_t, kLegacyWeaponSlotCount> ammo{};
    std::array<std::uint16_t, kLegacyWeaponSlotCount> maximum{};

    bool operator==(const LegacyInventoryRecord&) const = default;
};
static_assert(std::is_trivially_copyable_v<LegacyInventoryRecord>);

} // namespace cx::game
