#pragma once

#include "agent_hooks_fuzz.h"
#include "game/profiles/legacy_inventory_record.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The input layout of the bridge's cheat and Agent target (bridge_cheats_fuzz.cpp), shared with its seed
// maker: the header words, three inventory records (the status's, the all-weapons cheat's, the ammunition
// baseline), kActorSlots snapshot actors of kActorBytes each, kEventSlots weapon events of kEventBytes each,
// then the guest regions below in order. Words are little-endian; past the input's end every byte is 0.
namespace cx::fuzz::bridge_cheats {

enum HeaderWord : std::size_t {
    kSwitches, // bits 0-3 infinite health, armour, ammunition, timer; 4 weak enemies; 5 all weapons active;
               // 6 ammunition baseline captured; 7 the bridge's Agent mode; 8 switch Agent
               // (setAgentDifficulty) to bit 9; 10 the bomb routine does not return; 11 the timer routine
               // does not return; 12 the status is read from guest RAM (else it is the header's); bits 16-20
               // the mission index
    kHighWaters, // low half healthHighWater, high half timerHighWater
    kMeter,      // low byte park2Meter
    kPlayer,     // low half playerIndex, high half health
    kArmour,     // low half armour; byte 2 bit 0 statusFlagA, bit 1 missionFailed
    kCounts,     // byte 0 snapshot actors, byte 1 weapon events
    kHeaderWords,
};

inline constexpr std::uint32_t kSwitchAgent = 1u << 8;
inline constexpr std::uint32_t kSwitchAgentOn = 1u << 9;
inline constexpr std::uint32_t kStatusFromGuest = 1u << 12;

inline constexpr std::size_t kInventoryBytes = sizeof(game::LegacyInventoryRecord);
inline constexpr std::size_t kActorSlots = 8;
inline constexpr std::size_t kActorBytes =
    12; // index (s32), instancePointer28, health (s16), targetActor (s16)
inline constexpr std::size_t kEventSlots = 8;
inline constexpr std::size_t kEventBytes = 4; // kind, weapon slot, shooter (s16)

inline constexpr std::uint32_t kPool = 0x80180000; // records the guest pointers may reach
inline constexpr std::uint32_t kPoolSize = 0x4000;

using agent_hooks::Region;
// The mission's globals (player, object table and count, status words, timer, weapon and mask), the weapon
// slot pairs and the pool.
inline constexpr std::array<Region, 3> kRegions{{
    {0x80115C00, 0x1000},
    {0x8012F0B0, 0x68},
    {kPool, kPoolSize},
}};

} // namespace cx::fuzz::bridge_cheats
