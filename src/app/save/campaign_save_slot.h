#pragma once

#include "game/bridge/campaign_carry_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace cx::game {

inline constexpr std::size_t kCampaignSaveSlotCount = 5;
// The campaign's missions, 0-based; every slot is checked against this count.
inline constexpr std::uint32_t kCampaignMissionCount = 20;

// The missions (0..18) whose successor starts with the inventory they end with; the others (4, 6, 10, 13)
// lead into a mission that begins with the guest's own starting inventory.
inline constexpr std::uint32_t kMissionsCarryingInventory = 0x7DBAF;

// Whether the mission after this one takes the inventory this one ends with.
constexpr bool successorTakesCarry(std::uint32_t mission) noexcept {
    return mission < kCampaignMissionCount - 1 && ((kMissionsCarryingInventory >> mission) & 1u) != 0;
}

// One slot of campaign progress as the save file keeps it.
struct CampaignSaveSlot {
    bool used = false;
    std::uint32_t mission = 0; // 0-based campaign mission index
    bool campaignComplete = false;
    // The mission whose end the slot was saved at; equal to mission whenever the end is not pending.
    std::uint32_t endOfLevelMission = 0;
    // Saved at the end of mission: play goes on with the next mission.
    bool endOfLevelPending = false;
    CampaignCarryState carry;
    bool carryPresent = false;
    std::uint8_t difficulty = 0; // 0 Normal, 1 Hard Mode, 2 Agent

    bool operator==(const CampaignSaveSlot&) const = default;
};
static_assert(std::is_trivially_copyable_v<CampaignSaveSlot>);

using CampaignSaveSlots = std::array<CampaignSaveSlot, kCampaignSaveSlotCount>;

// The five slots and where they came from. A whole load (loadCampaignSave) gives 0 no save file and no
// backup, 1 loaded from the save file, 2 recovered from the backup, 3 a file or its backup exists but is
// unreadable or invalid (the slots are then all zero). Reading one file (readCampaignSaveFile) gives 0
// missing, 1 valid, 2 unreadable or invalid.
struct CampaignSaveData {
    CampaignSaveSlots slots{};
    std::uint8_t status = 0;

    bool operator==(const CampaignSaveData&) const = default;
};

} // namespace cx::game
