#pragma once

// One-line reads of the session and the package that the gameplay loop makes, each a function of its own so
// that the loop's steps read as the rules they follow.

#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"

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

// Whether the session holds a quick save that F8 can load. Quick saves are not kept yet: F5 is refused, so
// there is never one.
bool quickSaveStored(const game::GameplaySession& session) noexcept;

} // namespace cx::platform
