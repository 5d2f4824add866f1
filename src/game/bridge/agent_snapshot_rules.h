#pragma once

#include <cstdint>
#include <vector>

// The Agent rules that the bridge runs on each fresh mission snapshot while the player lives: the retail
// grenade alert while the player's grenade flies, and the one aiming enemy whose hit turns lethal after a
// delay (the damage hook strikes with it). Both act only in the VM's Agent mode, between guest runs; the
// VM's other Agent rules are its members (game/vm/agent/agent_mission_rules.h).
namespace cx::game {

class LegacyGameplayVm;
struct LegacyMissionSnapshot;
struct LegacyNativeMissionBridgeProfile;
struct LegacyAgentGrenadeAwarenessProfile;
struct LegacyAgentActorRecord;

// How long a newly tracked enemy's hits stay ordinary, in retail ticks.
inline constexpr std::uint32_t kAgentTrackedActorDelay = 20;

// While the snapshot's first projectile is the player's grenade in flight and no grenade alert runs, calls
// the profile's alert routine (argument 0). False when the alert flags cannot be read or the routine did not
// return. A host call's exception passes through.
bool applyAgentWeaponRule(LegacyGameplayVm& vm, const LegacyMissionSnapshot& snapshot,
                          const LegacyAgentGrenadeAwarenessProfile& profile);

// Rebuilds the VM's Agent actor records from the snapshot's actors and keeps or chooses the tracked actor:
// an aiming enemy of the retail kind among the snapshot's tracked actors, at the player, with a weapon of
// slot 12 or 13, whose lethal hit has not been spent while it keeps its identity. Agent off resets the state
// (true); a negative player index or an unreadable tick resets it and gives false. Only an allocation failure
// throws (std::bad_alloc), the VM's state then unchanged.
// The new table is built in scratch, a buffer the caller keeps from frame to frame, and swapped with the VM's
// on success: once both have grown to the snapshot's actor count, a frame allocates nothing.
bool applyAgentActorRules(LegacyGameplayVm& vm, const LegacyMissionSnapshot& snapshot,
                          std::int32_t playerIndex, const LegacyNativeMissionBridgeProfile& profile,
                          std::vector<LegacyAgentActorRecord>& scratch);
// The same with a buffer of its own, allocated on each call.
bool applyAgentActorRules(LegacyGameplayVm& vm, const LegacyMissionSnapshot& snapshot,
                          std::int32_t playerIndex, const LegacyNativeMissionBridgeProfile& profile);

} // namespace cx::game
