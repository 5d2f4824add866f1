/*
 * Turns the bytes of a mission-object file into vectors that own their data, and throws on the
 * first inconsistency instead of returning a partial result. The header's counts and table offsets
 * are checked first, then definitions, objects and room lists are read in that order, because
 * objects are checked against the definitions and room entries against the object count. Names and
 * patrol paths lie elsewhere in the file and are fetched through offsets stored in those records.
 */
#include "formats/mission_objects.h"

#include "core/byte_reader.h"

#include <bitset>

namespace cx::game {
namespace {

using core::ByteSpan;

// Sizes in bytes. They are 64-bit so that a 32-bit offset plus an index times a size is computed
// without wrapping.
constexpr std::uint64_t kObjectsHeaderSize = 48;
constexpr std::uint64_t kDefinitionSize = 20;
constexpr std::uint64_t kObjectSize = 76;
constexpr std::uint64_t kRoomEntrySize = 8;
constexpr std::uint64_t kPatrolNodeSize = 12;
constexpr std::uint32_t kMaxRoomCount = 65535;
// As a link value this ends the path, so node 255 can never be linked to.
constexpr std::uint8_t kPatrolPathEnd = 0xFF;
constexpr std::uint8_t kPatrolNodeMarker = 0xCA;
constexpr const char* kObjectsTruncated = "Truncated mission-object integer";
constexpr const char* kTableInvalid = "Mission-object table is invalid";
constexpr const char* kRoomListInvalid = "Mission room-object list is invalid";

// Tables may share their bytes: every definition may name the same long string and every room the same
// long list. These caps, far above any real level, keep a small hostile file from growing into gigabytes of
// copied names or room entries.
constexpr std::uint64_t kMaxTotalNameBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxTotalRoomEntries = std::uint64_t{1} << 20;

bool isPatrollingClass(std::uint32_t objectClass) {
    return objectClass == 1 || objectClass == 53 || objectClass == 115;
}

// True when count entries of entrySize bytes fit between offset and the end of the file.
bool tableFits(ByteSpan bytes, std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize) {
    // The offset test comes first so that the subtraction cannot wrap, and dividing avoids a
    // product that could overflow. With 100 bytes, offset 48 and 20-byte entries, 52 / 20 leaves
    // room for 2 entries. An empty table still needs an offset no greater than the file size.
    return offset <= bytes.size() && (bytes.size() - offset) / entrySize >= count;
}

// Copies the printable ASCII text from offset up to its NUL and takes its length off nameBudget,
// which the caller shares between all names. A NUL right at the offset gives an empty name and
// costs nothing.
std::string readMissionObjectName(ByteSpan bytes, std::uint64_t offset, std::uint64_t& nameBudget) {
    if (offset >= bytes.size()) {
        core::throwInvalidData("Mission-object string offset is invalid");
    }
    std::string name;
    for (std::uint64_t at = offset; at < bytes.size(); ++at) {
        const std::uint8_t byte = bytes[at];
        if (byte == 0) {
            nameBudget -= name.size();
            return name;
        }
        if (byte < 0x20 || byte > 0x7E) {
            core::throwInvalidData("Mission-object model name is not ASCII");
        }
        // Tested before the append, so a name never outgrows the budget and the subtraction at the
        // NUL cannot wrap. A name that uses the budget up exactly is still accepted.
        if (name.size() == nameBudget) {
            core::throwInvalidData(kTableInvalid);
        }
        name.push_back(static_cast<char>(byte));
    }
    core::throwInvalidData("Mission-object model name is truncated");
}

// Follows the node links from node 0. Each of the 256 node numbers is read at most once: a link back to a
// visited node closes the path, so a path holds at most 255 points.
void readPatrolPath(ByteSpan bytes, std::uint64_t offset, MissionObject& object) {
    object.patrolPath.clear();
    object.patrolLoops = false;
    object.patrolLoopStart = 0;
    // Offset 0 means that the object has no path; the path fields then keep their cleared values.
    if (offset == 0) {
        return;
    }
    std::bitset<256> visited;
    std::array<std::uint8_t, 256> pointIndex{};
    unsigned node = 0;
    for (;;) {
        visited.set(node);
        // Nodes may be linked in any order, so a node number is not a point index. The index fits
        // a byte because the path holds at most 254 points before this one.
        pointIndex[node] = static_cast<std::uint8_t>(object.patrolPath.size());
        const std::uint64_t at = offset + kPatrolNodeSize * node;
        if (!core::rangeInside(bytes, at, kPatrolNodeSize) || bytes[at + 11] != kPatrolNodeMarker) {
            core::throwInvalidData("Mission patrol path is invalid");
        }
        const std::uint8_t* p = bytes.data() + at;
        object.patrolPath.push_back({static_cast<std::int16_t>(core::loadLe16(p)),
                                     static_cast<std::int16_t>(core::loadLe16(p + 2)),
                                     static_cast<std::int16_t>(core::loadLe16(p + 4))});
        const std::uint8_t next = p[8];
        if (next == kPatrolPathEnd) {
            return;
        }
        // The loop starts at the point made from the revisited node. For links 0, 2, 5 and back to
        // 2, the points have indices 0, 1 and 2, and patrolLoopStart becomes 1.
        if (visited.test(next)) {
            object.patrolLoops = true;
            object.patrolLoopStart = pointIndex[next];
            return;
        }
        node = next;
    }
}

} // namespace

MissionObjects parseMissionObjects(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kObjectsHeaderSize) {
        core::throwInvalidData("Mission-object header is truncated");
    }
    const auto u32 = [&](std::uint64_t at) { return core::readLe32(bytes, at, kObjectsTruncated); };
    const std::uint32_t roomCount = u32(4);
    const std::uint32_t objectCount = u32(8);
    const std::uint32_t definitionCount = u32(12);
    const std::uint32_t definitionTable = u32(16);
    const std::uint32_t objectTable = u32(20);
    const std::uint32_t roomTable = u32(24);
    const std::uint32_t playerObject = u32(28);
    // All three tables must fit before anything is reserved, which bounds the allocations by the
    // file size. The room limit keeps each room index within 16 bits.
    if (roomCount == 0 || roomCount > kMaxRoomCount || objectCount == 0 || definitionCount == 0 ||
        playerObject >= objectCount || !tableFits(bytes, definitionTable, definitionCount, kDefinitionSize) ||
        objectTable > bytes.size() || !tableFits(bytes, roomTable, roomCount, kRoomEntrySize) ||
        !tableFits(bytes, objectTable, objectCount, kObjectSize)) {
        core::throwInvalidData(kTableInvalid);
    }

    MissionObjects result;
    result.playerObject = playerObject;
    result.definitions.reserve(definitionCount);
    std::uint64_t nameBudget = kMaxTotalNameBytes;
    for (std::uint64_t i = 0; i < definitionCount; ++i) {
        const std::uint64_t at = definitionTable + kDefinitionSize * i;
        MissionObjectDefinition definition;
        definition.objectClass = u32(at);
        definition.modelName = readMissionObjectName(bytes, u32(at + 4), nameBudget);
        definition.replacementModelName = readMissionObjectName(bytes, u32(at + 12), nameBudget);
        result.definitions.push_back(std::move(definition));
    }

    result.objects.reserve(objectCount);
    for (std::uint64_t i = 0; i < objectCount; ++i) {
        const std::uint64_t at = objectTable + kObjectSize * i;
        MissionObject object;
        object.definition = u32(at);
        // This check must precede the class lookup below, which indexes definitions without one of
        // its own.
        if (object.definition >= definitionCount) {
            core::throwInvalidData("Mission object has an invalid definition");
        }
        // Nine 16-bit values fill bytes 4 to 21 of the entry; the position starts at 24, and bytes
        // 22 and 23 are not read.
        for (std::uint64_t k = 0; k < object.rotation.size(); ++k) {
            object.rotation[k] = core::readLeS16(bytes, at + 4 + 2 * k, kObjectsTruncated);
        }
        object.position = {core::readLeS32(bytes, at + 24, kObjectsTruncated),
                           core::readLeS32(bytes, at + 28, kObjectsTruncated),
                           core::readLeS32(bytes, at + 32, kObjectsTruncated)};
        object.attribute0 = u32(at + 36);
        object.attribute1 = u32(at + 40);
        object.patrolPathOffset = u32(at + 44);
        object.attribute2 = u32(at + 48);
        if (isPatrollingClass(result.definitions[object.definition].objectClass)) {
            readPatrolPath(bytes, object.patrolPathOffset, object);
        }
        object.maximumCount = core::readLeS16(bytes, at + 62, kObjectsTruncated);
        object.startCount = core::readLeS16(bytes, at + 64, kObjectsTruncated);
        result.objects.push_back(std::move(object));
    }

    // Both directions are sized up front, so a room without objects and an object in no room each
    // keep an empty list.
    result.roomObjects.resize(roomCount);
    result.objectRooms.resize(objectCount);
    std::uint64_t entryBudget = kMaxTotalRoomEntries;
    for (std::uint64_t room = 0; room < roomCount; ++room) {
        const std::uint32_t entryCount = u32(roomTable + kRoomEntrySize * room);
        const std::uint32_t listOffset = u32(roomTable + kRoomEntrySize * room + 4);
        // The budget covers the entries of all rooms together. It is compared before the
        // subtraction so that it cannot wrap, and before the reserve so that an oversized list
        // allocates nothing.
        if (!tableFits(bytes, listOffset, entryCount, 4) || entryCount > entryBudget) {
            core::throwInvalidData(kRoomListInvalid);
        }
        entryBudget -= entryCount;
        std::vector<std::uint16_t>& list = result.roomObjects[room];
        list.reserve(entryCount);
        for (std::uint64_t k = 0; k < entryCount; ++k) {
            const std::uint32_t object = u32(listOffset + 4 * k);
            // The lists hold 16-bit indices, so objects beyond 65535 may exist in the table but
            // cannot be placed in a room.
            if (object >= objectCount || object > 0xFFFF) {
                core::throwInvalidData("Mission room has an invalid object");
            }
            list.push_back(static_cast<std::uint16_t>(object));
            // Rooms are visited in ascending order, which keeps each object's room list sorted. An
            // entry repeated within a room is kept in both lists.
            result.objectRooms[object].push_back(static_cast<std::uint16_t>(room));
        }
    }
    return result;
}

} // namespace cx::game
