#pragma once

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "support/machine/guest_image.h"

#include <cstdint>
#include <vector>

namespace cx::test {

// The stub mission: a synthetic retail executable on which the mission bridge boots and runs frames. Every
// routine that the boot, the retail frame, the sub-state loop and the audio services call just returns, and
// the executable's data reads as a minimal valid mission: the snapshot's globals with `objects` full objects
// (object 0 the player, each of health 100), and a status whose player is object 0 (health
// kStubMissionHealth), with no strings, texts or timer; the SCRIM and PARK2 flame code of the missions that
// read them is in place, with nothing running. Game state 0 (play). A test changes guest RAM or
// binds routine stubs on the bridge's VM after construction to script what a frame does.
inline constexpr std::int16_t kStubMissionHealth = 90;
// The routine that mission index 0 calls after its boot logs its arguments here (argumentLogStub).
inline constexpr std::uint32_t kStubMissionSetupLog = 0x801F0000;
// The player's life record (armour at +6, health at +8).
inline constexpr std::uint32_t kStubMissionLifeRecord = 0x801E0000;

// The level a stub mission stands in: its rooms as the guest keeps them, and its objects as the placed
// objects of a mission file, so that guest object i is the level's object i. The defaults are the plain
// stub: one room, current and visible; object 0 of kind record 0 (class 0, the player) and every other of
// kind record 1 (class 19); object i at (i, 0, 0); no actor routine.
struct StubMissionLevel {
    std::uint32_t rooms = 1;
    std::int16_t currentRoom = 0;
    std::vector<std::uint8_t> neighbourRooms; // the rooms next to the current one
    std::vector<std::uint8_t> visibleRooms{0};
    // The class of each kind record (the object templates), and object i's kind record and position (y
    // pointing down, as the guest keeps it); each list empty for the plain stub's. Classes are 0..127, the
    // kinds whose routine the guest looks up.
    std::vector<std::int16_t> kindClasses;
    std::vector<std::uint32_t> objectKinds;
    std::vector<game::LegacyGuestPoint> objectPositions;
    // Classes whose routine word is the retail actor routine: their objects are skinned actors.
    std::vector<std::int16_t> actorClasses;
};

// Throws std::invalid_argument when the level's lists do not fit `objects` objects or guest RAM.
GuestImage stubMissionExecutable(std::uint32_t objects, const StubMissionLevel& level = {});

// The guest address of object i's record and of its snapshot health halfword (+64).
std::uint32_t stubMissionObject(std::uint32_t index);

} // namespace cx::test
