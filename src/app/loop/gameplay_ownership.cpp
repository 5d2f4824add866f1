/*
 * Both factories allocate a fresh object on each call and hand sole ownership to the caller; a
 * session starts from default-constructed progress.
 */
#include "app/loop/gameplay_ownership.h"

namespace cx::platform {

std::unique_ptr<game::GameplaySession> makeGameplaySession(const game::MissionPackage& package, bool agent) {
    return std::make_unique<game::GameplaySession>(package, agent, game::SessionProgress{});
}

std::unique_ptr<GameplayAudioOutput> makeGameplayAudioOutput() {
    return std::make_unique<GameplayAudioOutput>("gameplay");
}

} // namespace cx::platform
