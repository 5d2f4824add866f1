#pragma once

#include "game/bridge/campaign_carry_state.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cx::test {

// One slot line of a campaign save file. Every field is a plain number, so that a test can write what no
// valid save holds (a flag of 2, an index out of place); the writer puts down only the fields of the version
// it is asked for.
struct SaveSlotFields {
    std::optional<std::uint32_t> index; // the line's position when not given
    std::uint32_t used = 0;
    std::uint32_t mission = 0;
    std::uint32_t complete = 0;     // version 2 on
    std::uint32_t pending = 0;      // version 3 on
    std::uint32_t endMission = 0;   // version 3 on
    std::uint32_t carryPresent = 0; // version 4 on
    std::uint32_t difficulty = 0;   // version 5
    // Written after the version's fields (versions 4 and 5) whenever given, whatever carryPresent says.
    std::optional<game::CampaignCarryState> carry;
};

// "CXPC_SAVE_V<version>\n" and one line per slot, fields separated by single blanks.
std::string campaignSaveText(unsigned version, std::span<const SaveSlotFields> slots);
std::string campaignSaveLine(unsigned version, std::size_t position, const SaveSlotFields& slot);

// A carry the guest can take, with a -1 and a value above 32,767 in its tables: weapon 3 of weapons 0, 1 and
// 3, health 100, armour 50.
game::CampaignCarryState exampleCarryState();

} // namespace cx::test
