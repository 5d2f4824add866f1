/*
 * Turns one plain description of rooms, templates and objects into two views that must agree: the
 * level's files and the stub guest's level. The constructor fills in a default level, and the
 * builders read the public fields when called, so a test edits the fields first. Both views keep
 * templates and objects in list order, which lets an index mean the same thing in each. The file
 * view negates y, and the guest view keeps it as described.
 */
#include "support/session/synthetic_mission.h"

#include "core/ascii.h"
#include "formats/campaign_catalogue.h"
#include "support/disc/mission_disc_builder.h"
#include "support/session/synthetic_textures.h"
#include "support/writers/level_layout_writer.h"
#include "support/writers/mission_objects_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace cx::test {
namespace {

constexpr std::int32_t kRoomCentre = kSyntheticRoomSize / 2;

void require(bool condition, const std::string& what) {
    if (!condition) {
        throw std::invalid_argument("synthetic mission: " + what);
    }
}

// Rooms stand in a row along x, so the low edge of room 2 is two room sizes from the origin.
std::int32_t roomX(std::uint32_t room) {
    return kSyntheticRoomSize * static_cast<std::int32_t>(room);
}

// Room i's two lists: its neighbours i - 1 and i + 1 (the rooms it sees), and the room after it.
std::vector<std::uint8_t> neighbours(std::uint32_t room, std::uint32_t rooms) {
    // Of three rooms, room 0 gives {1}, room 1 gives {0, 2} and room 2 gives {1}; a lone room
    // gives an empty list.
    std::vector<std::uint8_t> list;
    if (room > 0) {
        list.push_back(static_cast<std::uint8_t>(room - 1));
    }
    if (room + 1 < rooms) {
        list.push_back(static_cast<std::uint8_t>(room + 1));
    }
    return list;
}

// A 3 x 3 rotation about y in fixed point, 4096 standing for 1.0. Heading 2048, half a turn, gives
// -4096, 0, 4096 and -4096 where the cosines, sines and centre stand. Rounding rather than
// truncating keeps the tiny errors of sin and cos from shifting a value by one.
std::array<std::int16_t, 9> yaw(std::int32_t heading) {
    const double angle = 2 * std::numbers::pi * heading / 4096.0;
    const auto unit = [](double value) { return static_cast<std::int16_t>(std::lround(4096 * value)); };
    return {unit(std::cos(angle)),  0, unit(std::sin(angle)), 0, 4096, 0,
            unit(-std::sin(angle)), 0, unit(std::cos(angle))};
}

bool patrols(std::uint32_t objectClass) {
    return objectClass == 1 || objectClass == 53 || objectClass == 115;
}

// The length test keeps the substr offset from wrapping on short or empty names, and a bare ".HMD"
// does not count as a model.
bool hasHmdModel(const SyntheticTemplate& t) {
    return t.modelName.size() > 4 &&
           core::equalIgnoringAsciiCase(std::string_view(t.modelName).substr(t.modelName.size() - 4), ".HMD");
}

std::string levelName(std::uint32_t missionIndex) {
    return std::string(game::retailCampaignMission(missionIndex).level);
}

} // namespace

SyntheticMission::SyntheticMission(std::uint32_t missionIndex, std::uint32_t rooms)
    : missionIndex(missionIndex)
    , rooms(rooms) {
    // Clamps a wanted room to the last one, so a one-room mission puts everything in room 0. Zero
    // rooms also gives 0 instead of wrapping; construction then succeeds, and levelLayout() is
    // what rejects the count.
    const auto room = [rooms](std::uint16_t wanted) {
        return static_cast<std::uint16_t>(std::min<std::uint32_t>(wanted, rooms == 0 ? 0 : rooms - 1));
    };
    // Objects name templates by position in this list, so inserting one in the middle changes what
    // the later indices mean.
    templates = {
        {0, "", ""},          {1, "GUARD.HMD", ""}, {79, "WEPCRATE.GMD", "WEPCRATX.GMD"},
        {11, "LIFT.EMD", ""}, {19, "LAMP.GMD", ""},
    };
    const std::uint16_t guardRoom = room(1);
    const std::int32_t guardX = roomX(guardRoom);
    const std::uint16_t liftRoom = room(2);
    objects = {
        {.templateIndex = 0, .room = 0, .position = {1024, 0, 0}, .heading = 0},
        {.templateIndex = 1,
         .room = guardRoom,
         .position = {guardX + kRoomCentre, 0, 1024},
         .heading = 2048,
         .patrol = {{static_cast<std::int16_t>(guardX + 1024), 0, 1024},
                    {static_cast<std::int16_t>(guardX + 3072), 0, 1024}}},
        {.templateIndex = 2, .room = 0, .position = {2560, 0, -1024}},
        {.templateIndex = 3, .room = liftRoom, .position = {roomX(liftRoom) + kRoomCentre, 0, -1024}},
        {.templateIndex = 4, .room = guardRoom, .position = {guardX + 1024, -800, -1536}},
    };
}

std::vector<std::uint8_t> SyntheticMission::levelLayout() const {
    require(rooms >= 1 && rooms <= kSyntheticMaxRooms, "room count " + std::to_string(rooms));
    require(initialRoom < rooms, "initial room " + std::to_string(initialRoom));
    LevelLayoutSpec layout{.modelCount = rooms, .initialRoom = initialRoom};
    for (std::uint32_t room = 0; room < rooms; ++room) {
        std::vector<std::uint8_t> record = neighbours(room, rooms);
        // 0xFE separates the two lists of a record. Of three rooms, room 1 gives {0, 2, 0xFE, 2};
        // the last room has no next room, so its record is its neighbours alone, without the
        // separator.
        if (room + 1 < rooms) {
            record.insert(record.end(), {0xFE, static_cast<std::uint8_t>(room + 1)});
        }
        layout.roomRecords.push_back(std::move(record));
    }
    return writeLevelLayout(layout);
}

std::vector<std::uint8_t> SyntheticMission::missionObjects() const {
    MissionObjectsSpec file;
    for (const SyntheticTemplate& t : templates) {
        file.definitions.push_back({t.objectClass, t.modelName, t.replacementModelName});
    }
    // Sized before the loop, so that a room that passes the check below is a valid index here, and
    // a room without objects still gets its empty list.
    file.rooms.resize(rooms);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const SyntheticObject& object = objects[i];
        require(object.room < rooms, "object " + std::to_string(i) + " stands in no room");
        require(object.templateIndex < templates.size(), "object " + std::to_string(i) + " has no template");
        // The lamp's y of -800, above the floor, is stored as 800. Patrol points below get the
        // same negation.
        MissionObjectSpec placed{.definition = object.templateIndex,
                                 .rotation = yaw(object.heading),
                                 .position = {object.position[0], -object.position[1], object.position[2]}};
        // Patrol points given to an object of another class are left out without an error.
        if (patrols(templates[object.templateIndex].objectClass)) {
            for (std::size_t n = 0; n < object.patrol.size(); ++n) {
                const auto& [x, y, z] = object.patrol[n];
                // The last node links back to the first: two points give next values 1 and 0, and
                // a single point links to itself. An empty patrol never enters the loop, so the
                // modulo never divides by zero.
                placed.patrolNodes.push_back(
                    {.x = x,
                     .y = static_cast<std::int16_t>(-y),
                     .z = z,
                     .next = static_cast<std::uint8_t>((n + 1) % object.patrol.size())});
            }
        }
        file.objects.push_back(std::move(placed));
        // One file object is written per described object, so i is also its index in the file.
        file.rooms[object.room].push_back(static_cast<std::uint32_t>(i));
    }
    return writeMissionObjects(file);
}

std::vector<ArchiveMember> SyntheticMission::objectModels() const {
    std::vector<std::string> names;
    for (const SyntheticTemplate& t : templates) {
        names.push_back(t.modelName);
        names.push_back(t.replacementModelName);
    }
    std::vector<ArchiveMember> members = syntheticObjectModels(names, weaponModels);
    // The names go in as they stand, including the empty ones of templates without a model or
    // replacement.
    if (scrimModel) {
        members.push_back({"SCRIM.EMD", syntheticSlabEmd(512, 512)});
    }
    return members;
}

std::vector<ArchiveMember> SyntheticMission::levelMembers() const {
    const std::string level = levelName(missionIndex);
    BriefingTexts briefing = dlfBriefingTexts();
    // Only the title is replaced; the other texts stay as dlfBriefingTexts() gives them.
    briefing.title = level;
    std::vector<ArchiveMember> textures = syntheticTextureMembers();
    // The fixed positions 0, 1 and 2 rely on syntheticTextureMembers() returning its members in
    // this order. The last two entries run the range checks, so a description that does not fit
    // throws from here too.
    return {
        {"SLF.RFF", patternedBytes(700, 7)},
        std::move(textures[0]), // VLF.RFF
        {"DLF.RFF", dlfResource(briefing, objectModels())},
        {"WLDEMD.HOG", writeHogArchive(syntheticWorldModels(rooms, roomZones))},
        std::move(textures[1]), // VRAM.HOG
        std::move(textures[2]), // VRAM1.HOG
        {"INIT.OVL", patternedBytes(300, 9)},
        {"MENU.HOG", writeHogArchive(syntheticMenuMembers())},
        {level + ".BIN", missionObjects()},
        {level + ".DAT", levelLayout()},
    };
}

StubMissionLevel SyntheticMission::guestLevel() const {
    require(initialRoom < rooms, "initial room " + std::to_string(initialRoom));
    StubMissionLevel level{.rooms = rooms,
                           .currentRoom = static_cast<std::int16_t>(initialRoom),
                           .neighbourRooms = neighbours(initialRoom, rooms)};
    level.visibleRooms = level.neighbourRooms;
    // The current room goes in front of its neighbours: starting in room 1 of three makes {1, 0,
    // 2} visible.
    level.visibleRooms.insert(level.visibleRooms.begin(), static_cast<std::uint8_t>(initialRoom));
    for (const SyntheticTemplate& t : templates) {
        const auto guestClass = static_cast<std::int16_t>(t.objectClass);
        level.kindClasses.push_back(guestClass);
        // Kinds get one entry per template, repeats included, so a kind's index stays its
        // template's. Actor classes form a set, so two HMD templates of one class add it once.
        if (hasHmdModel(t) && std::find(level.actorClasses.begin(), level.actorClasses.end(), guestClass) ==
                                  level.actorClasses.end()) {
            level.actorClasses.push_back(guestClass);
        }
    }
    for (const SyntheticObject& object : objects) {
        level.objectKinds.push_back(object.templateIndex);
        // Guest positions use the description's own y direction, so nothing is negated here,
        // unlike in missionObjects().
        level.objectPositions.push_back({object.position[0], object.position[1], object.position[2]});
    }
    return level;
}

} // namespace cx::test
