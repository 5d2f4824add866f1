#include "render/sky/mission_skybox_entries.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string_view>

namespace cx::game {
namespace {

// Rows that share a picture share a group and no other rows do: the group is how the picture is told apart
// without comparing names, so the two must never drift.
TEST(MissionSkyboxEntries, AGroupIsExactlyTheRowsOfOnePicture) {
    std::map<std::uint32_t, std::string_view> pictureOfGroup;
    std::map<std::string_view, std::uint32_t> groupOfPicture;
    for (const MissionSkyboxEntry& entry : missionSkyboxEntries()) {
        EXPECT_EQ(pictureOfGroup.emplace(entry.group, entry.fileName).first->second, entry.fileName)
            << "mission " << entry.mission;
        EXPECT_EQ(groupOfPicture.emplace(entry.fileName, entry.group).first->second, entry.group)
            << "mission " << entry.mission;
    }
    EXPECT_EQ(groupOfPicture.size(), 5u);
}

TEST(MissionSkyboxEntries, EachMissionFindsItsOwnRowAndOthersNone) {
    std::set<std::uint32_t> withSky;
    for (const MissionSkyboxEntry& entry : missionSkyboxEntries()) {
        EXPECT_EQ(findMissionSkyboxEntry(entry.mission), &entry) << entry.mission;
        withSky.insert(entry.mission);
    }
    EXPECT_EQ(withSky, (std::set<std::uint32_t>{0, 3, 7, 9, 10, 11, 12, 14, 15, 16}));
    for (const std::uint32_t mission : {1u, 2u, 4u, 8u, 13u, 17u, 19u, 20u, 0xFFFFFFFFu}) {
        EXPECT_EQ(findMissionSkyboxEntry(mission), nullptr) << mission;
    }
}

} // namespace
} // namespace cx::game
