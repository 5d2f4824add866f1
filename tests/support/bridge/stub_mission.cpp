#include "support/bridge/stub_mission.h"

#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/session/guest_fields.h"
#include "game/vm/frame/legacy_guest_frame_records.h"
#include "support/bridge/mission_snapshot_ram.h"
#include "support/bridge/mission_snapshot_stage_ram.h"
#include "support/machine/mips_code.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace cx::test {
namespace {

constexpr std::uint32_t kRamBase = 0x80000000;
constexpr std::uint32_t kRamSize = 0x200000;
// stubMissionExecutable writes the object table here and stubMissionObject computes addresses from
// it, so the two share this constant.
constexpr std::uint32_t kObjects = MissionSnapshotRam::kFree;

// Routines of the bridge's boot, frame, sub-state loop, callbacks and audio volumes.
constexpr std::uint32_t kReturningRoutines[] = {
    0x80014d6c, 0x80016094, 0x80014d24, 0x80086ea0, 0x80086018, 0x80084c30, 0x8003b030, 0x800de3fc,
    0x800cb000, 0x800c8bb0, 0x800ca6ec, 0x800c8a9c, 0x800ca718, 0x800ca780, 0x80015364, 0x800d837c,
    0x80014ff8, 0x800489f8, 0x80048a70, 0x8008294c, 0x80015dc8, 0x80145acc, 0x80082724, 0x800c973c,
    0x80016020, 0x800c6058, 0x8006b824, 0x800f6574,
};
constexpr std::uint32_t kFirstMissionSetupRoutine = 0x8005fd04;
constexpr std::uint32_t kKindRecordSize = 20; // the class at +0
constexpr std::int16_t kHighestRoutineClass = 127; // the guest looks up the routines of classes 0..127

std::uint32_t ramWord(const std::vector<std::uint8_t>& ram, std::uint32_t address) {
    // An address below the base wraps to a large index, so following a null pointer makes at()
    // throw std::out_of_range instead of reading a wrong byte.
    const std::size_t at = address - kRamBase;
    // The top byte is made unsigned before the shift, since a shift by 24 as int could reach the
    // sign bit.
    return ram.at(at) | ram.at(at + 1) << 8 | ram.at(at + 2) << 16 |
           static_cast<std::uint32_t>(ram.at(at + 3)) << 24;
}

void require(bool condition, const char* what) {
    if (!condition) {
        throw std::invalid_argument(std::string("stub mission level: ") + what);
    }
}

bool allBelow(const std::vector<std::uint8_t>& rooms, std::uint32_t count) {
    // An empty list passes.
    return std::all_of(rooms.begin(), rooms.end(), [&](std::uint8_t room) { return room < count; });
}

// The rooms around the player: the count, the current room, its neighbour list (ended by 255) and one
// visible flag per room.
void writeRooms(MissionSnapshotRam& snapshot, const StubMissionLevel& level) {
    const game::LegacyMissionSnapshotProfile& p = snapshot.profile();
    require(level.rooms >= 1 && level.rooms <= game::LegacyMissionSnapshot::kMaxRooms, "room count");
    // -1 is accepted as well and is stored as 0xFFFF.
    require(level.currentRoom >= -1 && level.currentRoom < static_cast<std::int32_t>(level.rooms),
            "current room");
    // The strict comparison on the size leaves one byte for the 255 that ends the list.
    require(level.neighbourRooms.size() < p.roomNeighbourBytes && allBelow(level.neighbourRooms, level.rooms),
            "neighbour rooms");
    require(allBelow(level.visibleRooms, level.rooms), "visible rooms");
    snapshot.word(p.roomCountAddress, level.rooms);
    snapshot.half(p.currentRoomAddress, static_cast<std::uint16_t>(level.currentRoom));
    // Runs one step past the last neighbour to write the terminator: neighbours 2 and 5 become the
    // bytes 2, 5, 255.
    for (std::size_t i = 0; i <= level.neighbourRooms.size(); ++i) {
        snapshot.byte(MissionSnapshotRam::kRoomState + 120 + static_cast<std::uint32_t>(i),
                      i < level.neighbourRooms.size() ? level.neighbourRooms[i] : 255);
    }
    for (std::uint32_t room = 0; room < level.rooms; ++room) {
        const bool visible =
            std::find(level.visibleRooms.begin(), level.visibleRooms.end(), room) != level.visibleRooms.end();
        // A flag is written for each room of the level, visible or not, because the minimal
        // mission has already set the flag of room 0.
        snapshot.byte(p.roomVisibleFlagsAddress + room, visible ? 1 : 0);
    }
}

// The level's kind records at `area`, each object's kind record and position, and the actor routine of the
// actor classes.
void writeLevelObjects(MissionSnapshotRam& snapshot, const std::vector<std::uint8_t>& ram,
                       std::uint32_t objects, const StubMissionLevel& level, std::uint32_t area) {
    const game::LegacyMissionSnapshotProfile& p = snapshot.profile();
    // The class indexes the routine table further down, so this range also bounds those writes.
    const auto validClass = [](std::int16_t c) { return c >= 0 && c <= kHighestRoutineClass; };
    require(std::all_of(level.kindClasses.begin(), level.kindClasses.end(), validClass) &&
                std::all_of(level.actorClasses.begin(), level.actorClasses.end(), validClass),
            "classes");
    // Kinds are given for every object or for none, and they need a kind table to index.
    require(level.objectKinds.empty() || (level.objectKinds.size() == objects && !level.kindClasses.empty()),
            "object kinds");
    // Each kind is an index into kindClasses, so it must be below that list's size.
    require(std::all_of(level.objectKinds.begin(), level.objectKinds.end(),
                        [&](std::uint32_t kind) { return kind < level.kindClasses.size(); }),
            "object kinds");
    require(level.objectPositions.empty() || level.objectPositions.size() == objects, "object positions");

    if (!level.kindClasses.empty()) {
        for (std::size_t k = 0; k < level.kindClasses.size(); ++k) {
            snapshot.half(area + kKindRecordSize * static_cast<std::uint32_t>(k),
                          static_cast<std::uint16_t>(level.kindClasses[k]));
        }
        // Replaces the two-kind table of writeSnapshotObjects. Without kindClasses that table
        // stays in force.
        snapshot.word(p.actorKindTablePointerAddress, area);
        snapshot.word(p.actorKindCountAddress, static_cast<std::uint32_t>(level.kindClasses.size()));
    }
    for (std::uint32_t i = 0; i < objects; ++i) {
        const std::uint32_t object = stubMissionObject(i);
        if (!level.objectKinds.empty()) {
            // Overwrites the kind index that writeSnapshotObjects gave the object, 0 for the first
            // and 1 for the others.
            snapshot.word(object, level.objectKinds[i]);
        }
        if (!level.objectPositions.empty()) {
            // The placement, and the translation of the transform that the actor record's coordinate names.
            const std::uint32_t coordinate = ramWord(ram, ramWord(ram, object + 52) + 8);
            snapshot.point(object + 24, level.objectPositions[i]);
            // The matrix translation is moved along with the placement, as the two held the same
            // point before.
            snapshot.point(ramWord(ram, coordinate + 12) + 20, level.objectPositions[i]);
        }
    }
    if (!level.objectPositions.empty() && objects > 0) {
        // Object 0 is the player, so the global player position must follow it.
        snapshot.point(p.playerPositionAddress, level.objectPositions[0]);
    }
    for (const std::int16_t actorClass : level.actorClasses) {
        // The table has one word per class: the routine of class 19 is at +76.
        snapshot.word(p.kindValueTableAddress + 4 * static_cast<std::uint32_t>(actorClass),
                      game::guest_fields::kSkinnedActorRoutine);
    }
}

} // namespace

std::uint32_t stubMissionObject(std::uint32_t index) {
    // 76 is the object size that writeSnapshotObjects uses. Object 2 is at 0x80190098.
    return kObjects + 76 * index;
}

GuestImage stubMissionExecutable(std::uint32_t objects, const StubMissionLevel& level) {
    std::vector<std::uint8_t> ram(kRamSize, 0);
    // snapshot keeps a view of ram, so the vector must not be resized from here on.
    MissionSnapshotRam snapshot(ram);
    snapshot.writeMinimalMission();
    const std::uint32_t free = writeSnapshotObjects(snapshot, kObjects, objects, 1);
    // Runs after writeMinimalMission, whose single room, current room and neighbour list it
    // overwrites.
    writeRooms(snapshot, level);
    try {
        writeLevelObjects(snapshot, ram, objects, level, free);
    } catch (const std::out_of_range&) {
        // Level records that run past RAM are reported as a bad level. The std::invalid_argument
        // of a failed check is not caught here and reaches the caller with its own message.
        throw std::invalid_argument("stub mission level: the objects do not fit guest RAM");
    }

    // The status: the player is object 0, whose actor record the object table names. Its view-mode record is
    // the snapshot's game-state record, which the two profiles share.
    const game::LegacyNativeMissionBridgeProfile p;
    // Needs at least one object: with none this word is 0, and the write at playerActor + 24
    // throws std::out_of_range.
    const std::uint32_t playerActor = ramWord(ram, stubMissionObject(0) + 52);
    snapshot.word(p.playerActor, playerActor);
    snapshot.word(playerActor + 24, kStubMissionLifeRecord);
    snapshot.half(kStubMissionLifeRecord + 6, 40);
    snapshot.half(kStubMissionLifeRecord + 8, static_cast<std::uint16_t>(kStubMissionHealth));
    // The mission block starts 0x40 bytes into the life record's area, past the fields written
    // above.
    snapshot.word(p.missionBlock, kStubMissionLifeRecord + 0x40);
    snapshot.half(p.timerCaption, 0xFFFF);
    // The SCRIM of missions 0, 11 and 12: its retail code is there and no phase runs.
    const game::LegacyMissionSnapshotProfile& sp = snapshot.profile();
    for (const game::LegacyGuestCodeCheck& check : sp.scrimCodeChecks) {
        snapshot.word(check.address, check.word);
    }
    // The zeroed buffer would read as phase 0, so the idle value has to be written.
    snapshot.byte(sp.scrimPhaseAddress, 0xFF);
    // The PARK2 flame overlay of mission index 4: its retail code is there and no particle is live.
    for (const game::LegacyGuestCodeCheck& check : sp.park2FlameCodeChecks) {
        snapshot.word(check.address, check.word);
    }
    // A gameplay frame advances the vblank counter by one.
    const game::LegacyGuestFrameProfile frame;
    snapshot.half(frame.vblankStep, 1);

    GuestImage image;
    for (std::uint32_t offset = 0; offset < kRamSize; offset += 4) {
        const std::uint32_t word = ramWord(ram, kRamBase + offset);
        // Zero words are not placed, so the image carries only what was written with a value.
        if (word != 0) {
            image.place(kRamBase + offset, {word});
        }
    }
    for (const std::uint32_t routine : kReturningRoutines) {
        // The nop fills the delay slot of the jump, which the processor executes before the return
        // takes effect.
        image.place(routine, {mips::jr(mips::ra), mips::nop});
    }
    // This routine gets a stub built for the setup log address instead of the bare return.
    image.place(kFirstMissionSetupRoutine, argumentLogStub(kStubMissionSetupLog));
    // The entry point is the first of the returning routines, so the executable's own start code
    // returns at once.
    image.entry(0x80014d6c);
    return image;
}

} // namespace cx::test
