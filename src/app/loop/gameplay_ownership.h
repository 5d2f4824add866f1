#pragma once

// The two objects that pass from mission start to the gameplay loop as unique owners, made where a host or
// the loop is handed an empty slot.

#include "audio/gameplay_audio_output.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"

#include <memory>

namespace cx::platform {

// Builds the session of the package (which must outlive it); throws what the session's construction throws.
std::unique_ptr<game::GameplaySession> makeGameplaySession(const game::MissionPackage& package, bool agent);

// The gameplay output, role "gameplay".
std::unique_ptr<GameplayAudioOutput> makeGameplayAudioOutput();

} // namespace cx::platform
