/*
 * Copies part of a running game's state out of emulated guest RAM into a snapshot, using the
 * addresses and limits of a profile and checking values before they are kept. The three entry
 * points share one context, which carries the profile, the RAM view, the snapshot and a few raw
 * words passed between stages. The globals have to come first: the light stage compares its list
 * with the static light link word read there, and the world stage checks and uses the current
 * room. A false result means the snapshot may be partly filled, since nothing already written is
 * rolled back. Vertex colours are the exception: they are optional, so a room whose colours cannot
 * be read is left out and the stage still succeeds.
 */
#include "game/bridge/snapshot/mission_snapshot_reader_stages.h"

#include <algorithm>
#include <bitset>

// Stages 1 to 3: the globals, the dynamic lights and the world (rooms, neighbours, quads, vertex colours).

namespace cx::game::snapshot_reader {

bool readGlobals(SnapshotReadContext& context) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const GuestRam& ram = context.ram;
    LegacyMissionSnapshot& s = context.snapshot;

    std::uint32_t frameFlagWord = 0;
    std::int16_t currentRoom = 0;
    std::uint8_t playerFlag = 0;
    std::uint8_t playerHidden = 0;
    const std::uint64_t pad = p.padRecordAddress;
    // The chain stops at the first failed read, so later fields keep their earlier values. The pad
    // axes are not stored in memory order: bytes 8 and 9 become axes 0 and 1, bytes 6 and 7 become
    // axes 2 and 3.
    const bool read =
        ram.read(p.leadingActorCountAddress, s.leadingActorCount) && ram.read(pad + 4, s.padButtons) &&
        ram.read(pad + 8, s.padAxes[0]) && ram.read(pad + 9, s.padAxes[1]) &&
        ram.read(pad + 6, s.padAxes[2]) && ram.read(pad + 7, s.padAxes[3]) &&
        ram.read(p.frameFlagAddress, frameFlagWord) && ram.read(p.currentRoomAddress, currentRoom) &&
        ram.read(p.playerFlagAddress, playerFlag) &&
        ram.readPoint(p.playerPositionAddress, s.playerReferencePoint) &&
        ram.read(p.playerHiddenAddress, playerHidden) &&
        ram.readPoint(p.scannerPointAddress, s.scannerPoint) &&
        ram.read(p.scannerActorAddress, context.scannerActorWord) &&
        ram.read(p.staticLightAddress, context.staticLightLinkWord) &&
        ram.read(p.statusWordAAddress, s.statusWordA) && ram.read(p.statusWordBAddress, s.statusWordB) &&
        ram.read(p.focusModeAddress, s.focusMode) && ram.read(p.focusActorAddress, s.focusActor) &&
        ram.read(p.secondaryActorAddress, s.secondaryActor) &&
        ram.read(p.selectedTextKeyAddress, context.selectedTextKey) &&
        ram.read(p.textActorBAddress, context.textActorB) &&
        ram.read(p.textActorCAddress, context.textActorC);
    if (!read) {
        return false;
    }
    s.frameFlag = frameFlagWord != 0;
    s.currentRoom = currentRoom;
    s.playerFlag = playerFlag != 0;
    // The guest byte says hidden and the snapshot says shown, so the test is inverted.
    s.playerShown = playerHidden == 0;
    return true;
}

// Walks the guest's linked list of light nodes and fails as a whole if one node or light does not
// hold together. Lights accepted before the failure stay in the snapshot.
bool readDynamicLights(SnapshotReadContext& context) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const GuestRam& ram = context.ram;
    std::vector<LegacyGuestLight>& lights = context.snapshot.lights;
    if (p.lightLimit < 1 || p.lightLimit > LegacyMissionSnapshot::kMaxLights) {
        return false;
    }
    std::uint32_t head = 0;
    if (!ram.read(p.lightListHeadAddress, head)) {
        return false;
    }
    // Each node read adds one light, so the node bound is the light limit; each light points back at its
    // node.
    const bool walked = walkGuestNodes(head, p.lightLimit, [&](std::uint32_t node, std::uint32_t& next) {
        // The bound leaves room for the 12 bytes used of a node: the light pointer at offset 0 and
        // the next link at offset 8.
        if (!isGuestPointer(node, kRamEnd - 12)) {
            return false;
        }
        LegacyGuestLight light;
        std::uint32_t backPointer = 0;
        std::uint32_t matrix = 0;
        if (!ram.read(node, light.guestAddress) || !ram.read(node + 8ull, next)) {
            return false;
        }
        const std::uint64_t l = light.guestAddress;
        if (!isGuestPointer(l, kRamEnd - 64)) {
            return false;
        }
        // A light that does not name this node as its owner means the list is stale or is not a
        // light list. The referenced matrix lies elsewhere in RAM, so its 32 bytes get a range
        // check of their own, while the light's own matrix at offset 32 is covered by the 64-byte
        // bound above.
        if (!ram.read(l, backPointer) || backPointer != node || !ram.read(l + 4, light.word4) ||
            !ram.read(l + 8, matrix) || !isRamRange(matrix, 32) ||
            !ram.readMatrix(matrix, light.referencedMatrix) || !ram.readMatrix(l + 32, light.ownMatrix)) {
            return false;
        }
        if (!ram.read(l + 12, light.value12) || !ram.read(l + 16, light.value16) ||
            !ram.read(l + 20, light.value20) || !ram.read(l + 24, light.value24) ||
            !ram.read(l + 28, light.value28)) {
            return false;
        }
        if (light.value16 > 31 || light.value20 > 31 || light.value12 < 0 || light.value24 < 0 ||
            light.value28 >= 0x1000000) {
            return false;
        }
        lights.push_back(light);
        return true;
    });
    if (!walked) {
        return false;
    }
    const bool staticLinked = std::any_of(lights.begin(), lights.end(), [&](const LegacyGuestLight& light) {
        return light.guestAddress == p.staticLightAddress;
    });
    context.snapshot.staticLightLinked = staticLinked;
    // Two independent sources must agree: a non-zero link word requires the static light to be in
    // the list, and a zero word requires it to be absent. With no lights collected, the word must
    // therefore be zero.
    return staticLinked == (context.staticLightLinkWord != 0);
}

namespace {

bool readNeighbourRooms(SnapshotReadContext& context, std::uint32_t roomState, std::int32_t roomCount) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const std::uint64_t neighbours = std::uint64_t{roomState} + 120;
    // The visible flags are range-checked here too, before readWorld loops over them.
    if (!isRamRange(neighbours, p.roomNeighbourBytes) ||
        !isRamRange(p.roomVisibleFlagsAddress, static_cast<std::uint32_t>(roomCount))) {
        return false;
    }
    std::vector<std::uint16_t>& rooms = context.snapshot.neighbourRooms;
    for (std::uint32_t i = 0; i < p.roomNeighbourBytes; ++i) {
        std::uint8_t room = 0;
        if (!context.ram.read(neighbours + i, room)) {
            return false;
        }
        // The list succeeds only through this terminator; running through all the permitted bytes
        // without meeting it is a failure.
        if (room == 255) {
            return true;
        }
        // readWorld holds the room count to 254 at most, so the highest room index is 253 and
        // neither 254 nor 255 can name a room.
        if (room == 254 || room >= roomCount) {
            return false;
        }
        // A repeated neighbour is dropped, and the first occurrence keeps its place in the order.
        if (std::find(rooms.begin(), rooms.end(), room) == rooms.end()) {
            rooms.push_back(room);
        }
    }
    return false; // no terminator
}

bool readWorldQuads(SnapshotReadContext& context) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const GuestRam& ram = context.ram;
    for (std::uint32_t k = 0; k < LegacyMissionSnapshot::kMaxWorldQuads; ++k) {
        // The 56-byte stride and the table length are fixed here, which is why readWorld compares
        // the profile's record size and count with them before calling.
        const std::uint64_t w = p.worldQuadTableAddress + std::uint64_t{k} * 56;
        std::uint32_t kind = 0;
        // Kind 0 is an empty slot and is skipped, kind 1 is copied, and anything higher fails the
        // whole stage.
        if (!ram.read(w + 32, kind) || kind > 1) {
            return false;
        }
        if (kind == 0) {
            continue;
        }
        LegacyWorldQuad quad;
        if (!ram.read(w + 36, quad.value)) {
            return false;
        }
        for (std::size_t corner = 0; corner < 4; ++corner) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                std::int16_t value = 0;
                // Corners are 8 bytes apart with three 16-bit axes each, so corner 2, axis 1 is
                // read at offset 18.
                if (!ram.read(w + 8 * corner + 2 * axis, value)) {
                    return false;
                }
                quad.corners[corner][axis] = value;
            }
            if (!ram.read(w + 40 + 4 * corner, quad.words[corner])) {
                return false;
            }
        }
        // Empty slots are skipped, so the position in worldQuads is not the table index. With
        // slots 0 and 3 in use, the second quad stored has slot 3.
        quad.slot = static_cast<std::uint8_t>(k);
        context.snapshot.worldQuads.push_back(quad);
    }
    return true;
}

// A mesh pointer as the room records keep it: a physical address is taken as its KSEG0 view.
std::uint32_t kseg0(std::uint32_t pointer) {
    // For example, 0x12345 becomes 0x80012345. Larger values pass through unchanged, valid or not,
    // so callers still have to check the result.
    return pointer < 0x200000 ? pointer + 0x80000000u : pointer;
}

// The meshes of room r appended to roomVertexColours when they all read and fit the budget; total counts
// the colours kept so far.
void readRoomVertexColours(SnapshotReadContext& context, std::uint32_t table, std::uint16_t r,
                           std::size_t& total) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const GuestRam& ram = context.ram;
    std::vector<LegacyRoomVertexColours>& kept = context.snapshot.roomVertexColours;
    // Marks where this room's entries begin, so that dropRoom can cut them off without touching
    // those of earlier rooms.
    const std::size_t firstMesh = kept.size();
    std::size_t roomColours = 0;
    const auto dropRoom = [&] { kept.resize(firstMesh); };

    std::uint32_t room = 0;
    std::uint32_t q = 0;
    std::uint32_t meshTable = 0;
    if (!ram.read(table + std::uint64_t{r} * p.roomRecordSize, room) || !isGuestPointer(room, 0x801FFFEC) ||
        !ram.read(room + 16ull, q) || !isGuestPointer(q, 0x801FFFDC) || !ram.read(q + 32ull, meshTable) ||
        meshTable == 0 || meshTable == 0xFFFFFFFF) {
        return;
    }
    // The zero test has to come before this conversion, which would turn a null pointer into
    // 0x80000000.
    meshTable = kseg0(meshTable);
    if (!isGuestPointer(meshTable, 0x801FFF78)) {
        return;
    }
    // Mesh pointers start 4 bytes into the table. A table with no end mark is accepted: reading
    // stops at the mesh limit and the room is kept.
    for (std::uint32_t m = 0; m < p.roomMeshLimit; ++m) {
        std::uint32_t mesh = 0;
        if (!ram.read(meshTable + 4 + 4ull * m, mesh)) {
            return dropRoom();
        }
        if (mesh == 0xFFFFFFFF) {
            break;
        }
        mesh = kseg0(mesh);
        std::uint16_t count = 0;
        std::uint32_t vertexOffset = 0;
        if (!isGuestPointer(mesh, 0x801FFFD4) || !ram.read(mesh + 6ull, count) || count == 0 ||
            count > p.meshVertexLimit || !ram.read(mesh + 36ull, vertexOffset)) {
            return dropRoom();
        }
        const std::uint64_t vertices = std::uint64_t{mesh} + vertexOffset;
        const std::span<const std::uint8_t> bytes = ram.bytes(vertices, 8ull * count);
        // The count is known to be non-zero here, so an empty span means the vertices could not be
        // read. Testing the budget per mesh stops one room from growing past it before the final
        // test.
        if ((vertices & 3u) != 0 || bytes.empty() || roomColours + count > p.vertexColourBudget) {
            return dropRoom();
        }
        LegacyRoomVertexColours colours;
        colours.room = r;
        colours.mesh = static_cast<std::uint16_t>(m);
        colours.colours.resize(count);
        for (std::size_t j = 0; j < count; ++j) {
            // Each vertex takes 8 bytes with its colour in the last two, low byte first: 0x34 then
            // 0x12 gives 0x1234.
            colours.colours[j] = static_cast<std::uint16_t>(bytes[8 * j + 6] | (bytes[8 * j + 7] << 8));
        }
        roomColours += count;
        kept.push_back(std::move(colours));
    }
    // A dropped room uses none of the budget, so a smaller one may still fit later. With a budget
    // of 1000 and 900 used, a room of 200 is dropped and a following room of 80 brings the total
    // to 980.
    if (total + roomColours > p.vertexColourBudget) {
        return dropRoom();
    }
    total += roomColours;
}

// Rooms are visited in order of priority, because the budget is shared: visible rooms, the current
// room, its neighbours, then the rest by index.
void readVertexColours(SnapshotReadContext& context) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const LegacyMissionSnapshot& s = context.snapshot;
    std::uint32_t table = 0;
    if (!context.ram.read(p.roomTablePointerAddress, table) ||
        !isRamRange(table, std::uint64_t{p.roomRecordSize} * s.roomCount)) {
        return;
    }
    std::bitset<LegacyMissionSnapshot::kMaxRooms> visited;
    std::size_t total = 0;
    const auto visit = [&](std::uint16_t room) {
        if (room < s.roomCount && !visited.test(room)) {
            // Marked before reading, so a room that was dropped is not tried again when a later
            // list names it.
            visited.set(room);
            readRoomVertexColours(context, table, room, total);
        }
    };
    for (const std::uint16_t room : s.visibleRooms) {
        visit(room);
    }
    if (s.currentRoom != -1) {
        visit(static_cast<std::uint16_t>(s.currentRoom));
    }
    for (const std::uint16_t room : s.neighbourRooms) {
        visit(room);
    }
    for (std::uint16_t room = 0; room < s.roomCount; ++room) {
        visit(room);
    }
}

} // namespace

bool readWorld(SnapshotReadContext& context) {
    const LegacyMissionSnapshotProfile& p = context.profile;
    const GuestRam& ram = context.ram;
    LegacyMissionSnapshot& s = context.snapshot;

    std::uint32_t roomState = 0;
    std::int32_t roomCount = 0;
    std::uint8_t roomFlag = 0;
    if (!ram.read(p.roomStatePointerAddress, roomState) || !ram.read(p.roomCountAddress, roomCount) ||
        !ram.read(p.roomValueAddress, s.roomValue) || !ram.read(p.roomFlagAddress, roomFlag)) {
        return false;
    }
    // These limits protect what follows: the room count sizes the flag loop and must fit the
    // visited bitset, and a current room of -1 stands for none.
    if (roomCount < 1 || roomCount > static_cast<std::int32_t>(LegacyMissionSnapshot::kMaxRooms) ||
        p.roomLimit < 1 || p.roomLimit > 254 || p.roomLimit < static_cast<std::uint32_t>(roomCount) ||
        p.roomNeighbourBytes < 1 || p.roomNeighbourBytes > 256 ||
        (s.currentRoom != -1 && (s.currentRoom < 0 || s.currentRoom >= roomCount))) {
        return false;
    }
    s.roomCount = static_cast<std::uint16_t>(roomCount);
    s.roomFlag = roomFlag != 0;

    if (!readNeighbourRooms(context, roomState, roomCount)) {
        return false;
    }
    for (std::int32_t room = 0; room < roomCount; ++room) {
        std::uint8_t visible = 0;
        if (!ram.read(p.roomVisibleFlagsAddress + std::uint64_t(room), visible)) {
            return false;
        }
        if (visible != 0) {
            s.visibleRooms.push_back(static_cast<std::uint16_t>(room));
        }
    }
    // Both index lists are complete at this point, so they can be checked together against the
    // room count.
    if (!s.hasValidIndexLists(s.roomCount)) {
        return false;
    }
    if (p.roomRecordSize < 20 || p.roomMeshLimit != LegacyMissionSnapshot::kMaxRoomMeshes ||
        p.meshVertexLimit == 0 || p.vertexColourBudget == 0 || p.worldQuadRecordSize != 56 ||
        p.worldQuadCount != LegacyMissionSnapshot::kMaxWorldQuads) {
        return false;
    }
    if (!readWorldQuads(context)) {
        return false;
    }
    readVertexColours(context);
    return true;
}

} // namespace cx::game::snapshot_reader
