// Mission-object tables: one object in one room, patrolling objects whose paths end, loop back and repeat a
// name, objects shared by several rooms, and names shared by definitions.
#include "seeds.h"
#include "support/writers/le_bytes.h"
#include "support/writers/mission_objects_writer.h"

namespace {

using cx::test::MissionObjectSpec;
using cx::test::MissionObjectsSpec;
using cx::test::MissionPatrolNodeSpec;

} // namespace

CX_FUZZ_SEEDS(mission_objects_fuzz) {
    MissionObjectsSpec one;
    one.definitions = {{7, "PLAYER", ""}};
    one.objects = {MissionObjectSpec{}};
    one.rooms = {{0}};
    seeds.add("one-object", cx::test::writeMissionObjects(one));

    // Classes 1, 53 and 115 patrol: a path that ends, one that loops back to its second node and one that
    // loops to its start; a class that does not patrol keeps its offset unread.
    MissionObjectsSpec patrols;
    patrols.definitions = {{0, "HERO", "HERO_B"}, {1, "GUARD", ""}, {53, "DOG", "DOG2"}, {115, "DRONE", "X"}};
    MissionObjectSpec hero;
    hero.position = {100, -200, 300};
    hero.attribute0 = 1;
    hero.attribute1 = 2;
    hero.attribute2 = 3;
    hero.maximumCount = 4;
    hero.startCount = -1;
    MissionObjectSpec guard;
    guard.definition = 1;
    guard.patrolNodes = {{0, 0, 0, 1}, {100, 0, 0, 2}, {100, 0, 100, 0xFF}};
    MissionObjectSpec dog;
    dog.definition = 2;
    dog.patrolNodes = {{0, 0, 0, 1}, {5, 5, 5, 2}, {9, 9, 9, 1}};
    MissionObjectSpec drone;
    drone.definition = 3;
    drone.rotation = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
    drone.patrolNodes = {{-1, -2, -3, 0}};
    MissionObjectSpec parked = guard;
    parked.definition = 0;
    patrols.objects = {hero, guard, dog, drone, parked};
    patrols.rooms = {{0, 1}, {}, {2, 3, 4, 1}, {4}};
    patrols.playerObject = 0;
    seeds.add("patrols", cx::test::writeMissionObjects(patrols));

    // Two definitions naming the same string and a room list shared by two rooms.
    MissionObjectsSpec shared = one;
    shared.definitions.push_back({2, "CRATE", "CRATE"});
    shared.objects.push_back(MissionObjectSpec{.definition = 1});
    shared.rooms = {{0, 1}, {1}};
    shared.playerObject = 1;
    std::vector<std::uint8_t> bytes = cx::test::writeMissionObjects(shared);
    const std::size_t definitions = cx::test::kMissionDefinitionTable;
    cx::test::putLe32(bytes, definitions + 20 + 4, cx::test::getLe32(bytes, definitions + 4));
    const std::size_t rooms = cx::test::missionRoomTable(shared);
    cx::test::putLe32(bytes, rooms + 8 + 4, cx::test::getLe32(bytes, rooms + 4));
    seeds.add("shared-tables", bytes);
}
