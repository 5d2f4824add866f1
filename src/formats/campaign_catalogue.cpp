/*
 * Serves the fixed table of campaign missions and, separately, the movies played inside some of
 * them. Both are constant data with static lifetime, so the spans, references and views handed out
 * stay valid for the whole run. A mission's index is its position in the table, which a
 * compile-time check enforces and the lookups rely on. The movie lists are tied to missions by the
 * case numbers of a switch alone, so moving a row means changing those numbers as well.
 */
#include "formats/campaign_catalogue.h"

#include "core/error.h"

#include <array>

namespace cx::game {
namespace {

// The retail game knows its missions from its own code, not from the disc, so the table is compiled in.
// The titles are our own: a readable form of each row's level name.
constexpr std::array<CampaignMission, kRetailCampaignMissionCount> kMissions{{
    {0, "Subway", "SUBWAY", "SUBWAY.OVL", "SOL/SUBWAY.STR", "EOL/SUBWAY.STR", 0, 0, {}},
    {1, "Subway 2", "SUBWAY2", "SUBWAY2.OVL", {}, "EOL/SUBWAY2.STR", 1, 0, {}},
    {2, "Subway 3", "SUBWAY3", "SUBWAY3.OVL", {}, "EOL/SUBWAY3.STR", 2, 0, {}},
    {3, "Park", "PARK", "PARK.OVL", "SOL/PARK.STR", {}, 3, 0, {}},
    {4, "Park 2", "PARK2", "PARK2.OVL", "SOL/PARK2.STR", "EOL/PARK2.STR", 4, 0, {}},
    {5, "Museum", "MUSEUM", "MUSEUM.OVL", "SOL/MUSEUM.STR", "EOL/MUSEUM.STR", 5, 0, {}},
    {6, "Museum 2", "MUSEUM2", "MUSEUM2.OVL", {}, {}, 6, 0, {}},
    {7, "Base Exterior", "BASEEXT", "BASEEXT.OVL", "SOL/BASEEXT.STR", {}, 7, 0, {}},
    {8, "Bunker", "BUNKER", "BASEEXT.OVL", {}, {}, 8, 1, {}},
    {9, "Chopper", "CHOPPER", "CHOPPER.OVL", "SOL/CHOPPER.STR", "EOL/CHOPPER.STR", 9, 0, {}},
    {10, "Base Exterior 2", "BASEEXT2", "BASEEXT.OVL", {}, "EOL/BASEEXT2.STR", 10, 2, {}},
    {11, "Church", "CHURCH", "LEVSPEC.OVL", "SOL/CHURCH.STR", "EOL/CHURCH.STR", 11, 0, {}},
    {12, "Church 2", "CHURCH2", "LEVSPEC.OVL", {}, {}, 12, 1, {}},
    {13, "Catacomb", "CATACOMB", "CATACOMB.OVL", "SOL/CATACOMB.STR", "EOL/CATACOMB.STR", 13, 0, {}},
    {14, "Warehouse", "WHOUSE", "WHOUSE.OVL", "SOL/WHOUSE.STR", {}, 14, 0, {}},
    {15, "Warehouse 2", "WHOUSE2", "WHOUSE.OVL", "SOL/WHOUSE2.STR", "EOL/WHOUSE2.STR", 15, 1, {}},
    {16, "Inside Warehouse", "INWHOUSE", "WHOUSE.OVL", {}, "EOL/INWHOUSE.STR", 16, 2, {}},
    {17, "Cave", "CAVE", "CAVE.OVL", {}, "EOL/CAVE.STR", 17, 0, {}},
    {18, "Cave 2", "CAVE2", "WHOUSE.OVL", {}, "EOL/CAVE2.STR", 18, 1, "CAVE.OVL"},
    {19, "Silo", "SILO", "WHOUSE.OVL", {}, "EOL/SILO.STR", 19, 2, "CAVE.OVL"},
}};

constexpr std::array<std::string_view, 1> kSubwayMovies{"SOL/INTRO.STR"};
constexpr std::array<std::string_view, 1> kMuseumMovies{"CUT/MUSEUM.STR"};
constexpr std::array<std::string_view, 1> kMuseum2Movies{"CUT/MUSEUM2.STR"};
constexpr std::array<std::string_view, 1> kChurch2Movies{"CUT/CHURCH2.STR"};
constexpr std::array<std::string_view, 2> kCatacombMovies{"CUT/CATACOMB.STR", "CUT/CAT2.STR"};
constexpr std::array<std::string_view, 1> kWarehouseMovies{"CUT/WHOUSE.STR"};
constexpr std::array<std::string_view, 2> kSiloMovies{"CUT/SILO.STR", "CUT/SILO2.STR"};

// Evaluated at compile time. It also catches a missing row: the array would fill its last place
// with a default mission whose index is 0, which does not match position 19. The text fields are
// not checked.
constexpr bool indicesMatchPositions() {
    for (std::uint32_t i = 0; i < kMissions.size(); ++i) {
        if (kMissions[i].index != i || kMissions[i].guestMissionNumber != static_cast<std::int32_t>(i)) {
            return false;
        }
    }
    return true;
}
static_assert(indicesMatchPositions(), "every row's index and guest mission number is its position");

} // namespace

std::span<const CampaignMission> retailCampaignMissions() noexcept {
    return kMissions;
}

const CampaignMission& retailCampaignMission(std::uint32_t index) {
    // The index is unsigned, so one comparison covers the whole range: 19 gives the last row and
    // 20 throws.
    if (index >= kMissions.size()) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Mission index is outside the retail campaign");
    }
    return kMissions[index];
}

std::span<const std::string_view> missionCutsceneMovies(std::uint32_t index) noexcept {
    // Each case is a row position in kMissions, for example 13 for CATACOMB, whose two movies come
    // back in the order they are listed. An index outside the table falls to the default and gives
    // an empty span instead of throwing.
    switch (index) {
    case 0:
        return kSubwayMovies;
    case 5:
        return kMuseumMovies;
    case 6:
        return kMuseum2Movies;
    case 12:
        return kChurch2Movies;
    case 13:
        return kCatacombMovies;
    case 14:
        return kWarehouseMovies;
    case 19:
        return kSiloMovies;
    default:
        return {};
    }
}

} // namespace cx::game
