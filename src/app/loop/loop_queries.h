#pragma once

// One-line reads of the session and the package that the gameplay loop makes, each a function of its own so
// that the loop's steps read as the rules they follow.

#include "game/bridge/presentation/retail_scrim_copy_queue.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "game/session/player/player_inventory.h"
#include "game/session/session_records.h"

#include <cstdint>
#include <span>

namespace cx::platform {

// The package's in-mission movies.
std::span<const game::DiscMovie> inMissionMovies(const game::MissionPackage& package) noexcept;

// The movie an in-mission request plays: the only one when the list has one, else the one at the index;
// null when the index is outside the list.
const game::DiscMovie* movieForRequest(const game::MissionPackage& package, std::uint64_t index) noexcept;

// The session's guest bridge runs, has not ended, has not stopped and has its VM.
bool bridgeUsable(const game::GameplaySession& session) noexcept;

// The guest renderer/UI sequence the session last imported: the sequence rule's value.
std::uint64_t lastSequence(const game::GameplaySession& session) noexcept;

// The mission-complete latch. The loop ends at the first one it sees, so reading it needs no clearing.
bool missionComplete(const game::GameplaySession& session) noexcept;

// The pending in-mission movie, taken: the request is cleared.
game::MissionMovieRequest takeMovieRequest(game::GameplaySession& session) noexcept;

// Whether the session holds a quick save that F8 can load.
bool quickSaveStored(const game::GameplaySession& session) noexcept;

// The weapon the inventory holds in hand, and how many ticks its name still shows.
game::WeaponId currentWeapon(const game::PlayerInventoryState& inventory) noexcept;
std::uint8_t weaponSwitchDisplayTimer(const game::PlayerInventoryState& inventory) noexcept;

const game::PlayerLocomotion& sessionLocomotion(const game::GameplaySession& session) noexcept;
const game::PlayerInventoryState& sessionInventory(const game::GameplaySession& session) noexcept;
// The room the player is in: its world model index.
std::uint16_t sessionCurrentRoom(const game::GameplaySession& session) noexcept;
// The model registered for the player; null when the player's index names no model.
const game::MissionModelEntry* playerModel(const game::GameplaySession& session) noexcept;
bool sessionFaulted(const game::GameplaySession& session) noexcept;
// The mission-failed latch of the last imported frame.
bool missionFailed(const game::GameplaySession& session) noexcept;
// The guest's audio may be cut short (a skippable speech).
bool audioInterruptible(const game::GameplaySession& session) noexcept;

// A guest renderer/UI sequence is a new frame: non-zero and above the last one seen.
bool sequenceAdvanced(std::uint64_t sequence, std::uint64_t lastSeen) noexcept;

// The SCRIM copy phases queued for the texture side, oldest first.
std::span<const game::RetailScrimCopyPhase>
scrimCopyEntries(const game::RetailScrimCopyQueue& queue) noexcept;

// Some active effect light gives light (kind 1), as opposed to a projectile's glow.
bool anyLightGivingEffect(std::span<const game::EffectLightRecord> lights) noexcept;

} // namespace cx::platform
