#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace cx::game {

// One mission of the retail campaign. Text fields view constant text; an empty view means "none".
struct CampaignMission {
    std::uint32_t index = 0;             // 0 to 19; shown to the user as index + 1
    std::string_view title;              // short display title
    std::string_view level;              // "FOG/" + level + ".FOG", members level + ".BIN" and level + ".DAT"
    std::string_view overlay;            // overlay file in the disc directory BIN
    std::string_view startMovie;         // disc path of the start-of-level movie
    std::string_view endMovie;           // disc path of the end-of-level movie
    std::int32_t guestMissionNumber = 0; // the retail program's mission number; equal to index
    std::uint32_t subLevel = 0;          // which briefing record of the overlay belongs to this mission
    std::string_view alternativeOverlay; // when set, the briefing is read from it instead of overlay
};

inline constexpr std::uint32_t kRetailCampaignMissionCount = 20;

// The 20 missions in index order.
std::span<const CampaignMission> retailCampaignMissions() noexcept;

// The row of one mission. Throws InvalidArgument for an index of 20 or more.
const CampaignMission& retailCampaignMission(std::uint32_t index);

// The movies played inside a mission, in playing order; empty for a mission without any and for any index
// outside the campaign.
std::span<const std::string_view> missionCutsceneMovies(std::uint32_t index) noexcept;

} // namespace cx::game
