#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cx::test {

struct MissionDefinitionSpec {
    std::uint32_t objectClass = 0;
    std::string modelName; // written with its NUL; empty: the offset points at a NUL
    std::string replacementModelName;
};

struct MissionPatrolNodeSpec {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
    std::uint8_t next = 0xFF; // 0xFF ends the path
    std::uint8_t marker = 0xCA;
};

struct MissionObjectSpec {
    std::uint32_t definition = 0;
    std::array<std::int16_t, 9> rotation{4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    std::array<std::int32_t, 3> position{};
    std::uint32_t attribute0 = 0;
    std::uint32_t attribute1 = 0;
    std::uint32_t attribute2 = 0;
    std::vector<MissionPatrolNodeSpec> patrolNodes; // written as node 0, 1, ... when not empty
    std::optional<std::uint32_t> patrolPathOffset;  // default: the nodes' offset, or 0 without nodes
    std::int16_t maximumCount = 0;
    std::int16_t startCount = 0;
};

struct MissionObjectsSpec {
    std::vector<MissionDefinitionSpec> definitions;
    std::vector<MissionObjectSpec> objects;
    std::vector<std::vector<std::uint32_t>> rooms; // object indices of each room
    std::uint32_t playerObject = 0;
};

// Where the writer puts its tables: the 48-byte header, the definitions, the objects, the room-list table,
// then the names, the patrol paths and the room lists.
constexpr std::size_t kMissionDefinitionTable = 48;
std::size_t missionObjectTable(const MissionObjectsSpec& fixture);
std::size_t missionRoomTable(const MissionObjectsSpec& fixture);

std::vector<std::uint8_t> writeMissionObjects(const MissionObjectsSpec& fixture);

} // namespace cx::test
