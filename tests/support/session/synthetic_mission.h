#pragma once

#include "game/mission/mission_package.h"
#include "support/bridge/stub_mission.h"
#include "support/session/synthetic_models.h"
#include "support/writers/archive_writers.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cx::test {

// One object template of a synthetic level: a definition of the mission-object file.
struct SyntheticTemplate {
    std::uint32_t objectClass = 0;
    std::string modelName;            // empty: no model
    std::string replacementModelName; // empty: none
};

// One placed object of a synthetic level: an object of the mission-object file. Coordinates are guest world
// units with y growing downwards, as the session and the guest keep them (the mission file stores y the other
// way up; the writer negates it).
struct SyntheticObject {
    std::uint32_t templateIndex = 0;
    std::uint16_t room = 0; // the room whose object list names it
    std::array<std::int32_t, 3> position{};
    std::int32_t heading = 0; // 4096 per turn, a turn about y (0 faces +z)
    // A closed patrol path through these points, written for the patrolling classes 1, 53 and 115.
    std::vector<std::array<std::int16_t, 3>> patrol;
};

// A mission described by a few plain values, from which the tests build a cx::game::MissionPackage through
// its public constructor, for any campaign mission index, holding real retail-format members that the real
// readers parse, over a guest that agrees with it.
//
// The default level (R rooms; room r below stands for min(r, R - 1), and x for that room's low x edge):
// - template 0, class 0, no model: the player's; object 0, the player, in room 0 at (1024, 0, 0) facing +z;
// - template 1, class 1, "GUARD.HMD": an enemy actor; object 1 in room 1 at (x + 2048, 0, 1024) facing -z,
//   patrolling between (x + 1024, 0, 1024) and (x + 3072, 0, 1024);
// - template 2, class 79, "WEPCRATE.GMD" opening into "WEPCRATX.GMD": a weapon crate; object 2 in room 0 at
//   (2560, 0, -1024);
// - template 3, class 11, "LIFT.EMD": a platform; object 3 in room 2 at (x + 2048, 0, -1024);
// - template 4, class 19, "LAMP.GMD": a lamp; object 4 in room 1 hanging at (x + 1024, -800, -1536).
// Everything stands on the floor at y = 0 of the rooms laid out in synthetic_models.h, inside its room.
//
// The package (package()):
// - mission: the campaign row of missionIndex; briefing: the title alone, briefingRead false; no movies;
// - level archive "FOG/<level>.FOG" (levelMembers()), its HOGs taken from its members' whole sectors as the
//   package builder takes them: WLDEMD.HOG (syntheticWorldModels, in roomZones), MENU.HOG, VLF.RFF and the
//   texture banks VRAM.HOG and VRAM1.HOG (syntheticTextureMembers);
//   the object-model HOG that DLF.RFF carries (objectModels()); <level>.DAT (levelLayout(): initial room, no
//   resident models, room i's first list its neighbours i - 1 and i + 1, its second list the next room i + 1)
//   and <level>.BIN (missionObjects(): the templates, the objects, each room's object list; player object 0);
// - COMMON archives: SPFX.HOG (syntheticSpfxMembers: the CFIRE frames, the combat and environment images),
//   INTRFACE.HOG (syntheticInterfaceImages, then syntheticCrateImages), PCHAN.HOG (syntheticPlayerAnimations);
// - missionImage: the guest is the stub mission (stubMissionExecutable with guestLevel()): room count R, the
//   initial room current with its first list as neighbours and visible with them, and one guest object per
//   placed object, guest object i standing for object i (its kind record is the object's template, whose
//   class is the template's class; its position the object's), so that object 0 is the player; templates with
//   an
//   ".HMD" model make their class a skinned actor's. The guest's CD is the shared mission disc's (its XA
//   track and BIN files) with this level archive and these COMMON archives in place.
// The package boots on the real bridge: LegacyNativeMissionBridge(package, package.missionImage, false).
struct SyntheticMission {
    explicit SyntheticMission(std::uint32_t missionIndex = 1, std::uint32_t rooms = 3);

    std::uint32_t missionIndex;
    std::uint32_t rooms; // 1..kSyntheticMaxRooms
    std::uint16_t initialRoom = 0;
    std::vector<std::uint8_t> roomZones; // room i's zone (its texture bank): roomZones[i], 0 past the end
    std::vector<SyntheticTemplate> templates;
    std::vector<SyntheticObject> objects;             // object 0 is the player
    std::vector<std::string> weaponModels{"GLOKSIL"}; // weapon model stems of the object-model archive
    bool scrimModel = false; // the object-model archive carries SCRIM.EMD, the slab, for the SCRIM backdrop

    // Each throws std::invalid_argument when the description does not fit (a room or template out of range).
    std::vector<std::uint8_t> levelLayout() const;
    std::vector<std::uint8_t> missionObjects() const;
    std::vector<ArchiveMember> objectModels() const;
    std::vector<ArchiveMember> levelMembers() const;
    StubMissionLevel guestLevel() const;
    // Also throws what the real readers throw.
    game::MissionPackage package() const;
};

} // namespace cx::test
