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

} // namespace cx::platform
