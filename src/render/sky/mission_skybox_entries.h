#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Which campaign missions show a painted sky behind the world, which picture, and how it is turned and
// coloured to sit with the mission's own fog and lighting. Several missions share a picture and differ only
// in the turn and the colour, so that one painted night serves a whole run of missions without looking the
// same in each.

namespace cx::game {

struct MissionSkyboxEntry {
    std::uint32_t mission = 0; // 0-based campaign mission index
    std::uint32_t group = 0;   // rows that share a picture share the group
    std::string_view fileName; // under assets/skyboxes beside the program
    float longitudeOffset = 0.0f; // fraction of a turn added to the panorama's longitude
    std::array<float, 3> tint{};  // red, green, blue factors of the sampled sky
    float exposure = 0.0f;        // overall factor of the tinted sky
    // Height of the horizon blend, as the absolute vertical component of the unit view direction over which
    // the horizon colour fades out, and the weight of that colour at the horizon itself.
    float horizonBand = 0.0f;
    float horizonStrength = 0.0f;
    // While the sky is drawn, the world build leaves out the retail SCRIM backdrop, which would paint over it.
    bool replacesRetailScrim = false;
};

inline constexpr std::size_t kMissionSkyboxEntryCount = 10;

// The rows in table order.
const std::array<MissionSkyboxEntry, kMissionSkyboxEntryCount>& missionSkyboxEntries() noexcept;

// The first row of the mission, or null when it has no sky.
const MissionSkyboxEntry* findMissionSkyboxEntry(std::uint32_t mission) noexcept;

} // namespace cx::game
