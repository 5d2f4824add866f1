#pragma once

#include "game/mission/mission_package.h"
#include "support/session/synthetic_mission.h"
#include "support/writers/archive_writers.h"

#include <array>
#include <cstdint>
#include <vector>

namespace cx::test {

// A level of plain boxes for the session's collision and line-of-sight tests: rooms made of chosen floors,
// walls, slabs and slopes, and blocking objects and platforms at chosen places, written as real EMD, GMD and
// level-layout files into a synthetic mission's package. Coordinates are guest world units, y growing
// downwards (a floor at y = 0 lies below a wall top at y = -150).

using BoxCorner = std::array<std::int16_t, 3>; // x, y, z

// A triangle (A, B, C) or a quad (A, B, C, D, with D opposite A: triangles (A, B, C) and (B, D, C)).
struct BoxPolygon {
    std::vector<BoxCorner> corners; // 3 or 4
};

// A floor or ceiling at height y over [x0, x1] x [z0, z1], wound so that it reads as a floor.
BoxPolygon boxFloor(std::int16_t x0, std::int16_t x1, std::int16_t z0, std::int16_t z1, std::int16_t y);
// A vertical wall from (x0, z0) to (x1, z1) in the x-z plane, from y = top up to y = bottom (top < bottom).
BoxPolygon boxWall(std::int16_t x0, std::int16_t z0, std::int16_t x1, std::int16_t z1, std::int16_t top,
                   std::int16_t bottom);

// One collision section: its polygons, bounded by their corners.
struct BoxSection {
    std::vector<BoxPolygon> polygons;
};

// One room, which is also its world model: its sections, its zone (the header's bits 4-7) and its two layout
// lists (the rooms it sees and the rooms after it).
struct BoxRoom {
    std::vector<BoxSection> sections;
    std::uint8_t zone = 0;
    std::vector<std::uint8_t> firstList;
    std::vector<std::uint8_t> secondList;
};

struct BoxLevel {
    std::vector<BoxRoom> rooms; // 1..kSyntheticMaxRooms
    std::uint16_t initialRoom = 0;
    std::vector<std::uint8_t> residentModels;
    // Template 0 and object 0 are the player's; give each object's room (its room-object list) and position.
    std::vector<SyntheticTemplate> templates{{0, "", ""}};
    std::vector<SyntheticObject> objects{{.templateIndex = 0, .room = 0, .position = {0, 0, 0}}};
    // Object-model members that replace the synthetic ones of the same name or come in addition, e.g. a thin
    // pillar as "PILLAR.GMD" from syntheticBoxGmd.
    std::vector<ArchiveMember> models;

    // The EMD of each room, "ROOM0.EMD", ... : the world-model archive's members.
    std::vector<ArchiveMember> worldModels() const;
    // The package of a synthetic mission (missionIndex, as many rooms) with these rooms, this layout, these
    // objects and models. Throws what the writers and readers throw.
    game::MissionPackage package(std::uint32_t missionIndex = 1) const;
};

} // namespace cx::test
