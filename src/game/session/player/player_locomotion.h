#pragma once

// The native player body as far as this build has it: where it stands, the room it is in, the player's
// inventory and the root-motion tracks of its locomotion clips. The body's state machine (walking, running,
// rolling, the follow camera) comes with the first-person movement; until then the session only fills what
// construction loads and the room and position that moves and room changes write.

#include "disc/hog_archive.h"
#include "game/session/player/player_inventory.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cx::game {

// One sample per clip frame: signed 8-bit displacements, x in byte 0 and z in byte 2.
using RootMotionTrack = std::vector<std::array<std::int8_t, 4>>;

// The root-motion tracks of the player's locomotion clips, by the movement they drive.
struct PlayerRootMotionTracks {
    RootMotionTrack walk;
    RootMotionTrack run;
    RootMotionTrack roll;
    RootMotionTrack rollVariant2;
    RootMotionTrack crouchedRoll;
    RootMotionTrack crouchedRollVariant1;
    RootMotionTrack crouchedRollVariant2;
    RootMotionTrack crouchedWalk;
    RootMotionTrack sidestepLeft;
    RootMotionTrack sidestepRight;

    bool operator==(const PlayerRootMotionTracks&) const = default;
};

class PlayerLocomotion {
public:
    // World position, y growing downwards; grounded once a move has put the body on a floor.
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool grounded = false;
    std::uint16_t currentRoom = 0; // world model index
    PlayerInventoryState inventory;
    PlayerRootMotionTracks rootMotion;
};

// The root-motion track of one locomotion clip of the archive, decoded for a model of partCount parts; empty
// when the clip has none. Throws what HogArchive::find and the animation reader throw.
RootMotionTrack loadRootMotionTrack(const HogArchive& archive, std::string_view clipName,
                                    std::uint64_t partCount);

// The same for a clip that must move the body: a clip without a track throws InvalidData "Player locomotion
// animation has no root-motion track: " followed by the clip's name.
RootMotionTrack loadRequiredRootMotionTrack(const HogArchive& archive, std::string_view clipName,
                                            std::uint64_t partCount);

// Every locomotion track of the player's animation archive: walk and run must have one, the others may be
// empty.
PlayerRootMotionTracks loadPlayerRootMotionTracks(const HogArchive& archive, std::uint64_t partCount);

} // namespace cx::game
