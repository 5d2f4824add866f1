/*
 * Checks when a mission snapshot's room lists may be used as indices into a given number of rooms.
 * A default snapshot must fail for every count tried, zero included, so one that was never filled
 * cannot pass as valid.
 */
#include "game/bridge/snapshot/legacy_mission_snapshot.h"

#include <gtest/gtest.h>
#include <vector>

namespace cx::game {
namespace {

TEST(LegacyMissionSnapshot, DefaultsFailTheIndexListsForEveryCount) {
    const LegacyMissionSnapshot s;
    EXPECT_EQ(s.projectionDistance, 320);
    EXPECT_EQ(s.sceneMode, -1);
    EXPECT_EQ(s.viewportHeight, 240);
    EXPECT_EQ(s.currentRoom, -1);
    EXPECT_EQ(s.padAxes, (std::array<std::uint8_t, 4>{0x80, 0x80, 0x80, 0x80}));
    for (std::uint32_t count = 0; count <= 256; ++count) {
        EXPECT_FALSE(s.hasValidIndexLists(count)) << count;
    }
}

TEST(LegacyMissionSnapshot, IndexLists) {
    struct Case {
        const char* name;
        std::uint16_t roomCount;
        std::uint32_t count;
        std::int16_t currentRoom;
        std::vector<std::uint16_t> neighbours;
        std::vector<std::uint16_t> visible;
        bool valid;
    };
    // The rows sit on both sides of each rule: 253 rooms pass and 254 fail, an index must be below
    // the count, and -1 is the one negative current room accepted. Duplicates matter only within a
    // list; room 1 may be a neighbour and visible at once.
    const std::vector<Case> cases{
        {"one room, nothing listed", 1, 1, -1, {}, {}, true},
        {"253 rooms", 253, 253, 252, {252, 0}, {0, 1, 252}, true},
        {"254 rooms", 254, 254, -1, {}, {}, false},
        {"count differs from roomCount", 3, 2, -1, {}, {}, false},
        {"current room at the count", 3, 3, 3, {}, {}, false},
        {"current room -2", 3, 3, -2, {}, {}, false},
        {"neighbour at the count", 3, 3, 0, {3}, {}, false},
        {"visible at the count", 3, 3, 0, {}, {3}, false},
        {"neighbour twice", 3, 3, 0, {1, 2, 1}, {}, false},
        {"visible twice", 3, 3, 0, {}, {0, 0}, false},
        {"the same room in both lists", 3, 3, 0, {1}, {1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyMissionSnapshot s;
        s.roomCount = c.roomCount;
        s.currentRoom = c.currentRoom;
        s.neighbourRooms = c.neighbours;
        s.visibleRooms = c.visible;
        EXPECT_EQ(s.hasValidIndexLists(c.count), c.valid);
    }
}

} // namespace
} // namespace cx::game
