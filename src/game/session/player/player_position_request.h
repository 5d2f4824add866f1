#pragma once

// How a native body position reaches the guest: whole units, y pointing down as the session keeps it (the
// bridge turns it the guest's way up).

#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/session/world/world_geometry.h"

namespace cx::game {

// The guest player's move from before to now: each coordinate rounded half away from zero and held within
// 32 bits (a coordinate that is not a number becomes 0), with the previous position given.
LegacyPlayerPositionRequest playerPositionRequest(const WorldPoint& now, const WorldPoint& before) noexcept;

} // namespace cx::game
