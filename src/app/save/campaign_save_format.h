#pragma once

#include "app/save/campaign_save_slot.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cx::game {

// The save file's text: the header "CXPC_SAVE_V5" on its own line, then one line of blank-separated
// decimals per slot. Health, armour and the two round tables are written as their unsigned 16-bit patterns
// (-1 as 65535).
std::string formatCampaignSave(const CampaignSaveSlots& slots);

// Reads the text of any of the five versions; fields an older version lacks read as 0. Nothing when a header,
// a field or a flag is wrong, a carry is not one the guest can take, or a word follows the fifth slot. The
// slots' meaning is not checked here (isValidCampaignSaveSlot).
std::optional<CampaignSaveSlots> parseCampaignSave(std::string_view text);

// Whether a slot is a state the campaign can resume: an unused slot is all zero, a carried inventory only
// goes into a mission that takes one, a complete campaign stands at the last mission.
bool isValidCampaignSaveSlot(std::uint32_t missionCount, const CampaignSaveSlot& slot);

} // namespace cx::game
