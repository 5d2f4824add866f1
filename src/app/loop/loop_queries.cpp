#include "app/loop/loop_queries.h"

namespace cx::platform {

std::span<const game::DiscMovie> inMissionMovies(const game::MissionPackage& package) noexcept {
    return package.inMissionMovies;
}

const game::DiscMovie* movieForRequest(const game::MissionPackage& package, std::uint64_t index) noexcept {
    const std::span<const game::DiscMovie> movies = inMissionMovies(package);
    if (movies.size() == 1) {
        return &movies[0];
    }
    return index < movies.size() ? &movies[index] : nullptr;
}

bool bridgeUsable(const game::GameplaySession& session) noexcept {
    const game::LegacyNativeMissionBridge& bridge = session.bridge();
    return bridge.running && !bridge.ended && !bridge.stopped && bridge.vm != nullptr;
}

std::uint64_t lastSequence(const game::GameplaySession& session) noexcept {
    return session.lastImportedSequence();
}

bool missionComplete(const game::GameplaySession& session) noexcept {
    return session.missionCompleteLatched();
}

game::MissionMovieRequest takeMovieRequest(game::GameplaySession& session) noexcept {
    return session.takeMovieRequest();
}

bool quickSaveStored(const game::GameplaySession& session) noexcept {
    return session.quickSavePresent();
}

} // namespace cx::platform
