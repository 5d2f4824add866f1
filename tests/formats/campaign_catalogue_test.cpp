/*
 * Checks the campaign table and the per-mission cutscene lists against values typed out by hand.
 * The first test walks the mission list and the expected rows side by side, with the array
 * position serving as the mission index, and also looks the same missions up singly. The second
 * compares each mission's cutscene movies as an ordered list. The two lookups behave differently
 * past their end: a bad mission index throws an InvalidArgument error, while the movie lookup
 * returns an empty list.
 */
#include "formats/campaign_catalogue.h"
#include "support/expect_error.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

// The campaign as the retail game plays it, written out independently of the table under test.
// "-" stands for an empty field.
struct ExpectedRow {
    const char* level;
    const char* overlay;
    const char* startMovie;
    const char* endMovie;
    // Tells apart rows that share an overlay: BASEEXT, BUNKER and BASEEXT2 use BASEEXT.OVL with 0,
    // 1 and 2. The pair is not unique, though: WHOUSE2 and CAVE2 both have WHOUSE.OVL with 1 and
    // differ in the alternative overlay.
    std::uint32_t subLevel;
    const char* alternativeOverlay;
};

// Row order matters because the position is the expected index: SUBWAY is mission 0 and SILO, the
// twentieth row, is mission 19.
constexpr ExpectedRow kExpected[] = {
    {"SUBWAY", "SUBWAY.OVL", "SOL/SUBWAY.STR", "EOL/SUBWAY.STR", 0, "-"},
    {"SUBWAY2", "SUBWAY2.OVL", "-", "EOL/SUBWAY2.STR", 0, "-"},
    {"SUBWAY3", "SUBWAY3.OVL", "-", "EOL/SUBWAY3.STR", 0, "-"},
    {"PARK", "PARK.OVL", "SOL/PARK.STR", "-", 0, "-"},
    {"PARK2", "PARK2.OVL", "SOL/PARK2.STR", "EOL/PARK2.STR", 0, "-"},
    {"MUSEUM", "MUSEUM.OVL", "SOL/MUSEUM.STR", "EOL/MUSEUM.STR", 0, "-"},
    {"MUSEUM2", "MUSEUM2.OVL", "-", "-", 0, "-"},
    {"BASEEXT", "BASEEXT.OVL", "SOL/BASEEXT.STR", "-", 0, "-"},
    {"BUNKER", "BASEEXT.OVL", "-", "-", 1, "-"},
    {"CHOPPER", "CHOPPER.OVL", "SOL/CHOPPER.STR", "EOL/CHOPPER.STR", 0, "-"},
    {"BASEEXT2", "BASEEXT.OVL", "-", "EOL/BASEEXT2.STR", 2, "-"},
    {"CHURCH", "LEVSPEC.OVL", "SOL/CHURCH.STR", "EOL/CHURCH.STR", 0, "-"},
    {"CHURCH2", "LEVSPEC.OVL", "-", "-", 1, "-"},
    {"CATACOMB", "CATACOMB.OVL", "SOL/CATACOMB.STR", "EOL/CATACOMB.STR", 0, "-"},
    {"WHOUSE", "WHOUSE.OVL", "SOL/WHOUSE.STR", "-", 0, "-"},
    {"WHOUSE2", "WHOUSE.OVL", "SOL/WHOUSE2.STR", "EOL/WHOUSE2.STR", 1, "-"},
    {"INWHOUSE", "WHOUSE.OVL", "-", "EOL/INWHOUSE.STR", 2, "-"},
    {"CAVE", "CAVE.OVL", "-", "EOL/CAVE.STR", 0, "-"},
    {"CAVE2", "WHOUSE.OVL", "-", "EOL/CAVE2.STR", 1, "CAVE.OVL"},
    {"SILO", "WHOUSE.OVL", "-", "EOL/SILO.STR", 2, "CAVE.OVL"},
};

// Maps "-" to an empty view so that it compares equal to a field without a value. Other text comes
// back as a view of the same characters, with no copy.
std::string_view field(const char* text) {
    return std::string_view(text) == "-" ? std::string_view() : std::string_view(text);
}

TEST(CampaignCatalogue, EveryRowMatchesTheRetailCampaign) {
    const auto missions = retailCampaignMissions();
    // Must be ASSERT rather than EXPECT: the loop below runs to missions.size() and indexes
    // kExpected with it, so a longer list would read past the array.
    ASSERT_EQ(missions.size(), std::size(kExpected));
    for (std::uint32_t i = 0; i < missions.size(); ++i) {
        const CampaignMission& row = missions[i];
        const ExpectedRow& expected = kExpected[i];
        SCOPED_TRACE("mission " + std::to_string(i));
        EXPECT_EQ(row.index, i);
        EXPECT_EQ(row.guestMissionNumber, static_cast<std::int32_t>(i));
        EXPECT_EQ(row.level, expected.level);
        EXPECT_EQ(row.overlay, expected.overlay);
        EXPECT_EQ(row.startMovie, field(expected.startMovie));
        EXPECT_EQ(row.endMovie, field(expected.endMovie));
        EXPECT_EQ(row.subLevel, expected.subLevel);
        EXPECT_EQ(row.alternativeOverlay, field(expected.alternativeOverlay));
        // The expected table has no titles, so a changed title passes as long as it is not empty.
        EXPECT_FALSE(row.title.empty());
        // Compares addresses, not contents: the single lookup must return the very element the
        // list refers to, so a copy from either function would fail here.
        EXPECT_EQ(&retailCampaignMission(i), &row);
    }
    EXPECT_EQ(retailCampaignMission(19).level, "SILO");
    // 20 is the first index past the table, and 0xFFFFFFFF would slip through a range check that
    // adds one and wraps to 0.
    for (const std::uint32_t index : {20u, 0xFFFFFFFFu}) {
        EXPECT_EQ(test::thrownError([&] { retailCampaignMission(index); }),
                  (test::ThrownError{core::ErrorKind::InvalidArgument,
                                     "Mission index is outside the retail campaign"}));
    }
}

// The 22 entries are two more than the campaign has missions, so 20 and 21 must give empty lists
// as well.
TEST(CampaignCatalogue, InMissionMoviesInPlayingOrder) {
    const std::vector<std::vector<std::string_view>> expected{{"SOL/INTRO.STR"},
                                                              {},
                                                              {},
                                                              {},
                                                              {},
                                                              {"CUT/MUSEUM.STR"},
                                                              {"CUT/MUSEUM2.STR"},
                                                              {},
                                                              {},
                                                              {},
                                                              {},
                                                              {},
                                                              {"CUT/CHURCH2.STR"},
                                                              {"CUT/CATACOMB.STR", "CUT/CAT2.STR"},
                                                              {"CUT/WHOUSE.STR"},
                                                              {},
                                                              {},
                                                              {},
                                                              {},
                                                              {"CUT/SILO.STR", "CUT/SILO2.STR"},
                                                              {},
                                                              {}};
    for (std::uint32_t i = 0; i < expected.size(); ++i) {
        // Copying into a vector makes the comparison cover count and order: swapping the two
        // movies of mission 13 or 19 would fail.
        const auto movies = missionCutsceneMovies(i);
        EXPECT_EQ(std::vector<std::string_view>(movies.begin(), movies.end()), expected[i])
            << "mission " << i;
    }
    EXPECT_TRUE(missionCutsceneMovies(25).empty());
    EXPECT_TRUE(missionCutsceneMovies(0xFFFFFFFFu).empty());
}

} // namespace
} // namespace cx::game
