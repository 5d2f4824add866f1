/*
 * Builds a mission package from hand-made geometry by writing it in the game's file formats and
 * reading it back through the game's own parsers. Rooms become EMD members and a layout, while a
 * synthetic mission supplies the rest of the package; its layout, world models and object models
 * are then replaced. Room order ties these together: the model names, the layout records and the
 * room count all follow the index in rooms.
 */
#include "support/session/box_level.h"

#include "disc/hog_archive.h"
#include "formats/level_layout.h"
#include "support/writers/emd_writer.h"
#include "support/writers/level_layout_writer.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace cx::test {
namespace {

// Writes the section's corners once each, in first-used order, with its polygons as flat EMD polygons.
EmdSectionSpec sectionSpec(const BoxSection& section) {
    EmdSectionSpec written;
    // The bounds start inverted so that the first corner sets both ends; a section without
    // polygons keeps them inverted.
    written.boundsMin = {INT16_MAX, INT16_MAX, INT16_MAX};
    written.boundsMax = {INT16_MIN, INT16_MIN, INT16_MIN};
    // Returns the corner's index, adding the corner if it is new, and widens the bounds on the
    // way. Corners match only when all three coordinates are equal, so polygons that share an edge
    // share its vertices.
    const auto vertexOf = [&written](const BoxCorner& corner) {
        const std::array<std::int16_t, 4> vertex{corner[0], corner[1], corner[2], 0};
        auto found = std::find(written.vertices.begin(), written.vertices.end(), vertex);
        if (found == written.vertices.end()) {
            written.vertices.push_back(vertex);
            found = written.vertices.end() - 1;
        }
        for (std::size_t axis = 0; axis < 3; ++axis) {
            written.boundsMin[axis] = std::min(written.boundsMin[axis], corner[axis]);
            written.boundsMax[axis] = std::max(written.boundsMax[axis], corner[axis]);
        }
        const auto index = static_cast<std::size_t>(found - written.vertices.begin());
        // Index 85 is the 86th corner and still passes; the check also keeps the cast to a byte
        // below from losing bits.
        if (index > 85) {
            throw std::invalid_argument("box level: more than 86 corners in a section");
        }
        return static_cast<std::uint8_t>(index);
    };
    for (const BoxPolygon& polygon : section.polygons) {
        const std::size_t count = polygon.corners.size();
        // Checked before the loop below, which would otherwise write past the four indices.
        if (count != 3 && count != 4) {
            throw std::invalid_argument("box level: a polygon has 3 or 4 corners");
        }
        std::array<std::uint8_t, 4> indices{};
        for (std::size_t c = 0; c < count; ++c) {
            indices[c] = vertexOf(polygon.corners[c]);
        }
        written.polygons.push_back(count == 4 ? emdQuad({.vertices = indices, .textured = false})
                                              : emdTriangle({.vertices = {indices[0], indices[1], indices[2]},
                                                             .textured = false}));
    }
    return written;
}

std::vector<std::uint8_t> roomEmd(const BoxRoom& room) {
    std::vector<EmdSectionSpec> sections;
    for (const BoxSection& section : room.sections) {
        sections.push_back(sectionSpec(section));
    }
    // The zone goes into bits 4 to 7, so zone 3 becomes 0x30; a zone above 15 loses its upper
    // bits.
    return writeEmd(sections, static_cast<std::uint32_t>(room.zone & 0xF) << 4);
}

game::HogArchive hogOf(const std::vector<ArchiveMember>& members) {
    return game::parseHogArchive(writeHogArchive(members));
}

} // namespace

// With x from 0 to 10 and z from 0 to 20 the product is (0, 200, 0); exchanging x0 and x1 makes it
// (0, -200, 0), a polygon that faces the other way.
BoxPolygon boxFloor(std::int16_t x0, std::int16_t x1, std::int16_t z0, std::int16_t z1, std::int16_t y) {
    // (B - A) x (C - A) points along +y for x0 < x1 and z0 < z1, as a floor query asks.
    return {{{x0, y, z0}, {x0, y, z1}, {x1, y, z0}, {x1, y, z1}}};
}

// The same product shows which side a wall faces: from (0, 0) to (10, 0) with a height of 150 it
// is (0, 0, 1500), towards +z. Exchanging the two ends turns the wall round.
BoxPolygon boxWall(std::int16_t x0, std::int16_t z0, std::int16_t x1, std::int16_t z1, std::int16_t top,
                   std::int16_t bottom) {
    return {{{x0, top, z0}, {x1, top, z1}, {x0, bottom, z0}, {x1, bottom, z1}}};
}

std::vector<ArchiveMember> BoxLevel::worldModels() const {
    std::vector<ArchiveMember> members;
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        members.push_back({"ROOM" + std::to_string(i) + ".EMD", roomEmd(rooms[i])});
    }
    return members;
}

game::MissionPackage BoxLevel::package(std::uint32_t missionIndex) const {
    SyntheticMission mission(missionIndex, static_cast<std::uint32_t>(rooms.size()));
    mission.initialRoom = initialRoom;
    mission.templates = templates;
    mission.objects = objects;
    // Templates and objects must be set before this call, as the package is made from the
    // mission's state at this point.
    game::MissionPackage built = mission.package();

    LevelLayoutSpec layout{.modelCount = static_cast<std::uint32_t>(rooms.size()),
                           .initialRoom = initialRoom,
                           .residentBytes = residentModels};
    for (const BoxRoom& room : rooms) {
        std::vector<std::uint8_t> record = room.firstList;
        // 0xFE separates the lists and is written only when a second one follows: {1, 2} and {3}
        // give 1, 2, 0xFE, 3, while an empty second list leaves just 1, 2.
        if (!room.secondList.empty()) {
            record.push_back(0xFE);
            record.insert(record.end(), room.secondList.begin(), room.secondList.end());
        }
        layout.roomRecords.push_back(std::move(record));
    }
    built.layout = game::parseLevelLayout(writeLevelLayout(layout), rooms.size());
    built.worldModelArchive = hogOf(worldModels());

    std::vector<ArchiveMember> objectModels = mission.objectModels();
    for (const ArchiveMember& model : models) {
        // Names are compared exactly, including case. A match keeps its place in the archive and
        // only its data changes; a later entry in models with the same name overrides an earlier
        // one.
        const auto same = std::find_if(objectModels.begin(), objectModels.end(),
                                       [&](const ArchiveMember& m) { return m.name == model.name; });
        if (same == objectModels.end()) {
            objectModels.push_back(model);
        } else {
            same->data = model.data;
        }
    }
    built.objectModelArchive = hogOf(objectModels);
    return built;
}

} // namespace cx::test
