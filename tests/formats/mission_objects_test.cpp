/*
 * Writes mission-object files from a description and checks the definitions, objects, patrol paths
 * and room lists that parseMissionObjects returns. Objects refer to definitions by index and rooms
 * refer to objects, and the parser also builds the reverse table from object to rooms. Whether a
 * patrol path is followed depends on the class in the object's definition. Faults are made either
 * in the description or by patching words of a finished file, and must raise InvalidData with an
 * exact message. The last tests cover indices too wide for the result and files whose shared data
 * would expand far beyond their own size.
 */
#include "core/error.h"
#include "formats/mission_objects.h"
#include "support/expect_error.h"
#include "support/writers/le_bytes.h"
#include "support/writers/mission_objects_writer.h"

#include <gtest/gtest.h>
#include <string>

namespace cx::game {
namespace {

using cx::test::MissionObjectSpec;
using cx::test::MissionObjectsSpec;
using cx::test::MissionPatrolNodeSpec;
using cx::test::writeMissionObjects;
using Indices = std::vector<std::uint16_t>;

// One room, one object of a class without a path.
MissionObjectsSpec minimalMission() {
    MissionObjectsSpec fixture;
    fixture.definitions = {{2, "CRATE.EMD", ""}};
    fixture.objects = {MissionObjectSpec{}};
    fixture.rooms = {{0}};
    return fixture;
}

TEST(MissionObjects, ReadsDefinitionsObjectsAndRoomMembership) {
    MissionObjectsSpec fixture;
    // An empty name is allowed, and " ~" holds the lowest and highest characters a name may
    // contain, 0x20 and 0x7E. The refusal test covers their neighbours with a tab and 0x7F.
    fixture.definitions = {{7, "GUARD.HMD", "GUARD2.HMD"}, {2, "", " ~"}};
    MissionObjectSpec guard;
    guard.definition = 0;
    guard.rotation = {1, -2, 3, -4, 5, -6, 7, -8, -4096};
    guard.position = {-100000, 250, 0x7FFFFFFF};
    guard.attribute0 = 0x11111111;
    guard.attribute1 = 0xFFFFFFFF;
    guard.attribute2 = 0x33333333;
    guard.patrolPathOffset = 0xDEADBEEF; // not a patrolling class: kept, never followed
    guard.maximumCount = -3;
    guard.startCount = 32767;
    MissionObjectSpec crate;
    crate.definition = 1;
    fixture.objects = {guard, crate, crate};
    // Rooms 0 and 3 are empty, and room 4 names object 2 twice, to show that gaps keep their place
    // and duplicates are not merged.
    fixture.rooms = {{}, {0}, {0, 1}, {}, {0, 2, 2}};
    fixture.playerObject = 2;

    const MissionObjects mission = parseMissionObjects(writeMissionObjects(fixture));
    ASSERT_EQ(mission.definitions.size(), 2u);
    EXPECT_EQ(mission.definitions[0], (MissionObjectDefinition{7, "GUARD.HMD", "GUARD2.HMD"}));
    EXPECT_EQ(mission.definitions[1], (MissionObjectDefinition{2, "", " ~"}));
    ASSERT_EQ(mission.objects.size(), 3u);
    const MissionObject& object = mission.objects[0];
    EXPECT_EQ(object.definition, 0u);
    EXPECT_EQ(object.rotation, guard.rotation);
    EXPECT_EQ(object.position, (MissionPosition{-100000, 250, 0x7FFFFFFF}));
    EXPECT_EQ(object.attribute0, 0x11111111u);
    EXPECT_EQ(object.attribute1, 0xFFFFFFFFu);
    EXPECT_EQ(object.attribute2, 0x33333333u);
    EXPECT_EQ(object.patrolPathOffset, 0xDEADBEEFu);
    EXPECT_TRUE(object.patrolPath.empty());
    EXPECT_EQ(object.maximumCount, -3);
    EXPECT_EQ(object.startCount, 32767);
    EXPECT_EQ(mission.objects[2].definition, 1u);
    EXPECT_EQ(mission.playerObject, 2u);

    // An empty last room list whose offset equals the file size is valid.
    EXPECT_EQ(mission.roomObjects, (std::vector<Indices>{{}, {0}, {0, 1}, {}, {0, 2, 2}}));
    // This is the room table turned around: object 0 appears in rooms 1, 2 and 4, and object 2
    // gets room 4 once for each of its two entries.
    EXPECT_EQ(mission.objectRooms, (std::vector<Indices>{{1, 2, 4}, {2}, {4, 4}}));
}

TEST(MissionObjects, FollowsPatrolPathsOfPatrollingClasses) {
    using Nodes = std::vector<MissionPatrolNodeSpec>;
    const auto chain = [](std::size_t count) {
        Nodes nodes(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Each node links to the next by number and the last carries 0xFF, which ends the
            // path. As 0xFF cannot name a node, the longest path has the 255 nodes 0 to 254.
            nodes[i] = {static_cast<std::int16_t>(i), static_cast<std::int16_t>(-i), 7,
                        static_cast<std::uint8_t>(i + 1 < count ? i + 1 : 0xFF)};
        }
        return nodes;
    };
    // Node 0 links to 4, 4 to 2 and 2 back to 4 in the out-of-order case, so the points are nodes
    // 0, 4 and 2 and the loop starts at point 1. Offset 0 means no path even for a patrolling
    // class, and for class 2 an offset far outside the file does no harm because it is not
    // followed.
    const struct {
        const char* name;
        std::uint32_t objectClass;
        Nodes nodes;
        std::optional<std::uint32_t> offset;
        std::size_t points;
        bool loops;
        std::uint8_t loopStart;
    } cases[] = {
        {"open path", 1, chain(3), std::nullopt, 3, false, 0},
        {"loop back to node 1", 53, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 1}}, std::nullopt, 3, true, 1},
        {"node 0 links to itself", 115, {{5, 6, 7, 0}}, std::nullopt, 1, true, 0},
        // Nodes are visited out of order: the loop start is the point index, not the node number.
        {"loop to a later node",
         1,
         {{0, 0, 0, 4}, {}, {1, 0, 0, 4}, {}, {2, 0, 0, 2}},
         std::nullopt,
         3,
         true,
         1},
        {"offset 0", 53, {}, 0u, 0, false, 0},
        {"not a patrolling class", 2, {}, 0xFFFFFFF0u, 0, false, 0},
        {"longest path", 1, chain(255), std::nullopt, 255, false, 0},
    };
    for (const auto& c : cases) {
        MissionObjectsSpec fixture = minimalMission();
        fixture.definitions[0].objectClass = c.objectClass;
        fixture.objects[0].patrolNodes = c.nodes;
        fixture.objects[0].patrolPathOffset = c.offset;
        // Copies the object out of the temporary result, which is gone at the end of this
        // statement.
        const MissionObject object = parseMissionObjects(writeMissionObjects(fixture)).objects[0];
        EXPECT_EQ(object.patrolPath.size(), c.points) << c.name;
        EXPECT_EQ(object.patrolLoops, c.loops) << c.name;
        EXPECT_EQ(object.patrolLoopStart, c.loopStart) << c.name;
    }

    MissionObjectsSpec fixture = minimalMission();
    fixture.definitions[0].objectClass = 1;
    // Node 0 links straight to node 2, so node 1 must not appear among the points. The coordinates
    // include -32768 to show that they are read as signed 16-bit values.
    fixture.objects[0].patrolNodes = {{1, -2, 3, 2}, {}, {-4, 5, -32768, 0xFF}};
    const MissionObject object = parseMissionObjects(writeMissionObjects(fixture)).objects[0];
    EXPECT_EQ(object.patrolPath, (std::vector<MissionPatrolPoint>{{1, -2, 3}, {-4, 5, -32768}}));
}

TEST(MissionObjects, RefusesMalformedFiles) {
    const auto mission = [](auto change) {
        MissionObjectsSpec fixture = minimalMission();
        change(fixture);
        return writeMissionObjects(fixture);
    };
    const std::vector<std::uint8_t> good = writeMissionObjects(minimalMission());
    // Overwrites one 32-bit word in a copy of the valid file. Header words give the counts at 4, 8
    // and 12, the table offsets at 16, 20 and 24, and the player object at 28.
    const auto patched = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = good;
        cx::test::putLe32(bytes, at, value);
        return bytes;
    };
    const std::size_t objects = cx::test::missionObjectTable(minimalMission());
    const std::size_t rooms = cx::test::missionRoomTable(minimalMission());
    std::vector<std::uint8_t> short47 = good;
    short47.resize(47);
    // One definition whose table starts 19 bytes before the end of the file.
    std::vector<std::uint8_t> definitionAtEnd = patched(16, static_cast<std::uint32_t>(good.size() - 19));
    std::vector<std::uint8_t> unterminatedName = good;
    unterminatedName.insert(unterminatedName.end(), {'A', 'B'});
    // Points the first definition's name at the appended "AB", where the file ends before a NUL is
    // found. The definition table starts right behind the 48-byte header, and the name offset is
    // the second word of an entry.
    cx::test::putLe32(unterminatedName, 48 + 4, static_cast<std::uint32_t>(good.size()));
    const auto patrolling = [&](std::vector<MissionPatrolNodeSpec> nodes) {
        return mission([&](MissionObjectsSpec& s) {
            s.definitions[0].objectClass = 53;
            s.objects[0].patrolNodes = nodes;
        });
    };
    std::vector<std::uint8_t> pathPastEnd = patrolling({{0, 0, 0, 1}});
    // Word 44 of an object is its path offset. Moving it to 11 bytes before the end makes the
    // first node run past the file.
    cx::test::putLe32(pathPastEnd, objects + 44, static_cast<std::uint32_t>(pathPastEnd.size() - 11));

    // Limits are tested at the first bad value: player 1, definition 1 and room entry 1 where just
    // index 0 exists. A room count of 65535 is within the limit that 65536 breaks, so it fails
    // because the table does not fit. Room table offset 0xFFFFFFF8 plus one 8-byte entry would
    // wrap to 0 in 32 bits.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"47 bytes", short47, "Mission-object header is truncated"},
        {"room count 0", patched(4, 0), "Mission-object table is invalid"},
        {"room count 65536", patched(4, 65536), "Mission-object table is invalid"},
        {"object count 0", patched(8, 0), "Mission-object table is invalid"},
        {"definition count 0", patched(12, 0), "Mission-object table is invalid"},
        {"player index N", patched(28, 1), "Mission-object table is invalid"},
        {"definition table 19 bytes before the end", definitionAtEnd, "Mission-object table is invalid"},
        {"definition table past the file", patched(16, 0xFFFFFFFF), "Mission-object table is invalid"},
        {"definitions past the file", patched(12, 0x10000000), "Mission-object table is invalid"},
        {"object table past the file", patched(20, static_cast<std::uint32_t>(good.size() + 1)),
         "Mission-object table is invalid"},
        {"objects past the file", patched(8, 0x08000000), "Mission-object table is invalid"},
        {"room table past the file", patched(24, 0xFFFFFFF8), "Mission-object table is invalid"},
        {"rooms past the file", patched(4, 65535), "Mission-object table is invalid"},
        {"name offset at the file size", patched(48 + 4, static_cast<std::uint32_t>(good.size())),
         "Mission-object string offset is invalid"},
        {"name with 0x7F", mission([](auto& s) { s.definitions[0].modelName = "AB\x7F"; }),
         "Mission-object model name is not ASCII"},
        {"name with a control byte", mission([](auto& s) { s.definitions[0].replacementModelName = "\t"; }),
         "Mission-object model name is not ASCII"},
        {"name with a high byte", mission([](auto& s) { s.definitions[0].modelName = "\xC9"; }),
         "Mission-object model name is not ASCII"},
        {"name without NUL", unterminatedName, "Mission-object model name is truncated"},
        {"definition index D", mission([](auto& s) { s.objects[0].definition = 1; }),
         "Mission object has an invalid definition"},
        {"path marker 0xCB", patrolling({{0, 0, 0, 1}, {0, 0, 0, 0xFF, 0xCB}}),
         "Mission patrol path is invalid"},
        {"path node past the file", pathPastEnd, "Mission patrol path is invalid"},
        {"path offset past the file", mission([](auto& s) {
             s.definitions[0].objectClass = 115;
             s.objects[0].patrolPathOffset = 0xFFFFFFFF;
         }),
         "Mission patrol path is invalid"},
        {"room list past the file", patched(rooms + 4, static_cast<std::uint32_t>(good.size() + 1)),
         "Mission room-object list is invalid"},
        {"room list longer than the file", patched(rooms, 2), "Mission room-object list is invalid"},
        {"room list of 2^32-1 entries", patched(rooms, 0xFFFFFFFF), "Mission room-object list is invalid"},
        {"room names object N", mission([](auto& s) { s.rooms[0] = {1}; }),
         "Mission room has an invalid object"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(cx::test::throwsError([&] { parseMissionObjects(c.bytes); }, core::ErrorKind::InvalidData,
                                          c.message))
            << c.name;
    }
}

TEST(MissionObjects, RoomEntriesAbove0xFFFFFailEvenWhenTheObjectExists) {
    MissionObjectsSpec fixture = minimalMission();
    // The indices run from 0 to 65536, so both rooms name an object that exists. The last needs 17
    // bits, while the parsed room lists hold 16-bit numbers, and storing it would turn it into
    // object 0.
    fixture.objects.resize(65537);
    fixture.rooms = {{65535}, {65536}};
    const std::vector<std::uint8_t> bytes = writeMissionObjects(fixture);
    EXPECT_TRUE(cx::test::throwsError([&] { parseMissionObjects(bytes); }, core::ErrorKind::InvalidData,
                                      "Mission room has an invalid object"));
}

// Definitions may all point at one long name and rooms at one long list; the copies are capped so that a
// small file cannot grow into gigabytes.
TEST(MissionObjects, SharedNamesAndRoomListsCannotMultiplyWithoutBound) {
    // Each copy is 2^19 characters, so the two names of one definition come to 2^20 and are still
    // accepted.
    const std::string longName(1 << 19, 'N');
    MissionObjectsSpec names = minimalMission();
    names.definitions = {{2, longName, longName}};
    std::vector<std::uint8_t> bytes = writeMissionObjects(names);
    EXPECT_EQ(parseMissionObjects(bytes).definitions[0].replacementModelName.size(), longName.size());
    // A second definition that names the same bytes passes the cap.
    names.definitions.push_back({2, "", ""});
    bytes = writeMissionObjects(names);
    const std::uint32_t nameAt = cx::test::getLe32(bytes, 48 + 4);
    // Word 48 + 20 + 4 is the name offset of the second definition. Sharing the long name adds a
    // third copy of 2^19 characters to the result, although the file holds no more text for it.
    cx::test::putLe32(bytes, 48 + 20 + 4, nameAt);
    EXPECT_TRUE(cx::test::throwsError([&] { parseMissionObjects(bytes); }, core::ErrorKind::InvalidData,
                                      "Mission-object table is invalid"));

    MissionObjectsSpec rooms = minimalMission();
    rooms.rooms = {std::vector<std::uint32_t>(1 << 16, 0)};
    // The extra 16 rooms are written with empty lists, so their table entries exist and can be
    // patched below without moving anything.
    rooms.rooms.resize(17);
    bytes = writeMissionObjects(rooms);
    const std::size_t roomTable = cx::test::missionRoomTable(rooms);
    for (std::size_t r = 1; r < 16; ++r) { // 16 rooms share the list: 2^20 entries, the most allowed
        // A room entry is 8 bytes, a count followed by a list offset. Each patched room claims the
        // full 65,536 entries of room 0's list.
        cx::test::putLe32(bytes, roomTable + 8 * r, 1 << 16);
        cx::test::putLe32(bytes, roomTable + 8 * r + 4, cx::test::getLe32(bytes, roomTable + 4));
    }
    const MissionObjects mission = parseMissionObjects(bytes);
    // Every entry names object 0, so the reverse table holds one room number per entry, repeats
    // included: 16 * 65,536 = 2^20.
    EXPECT_EQ(mission.objectRooms[0].size(), std::size_t{1} << 20);
    // A single entry in the seventeenth room brings the total to 2^20 + 1. The list itself is
    // valid, so the refusal comes from the sum over the rooms and not from this room's own size.
    cx::test::putLe32(bytes, roomTable + 8 * 16, 1);
    cx::test::putLe32(bytes, roomTable + 8 * 16 + 4, cx::test::getLe32(bytes, roomTable + 4));
    EXPECT_TRUE(cx::test::throwsError([&] { parseMissionObjects(bytes); }, core::ErrorKind::InvalidData,
                                      "Mission room-object list is invalid"));
}

} // namespace
} // namespace cx::game
