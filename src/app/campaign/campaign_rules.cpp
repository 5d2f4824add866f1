/*
 * Decides how a campaign run begins, what a finished mission writes to its save slot and whether
 * the run may move on; apart from log lines these functions change nothing but what they return. A
 * run comes from a new game or a loaded slot and holds its own copy of all the slots. Ending a
 * mission takes two stores: first a slot marked as pending at the completed mission, then, after
 * the movie and a consistency check, a slot for the mission that follows. A slot still pending
 * when loaded goes through the second half again. Rejected input is logged and comes back as an
 * empty optional or false, which the campaign loop takes as the end of the run.
 */
#include "app/campaign/campaign_rules.h"

#include "platform/hal/hal_log.h"

#include <array>
#include <cstddef>

namespace cx::platform {
namespace {

using game::CampaignSaveSlot;
using game::kCampaignMissionCount;
using game::kCampaignSaveSlotCount;

constexpr std::uint8_t kAgentDifficulty = 2;
constexpr std::array<const char*, 3> kDifficultyNames = {"Normal", "Hard Mode", "Agent"};

// The slot the run's progress lives in, when it is one of the save's.
const CampaignSaveSlot* backingSlot(const CampaignRun& run) {
    // The index is compared at full width before it is narrowed for the array access, so an
    // out-of-range value cannot wrap onto a real slot.
    if (!run.slotBacked || run.slotIndex >= kCampaignSaveSlotCount) {
        return nullptr;
    }
    return &run.durableSlots[static_cast<std::size_t>(run.slotIndex)];
}

// A used, unfinished slot at the run's mission and difficulty.
bool slotHoldsRun(const CampaignSaveSlot& slot, const CampaignRun& run) {
    return slot.used && !slot.campaignComplete && slot.mission == run.mission &&
           slot.difficulty == run.difficulty;
}

// Highest mission starts equal to the current one, so a loaded run counts only missions up to its
// slot's as reached.
CampaignRun startedRun(std::uint32_t mission, std::uint8_t difficulty, const game::CampaignSaveSlots& slots) {
    CampaignRun run;
    run.mission = mission;
    run.highestMission = mission;
    run.difficulty = difficulty;
    run.active = true;
    run.durableSlots = slots;
    return run;
}

} // namespace

// The state can hold an inventory while `present` is false; only the flag decides whether mission
// start receives it.
std::optional<game::CampaignCarryState> CampaignCarry::forMissionStart() const {
    if (!present) {
        return std::nullopt;
    }
    return state;
}

std::optional<CampaignRun> newGameRun(std::uint32_t mission, std::uint64_t difficulty, bool startMovieShown,
                                      const game::CampaignSaveSlots& slots) {
    // Difficulty is checked while still 64 bits wide: 256 would narrow to 0 and pass as Normal.
    // The check also keeps the name lookup below within its three entries.
    if (mission >= kCampaignMissionCount || difficulty > kAgentDifficulty) {
        Hal_Log_Error("New Game rejected an invalid campaign cursor\n");
        return std::nullopt;
    }
    Hal_Log_Info("New Game FMV complete; opening unsaved mission %u on %s difficulty\n", mission + 1,
                 kDifficultyNames[static_cast<std::size_t>(difficulty)]);
    CampaignRun run = startedRun(mission, static_cast<std::uint8_t>(difficulty), slots);
    run.startMovieShown = startMovieShown;
    return run;
}

std::optional<CampaignRun> loadGameRun(const game::CampaignSaveSlots& slots, std::uint64_t loadCursor) {
    const CampaignSaveSlot* slot =
        loadCursor < kCampaignSaveSlotCount ? &slots[static_cast<std::size_t>(loadCursor)] : nullptr;
    // A pending end must belong to the slot's own mission, because recovery replays that mission's
    // end and then advances from it.
    if (slot == nullptr || !slot->used || slot->campaignComplete || slot->mission >= kCampaignMissionCount ||
        (slot->endOfLevelPending && slot->endOfLevelMission != slot->mission)) {
        Hal_Log_Error("Load Game rejected invalid selected slot\n");
        return std::nullopt;
    }
    Hal_Log_Info("Load Game: slot=%zu mission=%u\n", static_cast<std::size_t>(loadCursor) + 1, slot->mission);
    CampaignRun run = startedRun(slot->mission, slot->difficulty, slots);
    run.carry = {slot->carry, slot->carryPresent};
    run.endOfLevelPending = slot->endOfLevelPending;
    run.endOfLevelMission = slot->endOfLevelMission;
    // A pending slot resumes at the end of its mission, past the point where the start movie
    // plays; advancing clears the flag for the next mission.
    run.startMovieShown = slot->endOfLevelPending;
    run.slotBacked = true;
    run.slotIndex = loadCursor;
    return run;
}

CampaignCarry candidateCarry(std::uint32_t mission, const std::optional<game::CampaignCarryState>& ended,
                             const CampaignCarry& current) {
    if (!successorTakesCarry(mission)) {
        // The old state travels along marked absent, so the next mission starts without it while
        // later slots can still record it.
        return {current.state, false};
    }
    // An inventory the guest cannot take would make every store of the save fail and mission start refuse it;
    // the next mission then starts as if nothing were carried.
    if (!ended || !game::isValidCampaignCarryState(*ended)) {
        Hal_Log_Warning(
            "Campaign transition has no coherent player carry; continuing with mission defaults\n");
        return {};
    }
    return {*ended, true};
}

std::optional<game::CampaignSaveSlot> endOfLevelSaveSlot(const CampaignRun& run, std::uint64_t slotIndex,
                                                         const CampaignCarry& candidate) {
    // A run whose end is already pending has to finish that transition before another can be
    // saved.
    if (!run.active || run.endOfLevelPending || slotIndex >= kCampaignSaveSlotCount ||
        run.mission >= kCampaignMissionCount) {
        Hal_Log_Error("Campaign save transaction rejected state\n");
        return std::nullopt;
    }
    CampaignSaveSlot slot;
    slot.used = true;
    slot.mission = run.mission;
    slot.endOfLevelMission = run.mission;
    // Still names the completed mission, so quitting during the movie leaves a save from which the
    // end can be replayed.
    slot.endOfLevelPending = true;
    slot.carry = candidate.state;
    slot.carryPresent = candidate.present && successorTakesCarry(run.mission);
    slot.difficulty = run.difficulty;
    return slot;
}

game::CampaignSaveSlot transitionSlot(const CampaignRun& run, const game::CampaignSaveSlot& completing) {
    CampaignSaveSlot slot;
    slot.used = true;
    slot.difficulty = run.difficulty;
    // After the last mission the index stays where it is, since one more would be out of range,
    // and the complete flag makes loading refuse the slot.
    if (run.mission >= kCampaignMissionCount - 1) {
        slot.mission = run.mission;
        slot.campaignComplete = true;
        return slot;
    }
    slot.mission = run.mission + 1;
    if (successorTakesCarry(run.mission)) {
        // Taken from the slot being completed rather than from the run, whose carry is still the
        // one this mission started with.
        slot.carry = completing.carry;
        slot.carryPresent = completing.carryPresent;
    } else {
        slot.carry = run.carry.state;
    }
    return slot;
}

bool transitionConsistent(const CampaignRun& run, bool stored) {
    bool consistent = run.active && run.mission < kCampaignMissionCount;
    // With a store behind it, the backing slot must agree with the run on mission, difficulty and
    // pending end. Without one no slot is consulted, and the run must merely have no end pending.
    if (stored) {
        const CampaignSaveSlot* slot = backingSlot(run);
        consistent = consistent && slot != nullptr && slotHoldsRun(*slot, run) &&
                     slot->endOfLevelPending == run.endOfLevelPending &&
                     (!run.endOfLevelPending || slot->endOfLevelMission == run.endOfLevelMission);
    } else {
        consistent = consistent && !run.endOfLevelPending;
    }
    if (!consistent) {
        Hal_Log_Error("Campaign transition rejected inconsistent state\n");
    }
    return consistent;
}

// Stricter than transitionConsistent: both the slot and the run must be pending, as recovery has
// nothing to replay otherwise.
bool pendingEndOfLevelConsistent(const CampaignRun& run) {
    const CampaignSaveSlot* slot = backingSlot(run);
    const bool consistent = run.active && run.mission < kCampaignMissionCount && slot != nullptr &&
                            slotHoldsRun(*slot, run) && slot->endOfLevelPending && run.endOfLevelPending &&
                            slot->endOfLevelMission == run.endOfLevelMission;
    if (!consistent) {
        Hal_Log_Error("Pending EOL transition is inconsistent\n");
    }
    return consistent;
}

std::optional<CampaignRun> pauseMissionSelection(const CampaignRun& run, std::uint32_t selected) {
    const bool reached = run.active && !run.endOfLevelPending && selected <= run.highestMission;
    // A mission not yet reached is still accepted when the difficulty is valid. With highest
    // mission 3, choosing 2 keeps the slot and the 3, while choosing 5 detaches the run from its
    // slot and raises the highest to 5.
    if (selected >= kCampaignMissionCount || (!reached && run.difficulty > kAgentDifficulty)) {
        Hal_Log_Error("Pause mission selection rejected mission %u\n", selected + 1);
        return std::nullopt;
    }
    CampaignRun next = run;
    if (!reached) {
        next.slotBacked = false;
        next.highestMission = selected;
        next.active = true;
    }
    next.startMovieShown = false;
    next.mission = selected;
    // A selected mission starts without an inventory, even when it is the current one.
    next.carry = {};
    Hal_Log_Info("Pause mission selection: mission=%u\n", selected + 1);
    return next;
}

} // namespace cx::platform
