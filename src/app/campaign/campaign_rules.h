#pragma once

// The campaign's rules as pure functions over the run's state and the save slots: which Load Game slot and
// which New Game cursor start a run, which inventory a mission hands to the next, what a save at the end of a
// mission and the transition to the next mission store, and which pause-menu mission selections a run takes.

#include "app/save/campaign_save_slot.h"
#include "game/bridge/campaign_carry_state.h"

#include <cstdint>
#include <optional>

namespace cx::platform {

// The inventory handed to the next mission start, with whether it is there at all. A carry that is not
// present keeps its bytes, as the save file does.
struct CampaignCarry {
    game::CampaignCarryState state{};
    bool present = false;

    // What mission start takes: the state when present.
    std::optional<game::CampaignCarryState> forMissionStart() const;

    friend bool operator==(const CampaignCarry&, const CampaignCarry&) = default;
};

// One campaign run, from New Game or Load Game to the return to the title.
struct CampaignRun {
    std::uint32_t mission = 0;        // 0-based, the mission to start next
    std::uint32_t highestMission = 0; // the highest reached in this run
    std::uint8_t difficulty = 0;      // 0 Normal, 1 Hard Mode, 2 Agent
    bool active = false;
    // The run's progress lives in this save slot.
    bool slotBacked = false;
    std::uint64_t slotIndex = 0;
    // The last store recorded the end of the current mission; the next mission has not been stored yet.
    bool endOfLevelPending = false;
    std::uint32_t endOfLevelMission = 0;
    bool startMovieShown = false;
    CampaignCarry carry;
    // The slots as last loaded or stored; every store starts from a copy of them.
    game::CampaignSaveSlots durableSlots{};

    friend bool operator==(const CampaignRun&, const CampaignRun&) = default;
};

using game::kMissionsCarryingInventory;
using game::successorTakesCarry;

// The run New Game starts at the host package's mission and the difficulty cursor, not slot-backed and
// without carry; startMovieShown says the title sequence already played the mission's start-of-level movie.
// Nothing (logged) for a mission beyond the campaign or a difficulty above Agent.
std::optional<CampaignRun> newGameRun(std::uint32_t mission, std::uint64_t difficulty, bool startMovieShown,
                                      const game::CampaignSaveSlots& slots);

// The run Load Game resumes from the slot at the load cursor; a slot saved at the end of its mission resumes
// with that end (the start-of-level movie counts as shown). Nothing (logged) for Cancel, an empty or complete
// slot, or a slot whose mission or pending end is not the campaign's.
std::optional<CampaignRun> loadGameRun(const game::CampaignSaveSlots& slots, std::uint64_t loadCursor);

// The inventory the mission after `mission` starts with: what the mission ended with when the successor takes
// it (nothing, logged, when the mission handed none the guest can take), else the current carry, not present.
CampaignCarry candidateCarry(std::uint32_t mission, const std::optional<game::CampaignCarryState>& ended,
                             const CampaignCarry& current);

// The slot a save at the end of the run's mission writes at slotIndex: that mission with its end pending and
// the candidate carry when the next mission takes it. Nothing (logged) when the run cannot be saved there.
std::optional<game::CampaignSaveSlot> endOfLevelSaveSlot(const CampaignRun& run, std::uint64_t slotIndex,
                                                         const CampaignCarry& candidate);

// The slot that finishes the end of the run's mission recorded in `completing`: the next mission, or the
// campaign complete at the last one. Its carry is the completing slot's when the next mission takes one, else
// the run's carry, not present.
game::CampaignSaveSlot transitionSlot(const CampaignRun& run, const game::CampaignSaveSlot& completing);

// Whether the run can move on to the next mission: after a store at the end of its mission, the slot it is
// backed by must be that store; without one, the run must not be waiting on a stored end. Logged when not.
bool transitionConsistent(const CampaignRun& run, bool stored);

// Whether a run resumed at a pending end of level still agrees with the slot it was loaded from. Logged when
// not.
bool pendingEndOfLevelConsistent(const CampaignRun& run);

// The run after the pause menu picked mission `selected` (0-based): a mission already reached keeps the run
// as it is, a later one turns it into an unsaved run that has reached it. Either way the mission starts
// afresh without carry. Nothing (logged) for a mission beyond the campaign.
std::optional<CampaignRun> pauseMissionSelection(const CampaignRun& run, std::uint32_t selected);

} // namespace cx::platform
