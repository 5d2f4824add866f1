#pragma once

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace cx::test {

// Writes a running mission into guest RAM (the 2 MB behind KSEG0 0x80000000) as the snapshot reader finds it
// at the addresses of the snapshot profile: first a minimal valid mission, then what a test, seed or
// benchmark adds. Writes outside RAM throw std::out_of_range. Uses no GoogleTest, so seeds and benchmarks can
// use it.
class MissionSnapshotRam {
public:
    // Records of the minimal mission, in RAM that no profile global uses.
    static constexpr std::uint32_t kGameState = 0x80180000; // game-state record (camera target +1092, +3036)
    static constexpr std::uint32_t kView = 0x80181000;      // main view record (list heads at +144..+152)
    static constexpr std::uint32_t kCamera = 0x80181200;    // camera matrix (eye at +20..+28)
    static constexpr std::uint32_t kViewport = 0x80181300;  // viewport record
    static constexpr std::uint32_t kRoomState = 0x80181400; // room state (neighbour bytes at +120)
    static constexpr std::uint32_t kFree = 0x80190000;      // from here on RAM is free for a test's records

    // What the minimal mission holds besides zeros.
    static constexpr std::uint16_t kPadButtons = 0x1234;
    static constexpr std::int32_t kRoomCount = 1;
    static constexpr std::int16_t kCurrentRoom = 0;
    static constexpr game::LegacyGuestPoint kPlayerPosition{100, -200, 300};
    static constexpr game::LegacyGuestPoint kCameraEye{-1000, 2000, -3000};
    static constexpr game::LegacyGuestPoint kCameraTarget{400, 500, 600}; // y as the guest stores it
    static constexpr std::uint16_t kProjectionDistance = 256;
    static constexpr std::int32_t kFieldOfView = 512;
    static constexpr std::int16_t kViewportHeight = 240;

    MissionSnapshotRam(std::span<std::uint8_t> ram, game::LegacyMissionSnapshotProfile profile = {});

    const game::LegacyMissionSnapshotProfile& profile() const { return profile_; }

    void word(std::uint32_t address, std::uint32_t value);
    void half(std::uint32_t address, std::uint16_t value);
    void byte(std::uint32_t address, std::uint8_t value);
    void bytes(std::uint32_t address, std::initializer_list<std::uint8_t> values);
    void point(std::uint32_t address, const game::LegacyGuestPoint& point);
    // A GTE matrix as readGuestMatrix reads it: rotation at +0..+17, translation at +20..+31.
    void matrix(std::uint32_t address, const game::LegacyGteMatrix& matrix);

    // Writes the minimal valid mission over what is there: one visible room, the player in it, a camera, a
    // full-height viewport, no lights, items, projectiles, overlay or lists.
    void writeMinimalMission();

    // The SCRIM in its first phase: the code the reader checks, a holder whose transform lies at holder +
    // 0x40, and 13 VRAM copies (scrimCopies).
    void scrim(std::uint32_t holder);
    // The 13 VRAM copy packets as the GPU takes them: copy k from (k, 2k) to (100 + k, 300), 16 x 8.
    void scrimCopies();
    // A guest list headed by the word at head: 12-byte nodes from nodes on (node +0 item, +8 next).
    void list(std::uint32_t head, std::uint32_t nodes, std::span<const std::uint32_t> items);
    // count dynamic lights: nodes from area, 64-byte light records after them, all pointing at one matrix.
    void lights(std::uint32_t count, std::uint32_t area);
    // The room table with one entry per room: room r has meshes with the vertex counts rooms[r] (none: a room
    // whose mesh table pointer is 0). Vertex j of every mesh has colour 0x8000 | j; all meshes share one
    // vertex array. Records from area on; returns the first byte after them.
    std::uint32_t roomMeshes(std::uint32_t area, const std::vector<std::vector<std::uint16_t>>& rooms);

private:
    std::uint8_t* at(std::uint32_t address, std::uint32_t length);

    std::span<std::uint8_t> ram_;
    game::LegacyMissionSnapshotProfile profile_;
};

} // namespace cx::test
