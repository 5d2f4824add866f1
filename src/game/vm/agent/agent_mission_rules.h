#pragma once

#include <cstdint>

// The Agent difficulty's mission rules: the weapon words of chosen enemies, three shorter mission timers and
// the grenade alert and tracked shooter of each presentation. The VM's operations
// (applyAgentMissionNpcOverrides, applyAgentMissionTimer, resetAgentActorRules) are members of
// LegacyGameplayVm (agent_mission_rules.cpp); the rules that read a mission snapshot live with the bridge
// (game/bridge/agent_snapshot_rules.h).
namespace cx::game {

// The routine of actor kind 1, the ordinary enemies, as the supported build's handler table holds it. Another
// value at entry 1 means another build, whose enemies the Agent rules leave alone.
inline constexpr std::uint32_t kRetailEnemyHandler = 0x80061874;
inline constexpr std::uint16_t kEnemyActorKind = 1;

// The weapon word of the Agent enemies of missions 3 and 7 with Agent on or off. Mission 3's enemy loses its
// flag bits 12-13 and its weapon 20 becomes 19 either way; with Agent on it then takes flag bit 12. Mission
// 7's enemy swaps between its retail word and its Agent word. Any other word stays.
constexpr std::uint16_t agentMission3WeaponWord(std::uint16_t word, bool agent) noexcept {
    std::uint16_t w = word & ~0x3000u;
    if ((w & 0xFFu) == 20) {
        w = static_cast<std::uint16_t>((w & 0xFF00u) | 19u);
    }
    return agent ? static_cast<std::uint16_t>(w | 0x1000u) : w;
}
inline constexpr std::uint16_t kMission7RetailWeaponWord = 0xE102;
inline constexpr std::uint16_t kMission7AgentWeaponWord = 0xD109;
constexpr std::uint16_t agentMission7WeaponWord(std::uint16_t word, bool agent) noexcept {
    if (agent) {
        return word == kMission7RetailWeaponWord ? kMission7AgentWeaponWord : word;
    }
    return word == kMission7AgentWeaponWord ? kMission7RetailWeaponWord : word;
}

} // namespace cx::game
