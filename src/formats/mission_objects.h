#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cx::game {

struct MissionObjectDefinition {
    std::uint32_t objectClass = 0;
    std::string modelName;            // empty: the definition has no model
    std::string replacementModelName; // empty: no replacement model

    bool operator==(const MissionObjectDefinition&) const = default;
};

struct MissionPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;

    bool operator==(const MissionPosition&) const = default;
};

struct MissionPatrolPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;

    bool operator==(const MissionPatrolPoint&) const = default;
};

// One placed object of the level.
struct MissionObject {
    std::uint32_t definition = 0;
    std::array<std::int16_t, 9> rotation{}; // 3 x 3, row by row, 4096 = 1.0
    MissionPosition position;
    std::uint32_t attribute0 = 0;
    std::uint32_t attribute1 = 0;
    std::uint32_t patrolPathOffset = 0; // kept for every object, followed only for the patrolling classes
    std::uint32_t attribute2 = 0;
    std::vector<MissionPatrolPoint> patrolPath;
    bool patrolLoops = false;         // the path closes on itself
    std::uint8_t patrolLoopStart = 0; // the point a closed path continues at after its last point
    std::int16_t maximumCount = 0;
    std::int16_t startCount = 0;

    bool operator==(const MissionObject&) const = default;
};

// Everything placed in a level, and which objects stand in which room.
struct MissionObjects {
    std::vector<MissionObject> objects;
    std::vector<MissionObjectDefinition> definitions;
    std::vector<std::vector<std::uint16_t>> roomObjects; // object indices, one list per room
    std::vector<std::vector<std::uint16_t>> objectRooms; // room indices, one list per object, in room order
    std::uint32_t playerObject = 0;

    bool operator==(const MissionObjects&) const = default;
};

// Reads a level's mission-object file, or throws cx::core::Error. Keeps no reference to the bytes.
MissionObjects parseMissionObjects(std::span<const std::uint8_t> bytes);

} // namespace cx::game
