#pragma once

#include "agent_hooks_fuzz.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The input layout of the Agent mission-rule target (agent_mission_rules_fuzz.cpp), shared with its seed
// maker: the header words, kActorSlots snapshot actors of kActorBytes each, then the guest regions below in
// order. Words are little-endian; past the input's end every byte is 0.
namespace cx::fuzz::agent_mission_rules {

// Header words, in order.
enum HeaderWord : std::size_t {
    kSwitches,        // bits 0-4 mission, 5 overrides with Agent on, 6 the VM's Agent mode, 7 the timer
                      // routine does not return, 8 the alert routine does not return, 9 a grenade in flight
    kHitCount,        // the VM's agentHitCount
    kTrackedIndex,    // low half: trackedActorIndex (negative: nothing tracked, the next four ignored)
    kTrackedInstance, // with bit 31 set
    kTrackedState,
    kTrackedWeapon, // low byte
    kTrackedDeadline,
    kPreviousRecords, // low byte: how many previous records (the snapshot's actors, every second one used)
    kPlayerIndex,
    kProjectile,    // byte 0 state, byte 1 weapon
    kActorCount,    // low byte, at most kActorSlots
    kTrackedActors, // six halfwords: three words
    kHeaderWords = kTrackedActors + 3,
};

inline constexpr std::size_t kActorSlots = 24;
inline constexpr std::size_t kActorBytes = 48;

inline constexpr std::uint32_t kPool = 0x80180000; // records the guest pointers may reach
inline constexpr std::uint32_t kPoolSize = 0x8000;

using agent_hooks::Region;
// The handler table, the mission's globals (0x80115C00..0x80116BFF: tables, counts, timer words, grenade
// flags, tick) and the pool.
inline constexpr std::array<Region, 3> kRegions{{
    {0x801028A4, 8},
    {0x80115C00, 0x1000},
    {kPool, kPoolSize},
}};

} // namespace cx::fuzz::agent_mission_rules
