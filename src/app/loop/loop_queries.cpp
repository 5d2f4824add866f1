/*
 * Answers the loop's small questions about the session, the package and the inventory, keeping no
 * state of its own. Most functions forward to one accessor or field; the rest add a bounds check,
 * a combined condition or a scan. Taking the movie request is the one call that needs a mutable
 * session, since it changes what a later call finds. Lists come back as spans, which own nothing,
 * so a caller must not hold one past the life of the list it views.
 */
#include "app/loop/loop_queries.h"

#include "app/loop/loop_rules.h"

#include <algorithm>

namespace cx::platform {

std::span<const game::DiscMovie> inMissionMovies(const game::MissionPackage& package) noexcept {
    return package.inMissionMovies;
}

const game::DiscMovie* movieForRequest(const game::MissionPackage& package, std::uint64_t index) noexcept {
    const std::span<const game::DiscMovie> movies = inMissionMovies(package);
    // A lone movie is returned whatever the index, so index 7 still finds it. With three movies,
    // index 2 gives the last and 3 gives null; an empty list gives null for every index.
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

game::WeaponId currentWeapon(const game::PlayerInventoryState& inventory) noexcept {
    return inventory.currentWeapon;
}

std::uint8_t weaponSwitchDisplayTimer(const game::PlayerInventoryState& inventory) noexcept {
    return inventory.switchDisplayTimer;
}

const game::PlayerLocomotion& sessionLocomotion(const game::GameplaySession& session) noexcept {
    return session.locomotion();
}

const game::PlayerInventoryState& sessionInventory(const game::GameplaySession& session) noexcept {
    return session.locomotion().inventory;
}

std::uint16_t sessionCurrentRoom(const game::GameplaySession& session) noexcept {
    return session.currentRoom();
}

const game::MissionModelEntry* playerModel(const game::GameplaySession& session) noexcept {
    const std::span<const game::MissionModelEntry> models = session.modelEntries();
    const std::size_t index = session.playerModelIndex();
    // An index equal to the size is already outside, so an empty list gives null too.
    return index < models.size() ? &models[index] : nullptr;
}

bool sessionFaulted(const game::GameplaySession& session) noexcept {
    return session.faulted();
}

bool missionFailed(const game::GameplaySession& session) noexcept {
    return session.missionFailedLatched();
}

bool audioInterruptible(const game::GameplaySession& session) noexcept {
    return session.interruptibleAudio();
}

bool sequenceAdvanced(std::uint64_t sequence, std::uint64_t lastSeen) noexcept {
    // Repeated and Refused both come out false: 5 after 4 is true, 5 after 5 and 3 after 5 are
    // not. A caller that must tell those two apart needs the verdict itself.
    return checkGuestSequence(sequence, lastSeen) == SequenceVerdict::Advanced;
}

std::span<const game::RetailScrimCopyPhase>
scrimCopyEntries(const game::RetailScrimCopyQueue& queue) noexcept {
    return queue.phases;
}

bool anyLightGivingEffect(std::span<const game::EffectLightRecord> lights) noexcept {
    // The scan stops at the first match, and an empty list gives false.
    return std::any_of(lights.begin(), lights.end(), [](const game::EffectLightRecord& light) {
        return light.active != 0 && light.kind == 1;
    });
}

} // namespace cx::platform
