/*
 * Writes a mission object file in two regions: fixed-size tables whose places follow from the
 * counts, and behind them names, patrol paths and room lists of varying length. The fixed region
 * is allocated first and filled in place, while the variable data is appended and its offset
 * stored in the table entry that owns it. Stored offsets count from the start of the file.
 */
#include "support/writers/mission_objects_writer.h"

#include "support/writers/le_bytes.h"

namespace cx::test {
namespace {

// Returns where the name begins. An empty name still adds its zero, so its offset points at a
// valid empty string.
std::uint32_t appendObjectName(std::vector<std::uint8_t>& out, const std::string& name) {
    const auto at = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    return at;
}

} // namespace

// With 2 definitions this is 48 + 40 = 88, and 3 objects then put the room table at 88 + 228 =
// 316.
std::size_t missionObjectTable(const MissionObjectsSpec& fixture) {
    return kMissionDefinitionTable + 20 * fixture.definitions.size();
}

std::size_t missionRoomTable(const MissionObjectsSpec& fixture) {
    return missionObjectTable(fixture) + 76 * fixture.objects.size();
}

std::vector<std::uint8_t> writeMissionObjects(const MissionObjectsSpec& fixture) {
    const std::size_t objectTable = missionObjectTable(fixture);
    const std::size_t roomTable = missionRoomTable(fixture);
    // Zero-filling the whole fixed region up front makes later appends land behind the tables and
    // leaves the fields not set below at zero.
    std::vector<std::uint8_t> out(roomTable + 8 * fixture.rooms.size(), 0);
    putLe32(out, 4, static_cast<std::uint32_t>(fixture.rooms.size()));
    putLe32(out, 8, static_cast<std::uint32_t>(fixture.objects.size()));
    putLe32(out, 12, static_cast<std::uint32_t>(fixture.definitions.size()));
    putLe32(out, 16, static_cast<std::uint32_t>(kMissionDefinitionTable));
    putLe32(out, 20, static_cast<std::uint32_t>(objectTable));
    putLe32(out, 24, static_cast<std::uint32_t>(roomTable));
    putLe32(out, 28, fixture.playerObject);

    for (std::size_t i = 0; i < fixture.definitions.size(); ++i) {
        const MissionDefinitionSpec& definition = fixture.definitions[i];
        const std::size_t at = kMissionDefinitionTable + 20 * i;
        putLe32(out, at, definition.objectClass);
        // The name is appended before putLe32 runs, and the entry is addressed by offset, so a
        // reallocation of the buffer does no harm.
        putLe32(out, at + 4, appendObjectName(out, definition.modelName));
        putLe32(out, at + 12, appendObjectName(out, definition.replacementModelName));
    }

    for (std::size_t i = 0; i < fixture.objects.size(); ++i) {
        const MissionObjectSpec& object = fixture.objects[i];
        const std::size_t at = objectTable + 76 * i;
        putLe32(out, at, object.definition);
        // The nine values end at +22 and the position starts at +24; the two bytes between stay
        // zero.
        for (std::size_t k = 0; k < 9; ++k) {
            putLe16(out, at + 4 + 2 * k, static_cast<std::uint16_t>(object.rotation[k]));
        }
        for (std::size_t k = 0; k < 3; ++k) {
            putLe32(out, at + 24 + 4 * k, static_cast<std::uint32_t>(object.position[k]));
        }
        putLe32(out, at + 36, object.attribute0);
        putLe32(out, at + 40, object.attribute1);
        putLe32(out, at + 48, object.attribute2);
        putLe16(out, at + 62, static_cast<std::uint16_t>(object.maximumCount));
        putLe16(out, at + 64, static_cast<std::uint16_t>(object.startCount));
        std::uint32_t pathOffset = 0;
        if (!object.patrolNodes.empty()) {
            pathOffset = static_cast<std::uint32_t>(out.size());
            for (const MissionPatrolNodeSpec& node : object.patrolNodes) {
                const std::size_t nodeAt = out.size();
                // A node takes 12 bytes; 6, 7, 9 and 10 stay zero.
                out.resize(nodeAt + 12, 0);
                putLe16(out, nodeAt, static_cast<std::uint16_t>(node.x));
                putLe16(out, nodeAt + 2, static_cast<std::uint16_t>(node.y));
                putLe16(out, nodeAt + 4, static_cast<std::uint16_t>(node.z));
                out[nodeAt + 8] = node.next;
                out[nodeAt + 11] = node.marker;
            }
        }
        // An explicit offset replaces only this pointer; any nodes given are still written.
        putLe32(out, at + 44, object.patrolPathOffset.value_or(pathOffset));
    }

    for (std::size_t r = 0; r < fixture.rooms.size(); ++r) {
        putLe32(out, roomTable + 8 * r, static_cast<std::uint32_t>(fixture.rooms[r].size()));
        // The list's offset is taken before its indices are appended. An empty room gets count 0
        // and the offset where the next list would start.
        putLe32(out, roomTable + 8 * r + 4, static_cast<std::uint32_t>(out.size()));
        for (const std::uint32_t object : fixture.rooms[r]) {
            appendLe32(out, object);
        }
    }
    return out;
}

} // namespace cx::test
