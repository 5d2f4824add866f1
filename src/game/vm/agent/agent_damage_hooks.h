#pragma once

#include <cstdint>

// The damage and target-sighting hooks of the Agent difficulty (bindAgentDifficultyDamageHook, a member of
// LegacyGameplayVm bound by its constructor). The first sits at the bridge profile's damage routine; the
// other two at fixed retail sites of the supported build.
namespace cx::game {

inline constexpr std::uint32_t kAgentSightingHookAddress = 0x8005A638; // an enemy's sighting test
inline constexpr std::uint32_t kAgentAttackHookAddress = 0x8003D6F0;   // an enemy's attack step

// The weapon slots whose shots need a line of sight to the player: 1, 2, 4..13, 17 and 22.
constexpr bool isLineOfSightWeaponSlot(std::uint32_t slot) noexcept {
    return slot == 1 || slot == 2 || (slot >= 4 && slot <= 13) || slot == 17 || slot == 22;
}

} // namespace cx::game
