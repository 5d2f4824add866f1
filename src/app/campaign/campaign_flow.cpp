#include "app/campaign/campaign_flow.h"

#include "platform/hal/hal_log.h"

#include <algorithm>

namespace cx::platform {
namespace {

// The last mission's end-of-level movie is the campaign's ending: it plays whole.
constexpr std::uint32_t kUnskippableEndMission = game::kCampaignMissionCount - 1;

bool hasMovie(const game::DiscMovie& movie) {
    return !movie.path.empty();
}

void playEndOfLevelMovie(const game::MissionPackage& package, std::uint32_t mission,
                         CampaignServices& services, std::uint16_t& padWord) {
    if (hasMovie(package.endOfLevelMovie)) {
        services.playMovie(package.endOfLevelMovie, mission == kUnskippableEndMission, padWord);
    }
}

// Moves the run on to the mission after its current one.
void advance(CampaignRun& run, const CampaignCarry& carry) {
    run.mission += 1;
    run.highestMission = std::max(run.highestMission, run.mission);
    run.startMovieShown = false;
    run.endOfLevelPending = false;
    run.carry = carry;
}

// True when the run goes on with the next mission, false when it returns to the title.
bool finishCampaignOrAdvance(CampaignRun& run, const CampaignCarry& carry) {
    if (run.mission + 1 >= game::kCampaignMissionCount) {
        run.active = false;
        Hal_Log_Info("Campaign complete\n");
        return false;
    }
    advance(run, carry);
    return true;
}

// A run loaded from a slot saved at the end of its mission: that end is played again and the transition it
// was waiting for is stored now. True when the run goes on with the next mission.
bool recoverEndOfLevel(CampaignRun& run, const game::MissionPackage& package, CampaignServices& services,
                       std::uint16_t& padWord) {
    Hal_Log_Info("Recovering interrupted EOL for mission %u\n", run.mission + 1);
    playEndOfLevelMovie(package, run.mission, services, padWord);
    if (!pendingEndOfLevelConsistent(run)) {
        return false;
    }
    const game::CampaignSaveSlot transition =
        transitionSlot(run, run.durableSlots[static_cast<std::size_t>(run.slotIndex)]);
    game::CampaignSaveSlots working = run.durableSlots;
    working[static_cast<std::size_t>(run.slotIndex)] = transition;
    if (services.storeSlots(working, padWord) == SaveFailedOutcome::ReturnToTitle) {
        return false;
    }
    run.durableSlots = working;
    run.endOfLevelPending = false;
    return finishCampaignOrAdvance(run, {transition.carry, transition.carryPresent});
}

// The end of a completed mission: the save screen, the end-of-level movie and the move to the next mission,
// stored when the player saved. True when the run goes on with the next mission.
bool completeMission(CampaignRun& run, const game::MissionPackage& package, const GameplayLoopResult& result,
                     CampaignServices& services, std::uint16_t& padWord) {
    const CampaignCarry candidate = candidateCarry(run.mission, result.carry, run.carry);
    const CampaignSaveUiResult choice = services.runSaveScreen(package, run.durableSlots, padWord);

    bool stored = false;
    if (choice.outcome == CampaignSaveOutcome::Save) {
        const std::optional<game::CampaignSaveSlot> slot =
            endOfLevelSaveSlot(run, choice.slotIndex, candidate);
        if (!slot) {
            return false;
        }
        game::CampaignSaveSlots saved = run.durableSlots;
        saved[static_cast<std::size_t>(choice.slotIndex)] = *slot;
        const SaveFailedOutcome outcome = services.storeSlots(saved, padWord);
        if (outcome == SaveFailedOutcome::ReturnToTitle) {
            return false;
        }
        if (outcome == SaveFailedOutcome::Stored) {
            stored = true;
            run.slotBacked = true;
            run.slotIndex = choice.slotIndex;
            run.endOfLevelPending = true;
            run.endOfLevelMission = run.mission;
            run.durableSlots = saved;
        }
    }

    playEndOfLevelMovie(package, run.mission, services, padWord);

    if (!transitionConsistent(run, stored)) {
        return false;
    }
    game::CampaignSaveSlots working = run.durableSlots;
    if (stored) {
        const std::size_t index = static_cast<std::size_t>(run.slotIndex);
        working[index] = transitionSlot(run, run.durableSlots[index]);
        if (services.storeSlots(working, padWord) == SaveFailedOutcome::ReturnToTitle) {
            return false;
        }
    }
    // Also after continuing without saving: the run goes on in memory, and its next store carries this too.
    run.durableSlots = working;
    run.endOfLevelPending = false;
    return finishCampaignOrAdvance(run, candidate);
}

void announceMission(std::ostream& out, std::uint32_t mission, const game::MissionPackage& package) {
    out << "Starting mission " << mission + 1 << ": " << package.mission.title << " ["
        << package.mission.level << "]\nMounted " << package.levelArchive.entries.size() << " FOG files, "
        << package.textureBankEntryCount << " textures and " << package.worldModelArchive.entries.size()
        << " world models\n";
}

// One mission of the run and what follows it. True when the run goes on.
bool runIteration(CampaignRun& run, CampaignServices& services, std::uint16_t& padWord, std::ostream& out) {
    const game::MissionPackage& package = services.missionPackage(run.mission);
    if (run.endOfLevelPending) {
        return recoverEndOfLevel(run, package, services, padWord);
    }
    if (!run.startMovieShown && hasMovie(package.startOfLevelMovie)) {
        services.playMovie(package.startOfLevelMovie, false, padWord);
    }
    services.startMission(package, run.carry.forMissionStart(), run.difficulty == 2, padWord);
    announceMission(out, run.mission, package);
    const GameplayLoopResult result =
        services.runMission(package, run.highestMission, run.difficulty, padWord);

    if (result.kind == GameplayLoopResult::kMissionSelected && result.selectedMission) {
        std::optional<CampaignRun> selected = pauseMissionSelection(run, *result.selectedMission);
        if (!selected) {
            return false;
        }
        run = std::move(*selected);
        services.dropMissionPackage();
        return true;
    }
    if (result.kind == GameplayLoopResult::kMissionComplete) {
        return completeMission(run, package, result, services, padWord);
    }
    return false;
}

} // namespace

void runCampaign(CampaignRun& run, CampaignServices& services, std::uint16_t& padWord, std::ostream& out) {
    while (run.active) {
        if (!runIteration(run, services, padWord, out)) {
            break;
        }
    }
    services.dropMissionPackage();
}

} // namespace cx::platform
