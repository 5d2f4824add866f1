#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

// The Agent difficulty's enemy behaviour hooks: harder aim, wider grenade awareness with evasion and combat
// movement along the waypoint paths (bound with the retail families, with the profiles below), and the
// Agent weapons of chosen enemies at spawn and a faster Veskov in mission 2 (bound by the VM's constructor).
// Each is a member binder of LegacyGameplayVm (agent_behaviour_hooks.cpp); every hook only lets the retail
// code run while Agent mode is off.
namespace cx::game {

// Where the enemy aim code of the supported build is changed, and what it is changed to. A plain value that
// each hook keeps a copy of.
struct LegacyAgentEnemyAimProfile {
    std::uint32_t productHookAddress = 0x80031214;
    std::uint32_t productWord = 0x00880018; // mult a0, t0
    std::uint32_t productAddend = 3;        // added to a0
    std::uint32_t hitRollHookAddress = 0x800622A4;
    std::uint32_t hitRollWord = 0x2C420028; // sltiu v0, v0, 40
    std::uint32_t playerActor = 0x80116B9C; // word: the player's actor record
    std::uint32_t targetRecordOffset = 20;  // enemy actor word: its target record
    std::uint32_t actorIndexOffset = 2;     // actor record halfword: its index
    std::uint32_t targetIndexOffset = 0;    // target record halfword: the target's index
    std::uint32_t hitThreshold = 40;        // the retail hit threshold
    std::uint32_t agentHitThreshold = 80;
    std::uint32_t lightHitThreshold = 100;    // in lightMission while the static light is linked
    std::uint32_t missionNumber = 0x80130C88; // halfword: the mission
    std::uint32_t staticLight = 0x8012F9B8;   // the statically allocated light record
    std::uint32_t lightListHead = 0x80116464; // word: head node of the dynamic-light list
    std::uint32_t lightListLimit = 4;         // most nodes walked
    std::uint16_t lightMission = 18;
    std::uint32_t timingHookAddress = 0x800633C8;
    std::uint32_t timingWord = 0xA243004C; // sb v1, 0x4C(s2)
    std::uint32_t objectTable = 0x80115CCC;
    std::uint32_t objectCount = 0x80116A5C;
    std::uint32_t actorKindRecordCount = 0x80116B14;
    std::uint32_t actorKindRecords = 0x80116B98;
    std::uint32_t actorKindHandlers = 0x801028A4;
    std::uint32_t enemyHandler = 0x80061874; // routine of actor kind 1
    std::uint32_t objectCountLimit = 2048;
    std::uint32_t actorKindRecordLimit = 1024;

    bool operator==(const LegacyAgentEnemyAimProfile&) const = default;
};
static_assert(std::is_trivially_copyable_v<LegacyAgentEnemyAimProfile>);

// Where the grenade awareness and waypoint choice of the supported build are changed, with the tuning of the
// Agent combat movement. A plain value that each hook keeps a copy of.
struct LegacyAgentGrenadeAwarenessProfile {
    std::uint32_t alertRoutine = 0x800591FC; // alerts the enemies to a grenade
    std::uint32_t grenadeFlags = 0x8011691C; // byte: bit 0 set while a grenade alert runs
    std::uint32_t grenadeRecord =
        0x801169D8; // word: the live grenade (byte +0 zero while live; x +12, z +20)
    std::array<std::uint32_t, 2> rangeHookAddresses{0x800592FC, 0x800595F8};
    std::uint32_t rangeWord = 0x28420A00; // slti v0, v0, 2560
    std::int32_t reactionRange = 2560;
    std::int32_t agentReactionRange = 5120;
    std::uint32_t waypointHookAddress = 0x80059CC0; // epilogue of the waypoint choice; v0 the choice
    std::uint32_t waypointWord = 0x8FBF009C;        // lw ra, 0x9C(sp)
    std::uint32_t evadeMode = 1920;                 // s5 while the enemy evades a grenade
    std::uint32_t combatReturnAddress = 0x80059DF4; // RA of the waypoint choice's combat call
    std::uint32_t playerActor = 0x80116B9C;
    std::uint32_t objectTable = 0x80115CCC;
    std::uint32_t actorKindRecordCount = 0x80116B14;
    std::uint32_t actorKindRecords = 0x80116B98;
    std::uint32_t actorKindHandlers = 0x801028A4;
    std::uint32_t enemyHandler = 0x80061874;
    // Preferred distance from the player for the weapon slots {6, 7, 14, 15}, {1..5}, {8..11, 17}, {12, 13,
    // 16}.
    std::array<std::int32_t, 4> preferredRanges{1280, 1792, 2304, 3072};
    std::int32_t rangeTolerance = 384;    // off the preferred distance before the enemy closes or backs off
    std::int32_t improvementMargin = 256; // how much nearer the preferred distance a move must bring it
    std::int32_t strafeSlack = 256;       // how much farther off the distance a circling move may go
    std::int32_t strafeFactor = 128;      // sideways step needed per unit of distance to the player

    bool operator==(const LegacyAgentGrenadeAwarenessProfile&) const = default;
};
static_assert(std::is_trivially_copyable_v<LegacyAgentGrenadeAwarenessProfile>);

// Mission 12's three Agent enemies: their object, kind record, the weapon word A that Agent turns into
// (A & 0xFF07) | 7, and where they spawn (the spawn hook compares it; the mission rules do not).
struct LegacyAgentMission12Enemy {
    std::uint16_t mission = 12;
    std::uint32_t object = 0;
    std::uint32_t kindRecord = 0;
    std::uint16_t weaponWord = 0;
    std::array<std::int32_t, 3> placement{};
};
inline constexpr std::array<LegacyAgentMission12Enemy, 3> kLegacyAgentMission12Enemies{{
    {12, 179, 28, 0x8308, {-3317, 3080, -6217}},
    {12, 181, 28, 0x8105, {-3369, 3079, -6422}},
    {12, 182, 28, 0x8105, {-4568, 3079, -6639}},
}};
// The Agent weapon word of a mission-12 enemy whose retail word is a.
constexpr std::uint16_t agentMission12WeaponWord(std::uint16_t a) noexcept {
    return static_cast<std::uint16_t>((a & 0xFF07u) | 7u);
}

// Retail sites of the hooks that the VM's constructor binds.
inline constexpr std::uint32_t kAgentSpawnWeaponHookAddress = 0x8005F468;   // sw v1, 0x24(v0)
inline constexpr std::uint32_t kAgentMission0SpawnHookAddress = 0x8005805C; // addiu sp, sp, -56
inline constexpr std::uint32_t kAgentVeskovSpeedHookAddress = 0x8007157C;   // jal 0x8006FC48

} // namespace cx::game
