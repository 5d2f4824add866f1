/*
 * Checks the snapshot reader against guest RAM built by hand: a test writes some values over the
 * minimal mission, runs the read and compares the record or the fault. The fixture owns the VM, a
 * writer over the VM's memory and the address profile, and its helpers either return a good
 * snapshot or check how a read was refused. Many tests loop over rows just inside and just outside
 * a limit. RAM persists between rows, so a loop must rewrite what the previous row damaged. Three
 * tests without the fixture cover fault names, packet lengths and descriptor addresses.
 */
#include "game/bridge/presentation/legacy_presentation_frame.h"
#include "game/bridge/snapshot/mission_snapshot_reader.h"
#include "game/bridge/snapshot/mission_snapshot_reader_stages.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/bridge/mission_snapshot_ram.h"
#include "support/machine/guest_image.h"
#include "support/vm/gameplay_vm_rig.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <vector>

namespace cx::game {
namespace {

using test::MissionSnapshotRam;
using Category = LegacyRendererFaultCategory;
using Kind = LegacyRendererFaultKind;

// The scratch regions must not overlap within a test. Nodes take 12 bytes each, so the longest
// list here, 513 nodes or 6156 bytes, ends well before kMoreNodes, and a second list can be in RAM
// at the same time as the first.
constexpr std::uint32_t kArea = MissionSnapshotRam::kFree;
constexpr std::uint32_t kSecondaryView = kArea + 0x100;
constexpr std::uint32_t kRecords = kArea + 0x1000;
constexpr std::uint32_t kNodes = kArea + 0x10000;
constexpr std::uint32_t kMoreNodes = kArea + 0x20000;
// As a guest word this is 0x80000000, the coordinate value that the reader takes as "no position".
constexpr std::int32_t kAbsent = INT32_MIN;

class MissionSnapshotReaderTest : public ::testing::Test {
protected:
    MissionSnapshotReaderTest()
        : vm(test::makeGameplayVm(test::GuestImage().place(0x80010000, {0})))
        , ram(vm->cpu.ramBytes()) {
        ram.writeMinimalMission();
    }

    std::optional<LegacyMissionSnapshot> read() { return readLegacyMissionSnapshot(*vm, p); }

    // The read fails in the category with the kind, and leaves both in the VM.
    void expectFailure(Category category, Kind kind = Kind::InvalidRendererSnapshot) {
        // A refused read returns no snapshot, so the reason has to be taken from the VM. The fault
        // words are plain integers there, hence the casts of both enum values.
        EXPECT_FALSE(read().has_value());
        EXPECT_EQ(vm->rendererFault.category, static_cast<std::uint32_t>(category))
            << legacyRendererFaultCategoryName(vm->rendererFault.category);
        EXPECT_EQ(vm->rendererFault.kind, static_cast<std::uint32_t>(kind));
    }
    // Uses EXPECT rather than ASSERT because a fatal assertion cannot leave a function that
    // returns a value. After a failed read the caller gets an empty snapshot and goes on, so a
    // test that indexes a list should assert its size first. The fault must also be back to its
    // default, which catches a read that succeeds but leaves an old fault standing.
    LegacyMissionSnapshot readOk() {
        std::optional<LegacyMissionSnapshot> snapshot = read();
        EXPECT_TRUE(snapshot.has_value()) << legacyRendererFaultCategoryName(vm->rendererFault.category);
        EXPECT_EQ(vm->rendererFault, LegacyRendererFault{});
        return snapshot.value_or(LegacyMissionSnapshot{});
    }
    // A guest list at head whose count items all point at item.
    void repeatedList(std::uint32_t head, std::uint32_t nodes, std::uint32_t item, std::size_t count) {
        // Only the nodes are distinct; the record behind them is shared. A long list therefore
        // needs a single record, and the reader has to accept the same item under several nodes
        // while it still refuses a node that comes twice.
        const std::vector<std::uint32_t> items(count, item);
        ram.list(head, nodes, items);
    }
    // Fills the three places that the tests later look for: the word at +0, the kind at +12 and
    // the word at +36. The last one makes an effect record at least 40 bytes long.
    void effectRecord(std::uint32_t address, std::uint16_t kind) {
        ram.word(address, 0xAABBCCDD);
        ram.half(address + 12, kind);
        ram.word(address + 36, 0x11223344);
    }
    // A second view record W and the view mode; night vision puts the secondary effect list in play.
    void secondaryView(std::uint32_t viewMode, bool nightVision) {
        ram.word(p.secondaryViewPointerAddress, kSecondaryView);
        ram.word(p.viewModeAddress, viewMode);
        // Writes the whole flags half, so any other view flag set earlier is cleared. Bit 0x10 is
        // night vision.
        ram.half(MissionSnapshotRam::kView + p.viewFlagsOffset, nightVision ? 0x10 : 0);
    }

    LegacyMissionSnapshotProfile p;
    // The order of these members matters: ram is built from the memory of vm, so vm must come
    // first.
    std::unique_ptr<LegacyGameplayVm> vm;
    MissionSnapshotRam ram;
};

TEST_F(MissionSnapshotReaderTest, MinimalMissionReadsFieldByField) {
    LegacyWeaponEvent shot;
    shot.kind = 3;
    shot.weaponSlot = 7;
    vm->weaponEvents = {shot};
    // A fault left from earlier. The good read below has to clear it, which readOk checks.
    vm->rendererFault = {5, 5};

    const LegacyMissionSnapshot s = readOk();

    LegacyMissionSnapshot expected;
    expected.padButtons = MissionSnapshotRam::kPadButtons;
    expected.padAxes = {0x83, 0x84, 0x81, 0x82}; // +8, +9, +6, +7
    expected.currentRoom = MissionSnapshotRam::kCurrentRoom;
    expected.playerReferencePoint = MissionSnapshotRam::kPlayerPosition;
    expected.playerShown = true;
    expected.roomCount = 1;
    expected.visibleRooms = {0};
    expected.itemSlotMask = 0;
    expected.cameraEye = MissionSnapshotRam::kCameraEye;
    expected.cameraTarget = {400, -500, 600};
    expected.projectionDistance = MissionSnapshotRam::kProjectionDistance;
    expected.fieldOfView = MissionSnapshotRam::kFieldOfView;
    expected.sceneMode = 0;
    expected.viewportHeight = 240;
    expected.cameraPacketsRead = true;
    expected.weaponEvents = {shot};
    // These single comparisons repeat part of the whole-record one below, so that a failure shows
    // which field differs.
    EXPECT_EQ(s.padAxes, expected.padAxes);
    EXPECT_EQ(s.cameraTarget, expected.cameraTarget);
    EXPECT_EQ(s.visibleRooms, expected.visibleRooms);
    EXPECT_TRUE(s.neighbourRooms.empty());
    EXPECT_EQ(s.screenFade, LegacyScreenFadeState{});
    EXPECT_EQ(s.scrim, LegacyScrimState{});
    EXPECT_EQ(s, expected);
    EXPECT_EQ(vm->weaponEvents.size(), 1u); // the VM keeps its list
}

TEST_F(MissionSnapshotReaderTest, GlobalsAndHudWordsAreCopied) {
    ram.half(p.leadingActorCountAddress, 3);
    ram.word(p.frameFlagAddress, 0x100);
    ram.byte(p.playerFlagAddress, 2);
    // The guest stores the opposite sense: 1 here means hidden, and playerShown comes out false.
    ram.byte(p.playerHiddenAddress, 1);
    ram.point(p.scannerPointAddress, {7, 8, 9});
    ram.half(p.statusWordAAddress, 0xBEEF);
    ram.half(p.statusWordBAddress, 0xCAFE);
    ram.word(p.focusModeAddress, 0x12345678);
    // Actor numbers are signed 16-bit values: 0xFFFE reads as -2, and the 0xFFFF in the tracked
    // table below reads as -1. The room value is a signed word in the same way, so 0xFFFFFFF0
    // becomes -16, while the status and HUD words stay unsigned.
    ram.half(p.focusActorAddress, 0xFFFE);
    ram.half(p.secondaryActorAddress, 44);
    ram.word(p.roomValueAddress, 0xFFFFFFF0);
    ram.byte(p.roomFlagAddress, 9);
    for (std::uint32_t i = 0; i < 6; ++i) {
        ram.half(p.trackedActorTableAddress + 2 * i, static_cast<std::uint16_t>(i == 2 ? 0xFFFF : 10 + i));
    }
    ram.half(p.hudWordAAddress, 0x1111);
    ram.half(p.hudWordBAddress, 0x2222);
    ram.word(p.hudValueAddress, 0x33334444);
    ram.byte(p.hudFlagAddress, 1);
    ram.byte(p.hudByteAddress, 0x55);
    ram.word(p.sceneModeAddress, 11);
    ram.word(p.sceneFlagAddress, 2);
    ram.byte(p.throwHoldAddress, 1);
    // As many objects as the leading count asks for, each of kind record 0 and without an actor record.
    ram.word(p.actorTablePointerAddress, kArea);
    ram.word(p.actorCountAddress, 3);
    // Objects are 76 bytes long, so the kind table starts directly behind the three objects. Both
    // tables stay zero-filled, which is enough for objects of kind 0.
    ram.word(p.actorKindTablePointerAddress, kArea + 76 * 3);
    ram.word(p.actorKindCountAddress, 1);

    const LegacyMissionSnapshot s = readOk();
    EXPECT_EQ(s.leadingActorCount, 3);
    EXPECT_EQ(s.actors.size(), 3u);
    // Flags count as set for values other than 1 too: the frame flag word holds 0x100, the player
    // flag 2 and the room flag 9.
    EXPECT_TRUE(s.frameFlag);
    EXPECT_TRUE(s.playerFlag);
    EXPECT_FALSE(s.playerShown);
    EXPECT_EQ(s.scannerPoint, (LegacyGuestPoint{7, 8, 9}));
    EXPECT_EQ(s.statusWordA, 0xBEEF);
    EXPECT_EQ(s.statusWordB, 0xCAFE);
    EXPECT_EQ(s.focusMode, 0x12345678u);
    EXPECT_EQ(s.focusActor, -2);
    EXPECT_EQ(s.secondaryActor, 44);
    EXPECT_EQ(s.roomValue, -16);
    EXPECT_TRUE(s.roomFlag);
    EXPECT_EQ(s.trackedActors, (std::array<std::int16_t, 6>{10, 11, -1, 13, 14, 15}));
    EXPECT_EQ(s.hudWordA, 0x1111);
    EXPECT_EQ(s.hudWordB, 0x2222);
    EXPECT_EQ(s.hudValue, 0x33334444u);
    EXPECT_TRUE(s.hudFlag);
    EXPECT_EQ(s.hudByte, 0x55);
    EXPECT_EQ(s.sceneMode, 11);
    EXPECT_TRUE(s.sceneModeIsEleven);
    EXPECT_TRUE(s.sceneFlag);
    EXPECT_TRUE(s.throwHold);
}

TEST(MissionSnapshotReaderNames, KindsAndCategoriesWithUnknownOnes) {
    EXPECT_EQ(legacyRendererFaultKindName(0), "none");
    EXPECT_EQ(legacyRendererFaultKindName(1), "invalid-renderer-snapshot");
    EXPECT_EQ(legacyRendererFaultKindName(5), "invalid-effect-packet-opcode");
    EXPECT_EQ(legacyRendererFaultKindName(13), "invalid-park2-flame-world");
    // Kinds 0 to 13 and categories 0 to 9 are within the named range; 14 and 10 lie just past it
    // and must give the unknown names instead of reading beyond a table.
    EXPECT_EQ(legacyRendererFaultKindName(14), "unknown-renderer-bridge-fault");
    EXPECT_EQ(legacyRendererFaultCategoryName(0), "none");
    EXPECT_EQ(legacyRendererFaultCategoryName(5), "camera-packets");
    EXPECT_EQ(legacyRendererFaultCategoryName(9), "park2-flame");
    EXPECT_EQ(legacyRendererFaultCategoryName(10), "unknown");
}

TEST_F(MissionSnapshotReaderTest, LightListUpToItsLimit) {
    struct Case {
        std::uint32_t lights;
        bool ok;
    };
    // The list may be empty and may hold up to 850 lights. One more refuses the whole read; the
    // list is not cut to its limit.
    for (const Case c : {Case{0, true}, Case{1, true}, Case{850, true}, Case{851, false}}) {
        SCOPED_TRACE(c.lights);
        ram.lights(c.lights, kArea);
        if (c.ok) {
            const LegacyMissionSnapshot s = readOk();
            ASSERT_EQ(s.lights.size(), c.lights);
            if (c.lights > 0) {
                const LegacyGuestLight& last = s.lights.back();
                // The writer numbers the lights, so the last one shows that the whole list was
                // walked in order. With 850 lights its word4 and translation x are 849 and its
                // value12 is 10 + 849 = 859.
                EXPECT_EQ(last.word4, c.lights - 1);
                EXPECT_EQ(last.referencedMatrix,
                          (LegacyGteMatrix{{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {1, 2, 3}}));
                EXPECT_EQ(last.ownMatrix.translation,
                          (LegacyGuestPoint{static_cast<std::int32_t>(c.lights - 1), -5, 9}));
                EXPECT_EQ(last.value12, static_cast<std::int32_t>(10 + c.lights - 1));
                EXPECT_EQ(last.value28, 0xFFFFFFu);
            }
        } else {
            expectFailure(Category::DynamicLights);
        }
    }
}

TEST_F(MissionSnapshotReaderTest, BrokenLightFailsTheRead) {
    // The layout that the light writer leaves for two lights: 32 bytes first, then two 12-byte
    // nodes, then the lights. A node holds its light at +0 and the next node at +8, and the first
    // word of a light points back at its node.
    const std::uint32_t node = kArea + 32;
    const std::uint32_t light = node + 12 * 2;
    struct Case {
        const char* name;
        std::uint32_t address;
        std::uint32_t value;
    };
    // One broken rule per row. The limits are tight: 32 is one above the largest value16 and
    // value20, and 0x1000000 is one above the 0xFFFFFF that a good light carries. The matrix at
    // 0x801FFFF0 has 16 bytes left before the end of RAM but needs 32. In the row before the last,
    // both nodes name the same light, whose back pointer can match only one of them.
    const Case cases[] = {
        {"back pointer to another node", light, node + 12},
        {"value16 over 31", light + 16, 32},
        {"value20 over 31", light + 20, 32},
        {"value12 negative", light + 12, 0xFFFFFFFF},
        {"value24 negative", light + 24, 0x80000000},
        {"value28 too large", light + 28, 0x1000000},
        {"matrix outside RAM", light + 8, 0x801FFFF0},
        {"misaligned light", node, light + 2},
        {"light past its bound", node, 0x801FFFC4},
        {"node outside RAM", p.lightListHeadAddress, 0x1F800000},
        {"second node's light is the first", node + 12, light},
        {"cycle back to the head", node + 12 + 8, node},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes a good list again, including its head, because a row may have changed the head, a
        // node or a light.
        ram.lights(2, kArea);
        ram.word(c.address, c.value);
        expectFailure(Category::DynamicLights);
    }
}

TEST_F(MissionSnapshotReaderTest, StaticLightLinkMustMatchTheList) {
    // Link word set but no light in the list.
    ram.word(p.staticLightAddress, 1);
    expectFailure(Category::DynamicLights);

    // The static light linked into the list, with its link word set.
    const std::uint32_t node = kArea;
    // Now both directions agree: the node names the static light, and the light's first word names
    // the node. The matrix pointer at +8 must lead into RAM as well; the zeros found there are
    // good enough.
    ram.word(p.lightListHeadAddress, node);
    ram.word(node, p.staticLightAddress);
    ram.word(node + 8, 0);
    ram.word(p.staticLightAddress, node);
    ram.word(p.staticLightAddress + 8, kArea + 0x100);
    EXPECT_TRUE(readOk().staticLightLinked);
}

TEST_F(MissionSnapshotReaderTest, NeighbourBytes) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes; // at the room state +120
        std::int32_t rooms;
        bool ok;
        std::vector<std::uint16_t> neighbours;
    };
    // The reader takes room numbers up to the first 255, looks at no more than 16 bytes and keeps
    // the first of each repeated number. Thus 2, 0, 2, 1, 255 gives 2, 0, 1, and fifteen zeros
    // before a 255 give one entry. A number that is not below the room count fails the read, but
    // what follows the terminator is not checked.
    const std::vector<Case> cases{
        {"terminator first", {255}, 1, true, {}},
        {"repeats kept once in order", {2, 0, 2, 1, 255}, 3, true, {2, 0, 1}},
        {"254 before the terminator", {0, 254, 255}, 3, false, {}},
        {"254 after the terminator", {0, 255, 254}, 3, true, {0}},
        {"room not below the count", {3, 255}, 3, false, {}},
        {"16 bytes without terminator", std::vector<std::uint8_t>(16, 0), 3, false, {}},
        {"terminator in the 16th byte", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, 3, true, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint32_t i = 0; i < 16; ++i) {
            // Pads with 0, which is a valid room number and not a terminator, so a row ends only
            // through a 255 of its own.
            ram.byte(MissionSnapshotRam::kRoomState + 120 + i, i < c.bytes.size() ? c.bytes[i] : 0);
        }
        ram.word(p.roomCountAddress, static_cast<std::uint32_t>(c.rooms));
        if (c.ok) {
            EXPECT_EQ(readOk().neighbourRooms, c.neighbours);
        } else {
            expectFailure(Category::World);
        }
    }
}

TEST_F(MissionSnapshotReaderTest, RoomCountAndCurrentRoom) {
    struct Case {
        std::int32_t rooms;
        std::int16_t current;
        bool ok;
    };
    // The room count must be 1 to 253. The current room may be -1 or any number below the count,
    // so 252 passes with 253 rooms and 2 fails with 2 rooms.
    for (const Case c : {Case{1, -1, true}, Case{253, 252, true}, Case{0, -1, false}, Case{254, -1, false},
                         Case{-1, -1, false}, Case{2, 2, false}, Case{2, -2, false}}) {
        SCOPED_TRACE(testing::Message() << c.rooms << " rooms, current " << c.current);
        ram.word(p.roomCountAddress, static_cast<std::uint32_t>(c.rooms));
        ram.half(p.currentRoomAddress, static_cast<std::uint16_t>(c.current));
        if (c.ok) {
            const LegacyMissionSnapshot s = readOk();
            EXPECT_EQ(s.roomCount, c.rooms);
            EXPECT_EQ(s.currentRoom, c.current);
        } else {
            expectFailure(Category::World);
        }
    }
}

TEST_F(MissionSnapshotReaderTest, VisibleRoomsAscending) {
    ram.word(p.roomCountAddress, 5);
    // Any non-zero byte makes a room visible, so the 7 counts for room 3 just as a 1 would.
    ram.bytes(p.roomVisibleFlagsAddress, {0, 1, 0, 7, 1, 1}); // the sixth byte is past the room count
    EXPECT_EQ(readOk().visibleRooms, (std::vector<std::uint16_t>{1, 3, 4}));
}

TEST_F(MissionSnapshotReaderTest, WorldQuads) {
    const std::uint32_t w = p.worldQuadTableAddress + 56 * 7;
    // The word at +32 decides about the slot: 1 puts the quad into the snapshot, and slots left at
    // zero give nothing.
    ram.word(w + 32, 1);
    ram.word(w + 36, 0xFFFFFFFE);
    for (std::uint32_t i = 0; i < 12; ++i) {
        // The twelve halves are four corners 8 bytes apart with three coordinates each. For
        // example i = 9 is corner 3, x: it goes to +24 and holds -109.
        ram.half(w + 8 * (i / 3) + 2 * (i % 3), static_cast<std::uint16_t>(-100 - static_cast<int>(i)));
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        ram.word(w + 40 + 4 * i, 0xA0 + i);
    }
    const LegacyMissionSnapshot s = readOk();
    ASSERT_EQ(s.worldQuads.size(), 1u);
    const LegacyWorldQuad& quad = s.worldQuads[0];
    EXPECT_EQ(quad.slot, 7);
    EXPECT_EQ(quad.value, -2);
    EXPECT_EQ(quad.corners[0], (LegacyGuestPoint{-100, -101, -102}));
    EXPECT_EQ(quad.corners[3], (LegacyGuestPoint{-109, -110, -111}));
    EXPECT_EQ(quad.words, (std::array<std::uint32_t, 4>{0xA0, 0xA1, 0xA2, 0xA3}));

    // Slot 59 with a 2 in that word refuses the whole read, although the quad in slot 7 is still
    // good.
    ram.word(p.worldQuadTableAddress + 56 * 59 + 32, 2);
    expectFailure(Category::World);
}

TEST_F(MissionSnapshotReaderTest, VertexColoursInVisitOrderWithinTheBudget) {
    // Rooms 0..4: room 2 is visible, 0 is current, 4 is a neighbour. Visit order 2, 0, 4, 1, 3.
    p.vertexColourBudget = 10;
    ram.word(p.roomCountAddress, 5);
    ram.bytes(p.roomVisibleFlagsAddress, {0, 0, 1, 0, 0});
    ram.bytes(MissionSnapshotRam::kRoomState + 120, {4, 255});
    // One inner list per room, with the vertex count of each mesh. In the order visited, room 2
    // uses 4 of the budget, room 0 uses 3 + 1 and room 4 uses 2, which makes exactly 10. A mesh is
    // taken whole or not at all.
    ram.roomMeshes(kArea, {{3, 1}, {4}, {4}, {1}, {2}});
    // Room 2: 4 kept (4). Room 0: 3 + 1 kept (8). Room 4: 2 kept (10). Room 1: 4 over the budget, dropped
    // whole. Room 3: 1 over the budget, dropped.
    const LegacyMissionSnapshot s = readOk();
    std::vector<std::pair<std::uint16_t, std::uint16_t>> meshes;
    for (const LegacyRoomVertexColours& mesh : s.roomVertexColours) {
        meshes.emplace_back(mesh.room, mesh.mesh);
    }
    EXPECT_EQ(meshes, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{2, 0}, {0, 0}, {0, 1}, {4, 0}}));
    ASSERT_EQ(s.roomVertexColours[1].colours.size(), 3u);
    EXPECT_EQ(s.roomVertexColours[1].colours, (std::vector<std::uint16_t>{0x8000, 0x8001, 0x8002}));
}

TEST_F(MissionSnapshotReaderTest, BrokenRoomMeshesDropTheRoomOnly) {
    ram.word(p.roomCountAddress, 3);
    // Room 0 has no mesh table; room 1 a mesh of 0 vertices after a good one; room 2 is good.
    ram.roomMeshes(kArea, {{}, {2, 0}, {5}});
    const LegacyMissionSnapshot s = readOk();
    // The good mesh of room 1 goes as well: a room with one broken mesh contributes nothing. The
    // read itself still succeeds, because vertex colours are optional, unlike the lists that fail
    // it.
    ASSERT_EQ(s.roomVertexColours.size(), 1u);
    EXPECT_EQ(s.roomVertexColours[0].room, 2);
    EXPECT_EQ(s.roomVertexColours[0].colours.size(), 5u);

    // A room table that does not fit RAM skips the step.
    ram.word(p.roomTablePointerAddress, 0x801FFFF0);
    EXPECT_TRUE(readOk().roomVertexColours.empty());
}

// The bridge reads into one record frame after frame: a read into a record that held a larger mission gives
// exactly what a fresh read gives, with nothing left over from before.
TEST_F(MissionSnapshotReaderTest, ReadingIntoAUsedRecordGivesWhatAFreshReadGives) {
    LegacyWeaponEvent shot;
    shot.weaponSlot = 7;
    LegacyMissionSnapshot record;
    // The first mission has to be the larger one in each list, otherwise leftovers could not show:
    // three visible rooms, four meshes, three lights and two weapon events here, against one, one,
    // one and none below.
    ram.word(p.roomCountAddress, 3);
    ram.bytes(p.roomVisibleFlagsAddress, {1, 1, 1});
    ram.roomMeshes(kArea, {{3, 1}, {4}, {2}});
    ram.lights(3, kArea + 0x8000);
    vm->weaponEvents = {shot, shot};
    ASSERT_TRUE(readLegacyMissionSnapshot(*vm, p, record));
    ASSERT_EQ(record.roomVertexColours.size(), 4u);
    ASSERT_EQ(record.lights.size(), 3u);

    ram.word(p.roomCountAddress, 2);
    ram.bytes(p.roomVisibleFlagsAddress, {0, 1, 0});
    ram.roomMeshes(kArea, {{}, {2}});
    ram.lights(1, kArea + 0x8000);
    vm->weaponEvents.clear();
    ASSERT_TRUE(readLegacyMissionSnapshot(*vm, p, record));
    // readOk reads the same RAM into a record of its own, so any entry kept from the first mission
    // makes the two differ.
    EXPECT_EQ(record, readOk());
    EXPECT_EQ(record.visibleRooms, std::vector<std::uint16_t>{1});

    // A refused read says so, with the fault words of the optional read.
    ram.word(p.roomCountAddress, 0);
    EXPECT_FALSE(readLegacyMissionSnapshot(*vm, p, record));
    EXPECT_EQ(vm->rendererFault.category, static_cast<std::uint32_t>(Category::World));
}

// Stage 4 fixtures: item slot s with object record O pointing back at its static record.
struct ItemSlot {
    std::uint32_t slot;
    std::uint32_t room;
    std::uint16_t itemId;
    bool backPointer;
    std::int16_t rotation0; // first rotation entry; the rest zero
    std::int32_t translationY;
};

TEST_F(MissionSnapshotReaderTest, DroppedItems) {
    ram.word(p.roomCountAddress, 3);
    // The mask bit needs only a room from 0 to the room count less one. A record in droppedItems
    // needs more: an accepted item id, a back pointer to the slot's own static record, a rotation
    // and a position. So slots 0, 3, 4, 5, 6, 7 and 29 set bits, but only 0, 4 and 29 give
    // records.
    const ItemSlot slots[] = {
        {0, 2, 5, true, 4096, 10},          // a weapon
        {1, 0xFFFFFFFF, 5, true, 4096, 10}, // no room: no mask bit
        {2, 3, 5, true, 4096, 10},          // room past the count: no mask bit
        {3, 1, 26, true, 4096, 10},         // id 26: mask bit, no record
        {4, 1, 128, true, 4096, 10},        // id 128: a record
        {5, 1, 5, false, 4096, 10},         // wrong back pointer: mask bit, no record
        {6, 1, 5, true, 0, 10},             // no rotation: mask bit, no record
        {7, 1, 5, true, 4096, kAbsent},     // no position: mask bit, no record
        {29, 0, 25, true, -4096, -7},       // the last slot
    };
    for (const ItemSlot& item : slots) {
        const std::uint32_t object = kRecords + 32 * item.slot;
        const std::uint32_t record = p.itemSlotRecordTableAddress + 36 * item.slot;
        ram.word(p.itemSlotRoomTableAddress + 4 * item.slot, item.room);
        ram.word(p.itemSlotObjectTableAddress + 4 * item.slot, object);
        // The wrong pointer leads to the next slot's record. It is a plausible address, so the
        // reader must compare it with the slot's own record rather than test that it is non-zero.
        ram.word(object + 12, item.backPointer ? record : record + 36);
        ram.half(object + 22, item.itemId);
        // The matrix lies at the start of the static record, not in the object. A zero rotation
        // entry or an absent y here is what makes slots 6 and 7 lose their records.
        ram.matrix(record, {{item.rotation0}, {1, item.translationY, 3}});
    }
    const LegacyMissionSnapshot s = readOk();
    EXPECT_EQ(s.itemSlotMask,
              (1u << 0) | (1u << 3) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 7) | (1u << 29));
    std::vector<std::uint8_t> kept;
    for (const LegacyDroppedItem& item : s.droppedItems) {
        kept.push_back(item.slot);
    }
    EXPECT_EQ(kept, (std::vector<std::uint8_t>{0, 4, 29}));
    EXPECT_EQ(s.droppedItems[0].room, 2);
    EXPECT_EQ(s.droppedItems[1].itemId, 128);
    EXPECT_EQ(s.droppedItems[2].matrix, (LegacyGteMatrix{{-4096}, {1, -7, 3}}));
}

TEST_F(MissionSnapshotReaderTest, Projectiles) {
    const std::uint32_t projectile = kRecords;
    const std::uint32_t data = kRecords + 0x40;
    // The pointer leads to a record with the state at +1, the weapon at +4 and the data pointer at
    // +8. The data must begin with a non-zero word and holds the matrix at +28.
    const auto writeProjectile = [&](std::uint8_t state, std::uint32_t weapon, std::uint32_t dataWord) {
        ram.word(p.projectileBPointerAddress, projectile);
        ram.byte(projectile + 1, state);
        ram.word(projectile + 4, weapon);
        ram.word(projectile + 8, data);
        ram.word(data, dataWord);
        ram.matrix(data + 28, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 20, 30}});
    };
    writeProjectile(61, 20, 1);
    LegacyMissionSnapshot s = readOk();
    ASSERT_TRUE(s.projectileB.has_value());
    EXPECT_FALSE(s.projectileA.has_value());
    EXPECT_EQ(*s.projectileB, (LegacyProjectile{61, 20, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 20, 30}}));

    struct Case {
        const char* name;
        std::uint8_t state;
        std::uint32_t weapon;
        std::uint32_t dataWord;
    };
    // State 61 and weapon 20 were accepted above; 62 and 21 are one too many. A projectile that
    // does not qualify is just absent, and the read goes on.
    for (const Case& c :
         {Case{"weapon 21", 0, 21, 1}, Case{"state 62", 62, 19, 1}, Case{"no data", 0, 19, 0}}) {
        SCOPED_TRACE(c.name);
        writeProjectile(c.state, c.weapon, c.dataWord);
        EXPECT_FALSE(readOk().projectileB.has_value());
    }
    // The pointer lies 12 bytes before the end of RAM. Even this leaves the projectile absent
    // instead of failing the read.
    ram.word(p.projectileBPointerAddress, 0x801FFFF4);
    EXPECT_FALSE(readOk().projectileB.has_value());
}

// The grenade aim chain: A -> (+8) B -> (+24) C -> (+32) M with the aim point at M + 20.
constexpr std::uint32_t kAimChain = kRecords;
// Has to agree with writeChain, which puts B at +0x20, C at +0x40 and M at +0x80 from the start of
// the chain.
constexpr std::uint32_t kAimPoint = kRecords + 0x80 + 20;
constexpr std::uint32_t kThrownProjectile = kRecords + 0x200;

class ThrowArcTest : public MissionSnapshotReaderTest {
protected:
    // The base constructor has already written the minimal mission, so the chain goes on top of
    // it.
    ThrowArcTest() { writeChain(); }
    void writeChain() {
        const std::uint32_t b = kAimChain + 0x20;
        const std::uint32_t c = b + 0x20;
        const std::uint32_t m = c + 0x40;
        ram.word(p.currentWeaponAddress, 19);
        ram.word(p.viewModeAddress, 1);
        ram.word(p.projectileAPointerAddress, kThrownProjectile);
        ram.byte(kThrownProjectile, 1);
        ram.word(p.aimChainPointerAddress, kAimChain);
        ram.word(kAimChain + 8, b);
        ram.word(b + 24, c);
        ram.word(c + 32, m);
        ram.point(kAimPoint, {50, 60, 70});
    }
    // Sets the four inputs of the throw power together. The power builds up only with the button
    // bit 0x80 down and the throw hold byte at 0.
    void hold(std::uint32_t tick, std::uint32_t start, bool button, bool throwHeld) {
        ram.word(p.tickCounterAddress, tick);
        ram.word(p.throwStartAddress, start);
        ram.half(p.padRecordAddress + 4, button ? 0x80 : 0);
        ram.byte(p.throwHoldAddress, throwHeld ? 1 : 0);
    }
};

TEST_F(ThrowArcTest, PowerFromTheHeldTicks) {
    struct Case {
        const char* name;
        std::uint32_t tick;
        std::uint32_t start;
        bool button;
        bool throwHeld;
        std::int16_t power;
    };
    // The expected values fit ticks * 4096 / 120 kept within 655 and 3276: 60 ticks give 2048, 0
    // ticks are raised to 655, and 120 ticks would give 4096 and are cut to 3276. With tick 10 and
    // start 500 the unsigned difference wraps to a huge number, so it ends at the upper limit too.
    // With the button up or the throw held, the 120 ticks do not count.
    const Case cases[] = {
        {"0 ticks", 500, 500, true, false, 655},
        {"60 ticks", 560, 500, true, false, 2048},
        {"120 ticks, clamped", 620, 500, true, false, 3276},
        {"start after the tick wraps", 10, 500, true, false, 3276},
        {"button up", 620, 500, false, false, 655},
        {"throw held", 620, 500, true, true, 655},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hold(c.tick, c.start, c.button, c.throwHeld);
        const LegacyMissionSnapshot s = readOk();
        ASSERT_TRUE(s.throwArc.has_value());
        EXPECT_EQ(s.throwArc->power, c.power);
        // The chain stores y as 60; the arc carries it negated, as the player position does.
        EXPECT_EQ(s.throwArc->aimPoint, (LegacyGuestPoint{50, -60, 70}));
        EXPECT_EQ(s.throwArc->playerPoint, MissionSnapshotRam::kPlayerPosition);
    }
}

TEST_F(ThrowArcTest, NoArcWithoutTheWholeChain) {
    struct Case {
        const char* name;
        std::uint32_t address;
        std::uint32_t value;
    };
    // Each row breaks one link or condition, and the result is a missing arc in a read that still
    // succeeds. The value 0x80000000 is the absent coordinate, and one such coordinate in the aim
    // point or the player position is enough.
    const Case cases[] = {
        {"another weapon", p.currentWeaponAddress, 18},
        {"view mode 0", p.viewModeAddress, 0},
        {"projectile byte 0", kThrownProjectile, 0},
        {"projectile pointer outside RAM", p.projectileAPointerAddress, 0x00001000},
        {"chain pointer past its bound", p.aimChainPointerAddress, 0x801FFFF8},
        {"aim y absent", kAimPoint + 4, 0x80000000},
        {"aim z absent", kAimPoint + 8, 0x80000000},
        {"player x absent", p.playerPositionAddress, 0x80000000},
        {"aim point on the player", kAimPoint, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ram.writeMinimalMission();
        writeChain();
        // The value of this row is not used: a single word could not put the aim point on the
        // player, so all three coordinates are written.
        if (c.address == kAimPoint) {
            ram.point(kAimPoint, {100, 200, 300}); // y negated: the player position
        } else {
            ram.word(c.address, c.value);
        }
        EXPECT_FALSE(readOk().throwArc.has_value());
    }
}

TEST_F(MissionSnapshotReaderTest, ViewportTopAndHeight) {
    struct Case {
        std::int16_t top;
        std::int16_t height;
        bool ok;
        std::int16_t expectedTop;
    };
    // The top is first brought into one 240-line buffer, so 250 becomes 10, 280 becomes 40 and
    // -240 becomes 0. What remains must be 0 to 40, which refuses 41 and -10. The height must be 1
    // to 240 on its own: top 40 with height 224 passes although the sum is 264.
    const Case cases[] = {{0, 240, true, 0},    {40, 200, true, 40},  {41, 200, false, 0},
                          {250, 224, true, 10}, {280, 224, true, 40}, {-10, 224, false, 0},
                          {-240, 224, true, 0}, {0, 0, false, 0},     {0, 241, false, 0},
                          {0, 1, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << " height " << c.height);
        ram.half(MissionSnapshotRam::kViewport + 2, static_cast<std::uint16_t>(c.top));
        ram.half(MissionSnapshotRam::kViewport + 6, static_cast<std::uint16_t>(c.height));
        if (c.ok) {
            const LegacyMissionSnapshot s = readOk();
            EXPECT_EQ(s.viewportTop, c.expectedTop);
            EXPECT_EQ(s.viewportHeight, c.height);
            EXPECT_EQ(s.letterboxed, c.height < 240);
        } else {
            expectFailure(Category::CameraPackets);
        }
    }
}

TEST_F(MissionSnapshotReaderTest, ViewRecordLimits) {
    struct Case {
        const char* name;
        std::uint32_t address;
        std::uint32_t value;
    };
    const std::uint32_t v = MissionSnapshotRam::kView;
    // Pointers must lie in the cached RAM segment, so the I/O window and a KSEG1 address are
    // refused even though KSEG1 mirrors the same RAM. The view state is the byte at +9, which is
    // why the word written at +8 is 0x200. Level A is a word but must fit a signed 16-bit value,
    // so 32768 and -32769 fail. The last viewport has only 4 bytes before the end of RAM, while
    // its height is at +6.
    const Case cases[] = {
        {"no game state", p.gameStatePointerAddress, 0},
        {"game state in the I/O window", p.gameStatePointerAddress, 0x1F801800},
        {"game state in KSEG1", p.gameStatePointerAddress, 0xA0180000},
        {"no view", MissionSnapshotRam::kGameState, 0},
        {"no camera", v, 0},
        {"view state 2", v + 8, 0x00000200},
        {"level C too large", p.fadeLevelCAddress, 0x100000},
        {"level D too large", p.fadeLevelDAddress, 0x100000},
        {"level A too large", v + 228, 32768},
        {"level A too small", v + 228, static_cast<std::uint32_t>(-32769)},
        {"camera target y absent", MissionSnapshotRam::kGameState + 1096, 0x80000000},
        {"viewport outside RAM", p.viewportPointerAddress, 0x801FFFFC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears all of RAM so that nothing of the previous row remains, then builds the mission
        // anew.
        std::fill(vm->cpu.ramBytes().begin(), vm->cpu.ramBytes().end(), std::uint8_t{0});
        ram.writeMinimalMission();
        ram.word(c.address, c.value);
        expectFailure(Category::CameraPackets);
    }
}

TEST_F(MissionSnapshotReaderTest, FadesAndNightVisionTint) {
    const std::uint32_t v = MissionSnapshotRam::kView;
    const std::uint32_t overlay = kRecords;
    ram.bytes(v + 16, {1, 2, 3});
    ram.bytes(v + 224, {4, 5, 6});
    ram.bytes(v + 236, {7, 8, 9});
    // The levels are taken at the edges of their ranges: -32768 is the smallest level A and
    // 0xFFFFF the largest level C. Level B takes a full positive word.
    ram.word(v + 228, static_cast<std::uint32_t>(-32768));
    ram.word(v + 232, 0x7FFFFFFF);
    ram.word(p.fadeLevelCAddress, 0xFFFFF);
    ram.word(p.fadeLevelDAddress, 3);
    ram.half(p.fadeControlAddress, 0x0001);
    ram.half(v + 6, 0x0011); // night vision and bit 0
    // Colours are packed with red in the low byte, so 0x00302010 reads as (0x10, 0x20, 0x30). Both
    // tint words are equal, which tintMatches needs.
    ram.word(p.tintReferenceAddress, 0x00302010);
    ram.word(p.tintColourAddress, 0x00302010);
    ram.byte(p.overlayEnableAddress, 1);
    ram.word(p.overlayPointerAddress, overlay);
    ram.word(overlay + 20, 2);
    ram.bytes(overlay + 24, {10, 200, 30});

    const LegacyScreenFadeState fade = readOk().screenFade;
    EXPECT_EQ(fade.colourA, (LegacyRgb{1, 2, 3}));
    EXPECT_EQ(fade.colourB, (LegacyRgb{4, 5, 6}));
    EXPECT_EQ(fade.colourC, (LegacyRgb{7, 8, 9}));
    // Night vision leaves only the green part of the overlay colour: (10, 200, 30) becomes (0,
    // 200, 0).
    EXPECT_EQ(fade.colourD, (LegacyRgb{0, 200, 0}));
    EXPECT_EQ(fade.tintColour, (LegacyRgb{0x10, 0x20, 0x30}));
    EXPECT_EQ(fade.levelA, -32768);
    EXPECT_EQ(fade.levelB, 0x7FFFFFFF);
    EXPECT_EQ(fade.levelC, 0xFFFFF);
    EXPECT_EQ(fade.levelD, 3);
    EXPECT_EQ(fade.blendMode, 2);
    EXPECT_TRUE(fade.overlayActive);
    EXPECT_TRUE(fade.fadeActive);
    EXPECT_TRUE(fade.nightVisionTint);
    EXPECT_TRUE(fade.tintMatches);
    EXPECT_TRUE(fade.viewFlagBit0);

    // Without night vision the overlay colour stays; blend mode 4 is no overlay; view state 1 stops the fade.
    ram.half(v + 6, 0);
    ram.word(overlay + 20, 4);
    ram.byte(v + 9, 1);
    const LegacyMissionSnapshot s = readOk();
    EXPECT_EQ(s.screenFade.colourD, (LegacyRgb{10, 200, 30}));
    EXPECT_FALSE(s.screenFade.overlayActive);
    EXPECT_FALSE(s.screenFade.fadeActive);
    // The two tint words are still equal; with the view flags cleared they no longer count as a
    // match.
    EXPECT_FALSE(s.screenFade.tintMatches);
    EXPECT_TRUE(s.viewState);

    // The overlay is still enabled, so a null pointer is an error and not a missing overlay.
    ram.word(p.overlayPointerAddress, 0);
    expectFailure(Category::CameraPackets);
}

TEST_F(MissionSnapshotReaderTest, OverlayQuadsBelowTheLevelLoadMarker) {
    const std::uint32_t overlay = kRecords;
    const std::uint32_t marker = kRecords + 0x1000;
    ram.byte(p.overlayEnableAddress, 1);
    ram.word(p.overlayPointerAddress, overlay);
    // The overlay record carries the number of quads at +12 and the blend mode at +20.
    ram.half(overlay + 12, 3);
    ram.word(overlay + 20, 1);
    for (std::uint32_t k = 0; k < 3; ++k) {
        // The packets lie below the marker and grow downwards, 36 bytes each: quad 0 at marker -
        // 36, quad 2 at marker - 108. Each has a tag with length 8 and four pairs of colour and
        // position, and the first colour word also carries the command 0x3A.
        const std::uint32_t packet = marker - 36 * (k + 1);
        ram.word(packet, 0x08000000);
        for (std::uint32_t v = 0; v < 4; ++v) {
            ram.word(packet + 4 + 8 * v, (v == 0 ? 0x3A000000u : 0u) | (k << 16) | (v << 8) | 0x11);
            ram.half(packet + 8 + 8 * v, static_cast<std::uint16_t>(-10 * static_cast<int>(k)));
            ram.half(packet + 10 + 8 * v, static_cast<std::uint16_t>(v));
        }
    }
    // Items but no marker: not active, no quads.
    LegacyMissionSnapshot s = readOk();
    EXPECT_FALSE(s.screenFade.overlayActive);
    EXPECT_TRUE(s.screenFade.overlayQuads.empty());

    vm->levelLoadMarker = marker;
    s = readOk();
    EXPECT_TRUE(s.screenFade.overlayActive);
    ASSERT_EQ(s.screenFade.overlayQuads.size(), 3u);
    // Quad 2 was written with x = -10 * 2, and its vertex 3 with y = 3. In the next check vertex 1
    // has the colour word 0x020111, hence red 0x11, green 1 and blue 2.
    EXPECT_EQ(s.screenFade.overlayQuads[2].points[3], (LegacyScreenPoint{-20, 3}));
    EXPECT_EQ(s.screenFade.overlayQuads[2].colours[1], (LegacyRgb{0x11, 1, 2}));

    // The second packet is no semi-transparent Gouraud quad: no quads at all, the read goes on.
    ram.word(marker - 72 + 4, 0x38000000);
    s = readOk();
    EXPECT_TRUE(s.screenFade.overlayQuads.empty());
}

class ScrimTest : public MissionSnapshotReaderTest {
protected:
    ScrimTest() {
        // With the SCRIM enabled, the reader compares guest code words with the profile before it
        // uses the state. The loop writes the expected words, and phase 0xFF is idle, so a plain
        // read succeeds.
        p.scrimEnabled = true;
        for (const LegacyGuestCodeCheck& check : p.scrimCodeChecks) {
            ram.word(check.address, check.word);
        }
        ram.byte(p.scrimPhaseAddress, 0xFF);
    }
};

TEST_F(ScrimTest, IdleAndDisabled) {
    EXPECT_EQ(readOk().scrim, LegacyScrimState{});

    // Switched off, nothing of the SCRIM is read, however broken.
    ram.byte(p.scrimPhaseAddress, 0xFE);
    ram.word(p.scrimCodeChecks[0].address, 0);
    p.scrimEnabled = false;
    EXPECT_EQ(readOk().scrim, LegacyScrimState{});
}

TEST_F(ScrimTest, BrokenStateFails) {
    struct Case {
        const char* name;
        std::uint8_t phase;
        std::uint32_t holder;
        std::int32_t copyCount;
        bool codeIntact;
    };
    // A holder whose transform reads, so that each row breaks one rule only: phase 0xFE with it passes every
    // other check an active phase makes.
    ram.word(kRecords + 12, kRecords + 0x40);
    ram.matrix(kRecords + 0x40, {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {1, 2, 3}});
    // Idle requires no holder and no copies, while an active phase requires a holder. The last row
    // leaves out codeIntact, which then is false, so the second check word is overwritten with 0.
    const Case cases[] = {
        {"phase 0xFE", 0xFE, kRecords, 0, true}, {"idle with a holder", 0xFF, kRecords, 0, true},
        {"idle with copies", 0xFF, 0, 1, true},  {"active without a holder", 0, 0, 0, true},
        {"code changed", 0xFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ram.byte(p.scrimPhaseAddress, c.phase);
        ram.word(p.scrimTransformPointerAddress, c.holder);
        ram.word(p.scrimCopyCountAddress, static_cast<std::uint32_t>(c.copyCount));
        // Rows with intact code write the expected word back, so each row sets everything it
        // depends on.
        ram.word(p.scrimCodeChecks[1].address, c.codeIntact ? p.scrimCodeChecks[1].word : 0);
        expectFailure(Category::CameraPackets);
    }
}

TEST_F(ScrimTest, TransformAndCopies) {
    const std::uint32_t transform = kRecords + 0x40;
    ram.scrim(kRecords);
    ram.matrix(transform, {{9, 8, 7, 6, 5, 4, 3, 2, 1}, {-1, -2, -3}});

    LegacyScrimState scrim = readOk().scrim;
    // An active phase with a readable transform and all 13 copies is complete. Copy 12 stands for
    // the rest: its fields differ from each other, so a swapped pair would show.
    EXPECT_TRUE(scrim.phaseActive);
    EXPECT_TRUE(scrim.hasTransform);
    EXPECT_TRUE(scrim.complete);
    EXPECT_TRUE(scrim.copiesPending);
    EXPECT_EQ(scrim.transform, (LegacyGteMatrix{{9, 8, 7, 6, 5, 4, 3, 2, 1}, {-1, -2, -3}}));
    ASSERT_EQ(scrim.copies.size(), 13u);
    EXPECT_EQ(scrim.copies[12], (LegacyVramMove{12, 24, 16, 8, 112, 300}));

    // A copy past the right edge of VRAM fails; so does a transform with a further link.
    ram.word(p.scrimCopyPacketTableAddress + 32 * 5 + 24, 300u << 16 | 1010);
    expectFailure(Category::CameraPackets);
    // Repairs the copies first, so the second failure can only come from the word behind the
    // 32-byte matrix, which must be zero.
    ram.scrimCopies();
    ram.word(transform + 32, 4);
    expectFailure(Category::CameraPackets);
}

// The GPU copies across a texture page edge; a frame carries no such move. The reader drops the whole phase's
// copies instead and the snapshot stays one a frame takes.
TEST_F(ScrimTest, MoveAcrossATexturePageDropsThePhasesCopies) {
    struct Case {
        const char* name;
        std::uint32_t offset; // in copy 5's packet: +20 source, +24 destination, +28 size, each (y << 16) | x
        std::uint32_t word;
        bool kept;
    };
    // Texture pages are 64 wide and 256 high, and a copy is 16 by 8. A source at x = 56 ends at 72
    // and crosses 64; a destination at y = 250 ends at 258 and crosses 256. The last row ends at
    // exactly 64 and 256, touches the page corner without crossing it and is kept.
    const Case cases[] = {
        {"source across a 64-wide page", 20, 0u << 16 | 56, false},
        {"destination across a 256-high page", 24, 250u << 16 | 100, false},
        {"wider than a page", 28, 8u << 16 | 80, false},
        {"destination up to a page corner", 24, 248u << 16 | 48, true},
    };
    ram.scrim(kRecords);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ram.scrimCopies();
        ram.word(p.scrimCopyPacketTableAddress + 32 * 5 + c.offset, c.word);
        const LegacyScrimState scrim = readOk().scrim;
        EXPECT_TRUE(scrim.phaseActive);
        EXPECT_TRUE(scrim.complete);
        // Dropping the copies also takes back copiesPending, while the phase stays active and
        // complete. The validation below must accept the state either way.
        EXPECT_EQ(scrim.copiesPending, c.kept);
        EXPECT_EQ(scrim.copies.size(), c.kept ? LegacyScrimState::kCopyCount : 0u);
        EXPECT_TRUE(validateScrimCopyPhase(scrim));
    }
}

TEST_F(MissionSnapshotReaderTest, ListWalksAndTheirLimits) {
    const std::uint32_t v = MissionSnapshotRam::kView;
    const std::uint32_t record = kRecords;
    effectRecord(record, 3);
    struct Case {
        const char* name;
        std::uint32_t headOffset;
        std::size_t nodes;
        bool ok;
    };
    // The limit counts nodes, and each list has its own 512. Rows that leave out ok get false, so
    // the lists with 513 nodes must fail.
    const Case cases[] = {
        {"512 effect records", 144, 512, true},
        {"513 effect records", 144, 513},
        {"512 marker records", 148, 512, true},
        {"513 marker records", 148, 513},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both heads are emptied first, so that only the list of this row is walked and the sum
        // below belongs to it.
        ram.word(v + 144, 0);
        ram.word(v + 148, 0);
        repeatedList(v + c.headOffset, kNodes, record, c.nodes);
        if (c.ok) {
            const LegacyMissionSnapshot s = readOk();
            EXPECT_EQ(s.effectRecords.size() + s.markerRecords.size(), c.nodes);
        } else {
            expectFailure(Category::CameraPackets);
        }
    }
}

TEST_F(MissionSnapshotReaderTest, BrokenListsFail) {
    const std::uint32_t v = MissionSnapshotRam::kView;
    effectRecord(kRecords, 3);
    struct Case {
        const char* name;
        std::uint32_t address; // written after a three-node effect list
        std::uint32_t value;
    };
    // Nodes are 12 bytes long with the item at +0 and the link at +8, so kNodes + 12 is the item
    // of the second node. The bounds cover the whole structure: 0x801FFFF8 leaves 8 bytes for a
    // node of 12, and 0x801FFFDC leaves 36 bytes for a record whose last word starts at +36.
    const Case cases[] = {
        {"last node back to the first", kNodes + 24 + 8, kNodes},
        {"a node onto itself", kNodes + 8, kNodes},
        {"misaligned node", kNodes + 8, kNodes + 14},
        {"node outside RAM", kNodes + 8, 0x00010000},
        {"node past its bound", kNodes + 8, 0x801FFFF8},
        {"item 0", kNodes + 12, 0},
        {"misaligned item", kNodes + 12, kRecords + 2},
        {"item past its bound", kNodes + 12, 0x801FFFDC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        repeatedList(v + 144, kNodes, kRecords, 3);
        ram.word(c.address, c.value);
        expectFailure(Category::CameraPackets);
    }
}

TEST_F(MissionSnapshotReaderTest, EffectAndMarkerRecords) {
    const std::uint32_t v = MissionSnapshotRam::kView;
    // The record of an effect slot lies 40 bytes into the slot. An item at such an address gets
    // the slot number, here 7, and a record elsewhere gets -1.
    const std::uint32_t slotRecord = p.effectSlotTableAddress + 40 + 104 * 7;
    // Kind 31 is the last one kept. A record of kind 32 is left out without failing the read, and
    // the records after it move up.
    effectRecord(kRecords, 31);
    effectRecord(kRecords + 64, 32); // skipped
    effectRecord(slotRecord, 0);
    for (std::uint32_t i = 0; i < 20; ++i) {
        ram.byte(kRecords + 128 + i, static_cast<std::uint8_t>(i + 1));
    }
    const std::vector<std::uint32_t> effects{kRecords, kRecords + 64, slotRecord};
    const std::vector<std::uint32_t> markers{kRecords + 128};
    ram.list(v + 144, kNodes, effects);
    ram.list(v + 148, kMoreNodes, markers);
    ram.byte(v + 9, 1);

    const LegacyMissionSnapshot s = readOk();
    ASSERT_EQ(s.effectRecords.size(), 2u);
    EXPECT_EQ(s.effectRecords[0].guestAddress, kRecords);
    EXPECT_EQ(s.effectRecords[0].word0, 0xAABBCCDDu);
    EXPECT_EQ(s.effectRecords[0].kind, 31);
    EXPECT_EQ(s.effectRecords[0].word36, 0x11223344u);
    EXPECT_EQ(s.effectRecords[0].slot, -1);
    EXPECT_EQ(s.effectRecords[0].listFlag, 1);
    EXPECT_EQ(s.effectRecords[0].fromControllerTable, 0);
    EXPECT_EQ(s.effectRecords[1].slot, 7);
    ASSERT_EQ(s.markerRecords.size(), 1u);
    const LegacyMarkerRecord& marker = s.markerRecords[0];
    EXPECT_EQ(marker.word0, 0x04030201u);
    EXPECT_EQ(marker.halves4, 0x08070605u);
    EXPECT_EQ(marker.halves8, 0x0C0B0A09u);
    // The bytes were numbered from 1, so offset 12 holds 13. Six bytes are carried from there; 19
    // and 20 are not part of the record.
    EXPECT_EQ(marker.bytes12, (std::array<std::uint8_t, 6>{13, 14, 15, 16, 17, 18}));
}

TEST_F(MissionSnapshotReaderTest, Primitives) {
    const std::uint32_t v = MissionSnapshotRam::kView;
    const auto primitive = [&](std::uint32_t address, std::uint8_t words, std::uint8_t command) {
        ram.word(address + 4, 0x4444);
        // The top byte of the tag at +8 is the packet length in words, and the top byte of the
        // word at +12 is the GPU command. The reader takes a primitive only if the two belong
        // together: a flat triangle has 4 words, so 0x28 with that length is skipped.
        ram.word(address + 8, std::uint32_t{words} << 24);
        ram.word(address + 12, std::uint32_t{command} << 24 | 0x102030);
        for (std::uint32_t i = 1; i < words; ++i) {
            ram.word(address + 12 + 4 * i, 0x1000 + i);
        }
    };
    primitive(kRecords, 4, 0x22);       // semi-transparent flat triangle
    primitive(kRecords + 64, 4, 0x28);  // a quad's command with a triangle's length: skipped
    primitive(kRecords + 128, 2, 0x6A); // dot
    primitive(kRecords + 192, 9, 0x2C); // textured quad: not drawn here, skipped
    const std::vector<std::uint32_t> items{kRecords, kRecords + 64, kRecords + 128, kRecords + 192};
    ram.list(v + 152, kNodes, items);

    LegacyMissionSnapshot s = readOk();
    ASSERT_EQ(s.primitives.size(), 2u);
    const LegacyGuestPrimitive& triangle = s.primitives[0];
    EXPECT_EQ(triangle.guestAddress, kRecords);
    EXPECT_EQ(triangle.word4, 0x4444u);
    EXPECT_EQ(triangle.wordCount, 4);
    EXPECT_EQ(triangle.command, 0x22);
    // The array has room for seven words; what a shorter packet does not use stays zero.
    EXPECT_EQ(triangle.words, (std::array<std::uint32_t, 7>{0x22102030, 0x1001, 0x1002, 0x1003, 0, 0, 0}));
    EXPECT_EQ(triangle.slot, -1);
    EXPECT_EQ(triangle.controller, -1);
    EXPECT_EQ(triangle.chainIndex, -1);
    EXPECT_EQ(s.primitives[1].wordCount, 2);

    // A packet that would run past the end of RAM fails the read.
    const std::uint32_t last = 0x801FFFF0;
    // Written with one word so that the helper itself stays inside RAM. The tag then claims seven
    // words, the proper length of command 0x24, while only the word at +12 is left before the end.
    // A wrong length is skipped, but a read past RAM is refused.
    primitive(last, 1, 0);
    ram.word(last + 8, 0x07000000);
    ram.word(last + 12, 0x24000000);
    const std::vector<std::uint32_t> pastTheEnd{last};
    ram.list(v + 152, kNodes, pastTheEnd);
    expectFailure(Category::CameraPackets);
}

TEST(MissionSnapshotReaderPackets, WordCountsMatchTheGpuPacketFormats) {
    // Length of a GP0 render packet from its command byte, as the GPU decodes it: polygons (001) by vertex
    // count, shading and texturing; lines (010) by shading; rectangles (011) by size and texturing.
    const auto gpuWords = [](std::uint8_t command) -> int {
        const bool gouraud = (command & 0x10) != 0;
        const bool textured = (command & 0x04) != 0;
        switch (command >> 5) {
        case 1: {
            const int vertices = (command & 0x08) != 0 ? 4 : 3;
            // One command word, then a position and perhaps a texture word per vertex; Gouraud
            // adds a colour for each vertex but the first. So 0x28 has 5 words, 0x2C has 9 and
            // 0x30 has 1 + 3 + 2 = 6.
            return 1 + vertices * (1 + (textured ? 1 : 0)) + (gouraud ? vertices - 1 : 0);
        }
        case 2:
            return gouraud ? 4 : 3;
        case 3:
            // Size bits of zero mean a variable size, which takes a word of its own. The dot 0x6A
            // has a fixed size and needs 2 words.
            return 2 + (textured ? 1 : 0) + ((command & 0x18) == 0 ? 1 : 0);
        default:
            // No packet length is negative, so a table entry with any other command fails the
            // comparison.
            return -1;
        }
    };
    for (const snapshot_reader::PrimitivePacket packet : snapshot_reader::kPrimitivePackets) {
        SCOPED_TRACE(testing::Message() << std::hex << int{packet.command});
        EXPECT_EQ(packet.words, gpuWords(packet.command));
        EXPECT_EQ(packet.words, gpuWords(packet.command | 0x02)); // semi-transparency changes no length
    }
    for (const snapshot_reader::PrimitivePacket packet : snapshot_reader::kHudPolygonPackets) {
        SCOPED_TRACE(testing::Message() << std::hex << int{packet.command});
        EXPECT_EQ(packet.words, gpuWords(packet.command));
    }
}

TEST(MissionSnapshotReaderDescriptors, RecordStartsOfTheStaticTables) {
    using snapshot_reader::isRetailDescriptorAddress;
    using snapshot_reader::isRetailDescriptorAddressKind4;
    struct Case {
        std::uint32_t address;
        bool general;
        bool kind4;
    };
    // An address counts only where a record starts, so 0x8011C13C, 4 bytes into the first one, is
    // refused. The first table has 24-byte records: number 25 is the last general one, while kind
    // 4 goes on to number 27. The tables with 36-byte and 28-byte records are for the general
    // check only, and the one at 0x80135DF8 is for kind 4 only.
    const Case cases[] = {
        {0x8011C138, true, true},
        {0x8011C138 + 24 * 25, true, true},
        {0x8011C138 + 24 * 26, false, true},
        {0x8011C138 + 24 * 27, false, true},
        {0x8011C138 + 24 * 28, false, false},
        {0x8011C13C, false, false},
        {0x8011C498, true, false},
        {0x8011C498 + 36 * 15, true, false},
        {0x8011C498 + 36 * 16, false, false},
        {0x8011C840 + 28, true, false},
        {0x8011C840 + 56, false, false},
        {0x80135DF8, false, true},
        {0x80135DF8 + 36, false, false},
        {0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        EXPECT_EQ(isRetailDescriptorAddress(c.address), c.general);
        EXPECT_EQ(isRetailDescriptorAddressKind4(c.address), c.kind4);
    }
}

// A HUD flat quad at a with its four x positions.
void hudQuad(MissionSnapshotRam& ram, std::uint32_t a, std::array<std::int16_t, 4> x,
             std::uint8_t command = 0x2A) {
    // The first word must be non-zero for the polygon to count as present. The tag says 5 words:
    // the command with its colour, then four positions with y in the upper half.
    ram.word(a, 1);
    ram.word(a + 8, 0x05000000);
    ram.word(a + 12, std::uint32_t{command} << 24 | 0x332211);
    for (std::uint32_t i = 0; i < 4; ++i) {
        ram.word(a + 16 + 4 * i, (0x40u + i) << 16 | static_cast<std::uint16_t>(x[i]));
    }
}

TEST_F(MissionSnapshotReaderTest, HudPolygonsAndBarOnlyWithASecondaryView) {
    // The smallest x decides: -185 is the last value accepted, and -186 drops the whole quad.
    hudQuad(ram, 0x8011BA0C, {-185, -150, -121, -130});
    hudQuad(ram, 0x8011BA3C, {-186, -150, -121, -130}); // x -186: skipped
    // A Gouraud triangle: colours before positions, 8 bytes apart.
    const std::uint32_t g = 0x8011B904;
    ram.word(g, 1);
    ram.word(g + 8, 0x06000000);
    for (std::uint32_t i = 0; i < 3; ++i) {
        ram.word(g + 12 + 8 * i, (i == 0 ? 0x30000000u : 0u) | (0x10u * (i + 1)));
        ram.word(g + 16 + 8 * i, 0x00500000u | static_cast<std::uint16_t>(-140));
    }
    // The bar is a packet of its own, with its left edge at 0x8011B51C and its right edge at
    // 0x8011B520. Command 0x28 is opaque, which sets barOpaque.
    ram.word(0x8011B518, 0x28000000);
    ram.half(0x8011B51C, static_cast<std::uint16_t>(-10));
    ram.half(0x8011B520, 40);

    LegacyMissionSnapshot s = readOk();
    EXPECT_TRUE(s.overlayPolygons.empty());
    EXPECT_FALSE(s.barWidth.has_value());

    secondaryView(1, false);
    s = readOk();
    ASSERT_EQ(s.overlayPolygons.size(), 2u);
    const LegacyOverlayPolygon& quad = s.overlayPolygons[0];
    EXPECT_EQ(quad.vertexCount, 4);
    EXPECT_EQ(quad.semiTransparent, 1);
    EXPECT_EQ(quad.points[0], (LegacyScreenPoint{-185, 0x40}));
    EXPECT_EQ(quad.points[3], (LegacyScreenPoint{-130, 0x43}));
    EXPECT_EQ(quad.colours[3], (LegacyRgb{0x11, 0x22, 0x33}));
    const LegacyOverlayPolygon& triangle = s.overlayPolygons[1];
    EXPECT_EQ(triangle.vertexCount, 3);
    EXPECT_EQ(triangle.colours[2], (LegacyRgb{0x30, 0, 0}));
    EXPECT_EQ(triangle.points[1], (LegacyScreenPoint{-140, 0x50}));
    // The edges -10 and 40 are 50 apart, which is the full width and reads as 100. At 51, below,
    // there is no bar at all.
    EXPECT_EQ(s.barWidth, std::optional<std::uint8_t>(100));
    EXPECT_TRUE(s.barOpaque);

    ram.half(0x8011B520, 41); // right - left = 51
    EXPECT_FALSE(readOk().barWidth.has_value());
}

TEST_F(MissionSnapshotReaderTest, SecondaryListsTakeOnlyRetailRecords) {
    const std::uint32_t tableA = kRecords;
    const std::uint32_t descriptor = 0x8011C138 + 24 * 3;
    ram.word(p.effectTableAPointerAddress, tableA);
    effectRecord(tableA + 44 * 4, 1); // the fifth record of table A
    // Table A has five records of 44 bytes, so this address is the first one past it. In the
    // secondary list such a record is passed over, whereas the main list takes records from
    // anywhere in RAM.
    effectRecord(tableA + 44 * 5, 1); // past table A: skipped
    ram.byte(kSecondaryView + 9, 1);
    const std::vector<std::uint32_t> effects{tableA + 44 * 4, tableA + 44 * 5};
    ram.list(kSecondaryView + 144, kNodes, effects);
    // The secondary primitive list: a descriptor record and a primitive elsewhere (skipped).
    ram.word(descriptor + 8, 0x03000000);
    ram.word(descriptor + 12, 0x40000000);
    ram.word(kRecords + 0x400 + 8, 0x03000000);
    ram.word(kRecords + 0x400 + 12, 0x40000000);
    const std::vector<std::uint32_t> primitives{descriptor, kRecords + 0x400};
    ram.list(kSecondaryView + 152, kMoreNodes, primitives);

    secondaryView(2, true);
    LegacyMissionSnapshot s = readOk();
    ASSERT_EQ(s.effectRecords.size(), 1u);
    EXPECT_EQ(s.effectRecords[0].guestAddress, tableA + 44 * 4);
    EXPECT_EQ(s.effectRecords[0].fromControllerTable, 1);
    EXPECT_EQ(s.effectRecords[0].listFlag, 1);
    ASSERT_EQ(s.primitives.size(), 1u);
    EXPECT_EQ(s.primitives[0].guestAddress, descriptor);

    // Without night vision the secondary effect list is not read; in view mode 1 neither list is.
    secondaryView(3, false);
    s = readOk();
    EXPECT_TRUE(s.effectRecords.empty());
    EXPECT_EQ(s.primitives.size(), 1u);
    secondaryView(1, true);
    s = readOk();
    EXPECT_TRUE(s.effectRecords.empty());
    EXPECT_TRUE(s.primitives.empty());
}

TEST_F(MissionSnapshotReaderTest, DescriptorCheckTakesNonEmptyDescriptors) {
    const std::uint32_t descriptorB = 0x8011C498 + 36 * 2;
    // This descriptor is on no list. The reader finds it by checking the table itself, where a
    // non-zero first word marks a descriptor that is in use.
    ram.word(descriptorB, 1);
    ram.word(descriptorB + 8, 0x05000000);
    ram.word(descriptorB + 12, 0x28000000);
    secondaryView(2, false);
    const LegacyMissionSnapshot s = readOk();
    ASSERT_EQ(s.primitives.size(), 1u);
    EXPECT_EQ(s.primitives[0].guestAddress, descriptorB);

    // In view mode 4, table B is not checked.
    secondaryView(4, false);
    EXPECT_TRUE(readOk().primitives.empty());
}

// The presentation frame accepts at most 512 effect records: the secondary list only fills what the main
// list left of that budget.
TEST_F(MissionSnapshotReaderTest, EffectRecordsOfBothListsStayWithinTheFrameLimit) {
    const std::uint32_t tableA = kRecords + 0x800;
    ram.word(p.effectTableAPointerAddress, tableA);
    std::vector<std::uint32_t> secondary;
    for (std::uint32_t k = 0; k < 5; ++k) {
        effectRecord(tableA + 44 * k, 1);
        secondary.push_back(tableA + 44 * k);
    }
    ram.list(kSecondaryView + 144, kMoreNodes, secondary);
    effectRecord(kRecords, 2);
    effectRecord(kRecords + 64, 40);
    secondaryView(2, true);

    struct Case {
        const char* name;
        std::size_t mainRecords;
        std::size_t skippedKind; // main-list records of kind 40 among them
        std::size_t expected;
        std::size_t fromSecondary;
    };
    // What the secondary list may add is 512 less the nodes walked in the main list, not less the
    // records kept. With 510 nodes, one of them skipped, the main list gives 509 records and the
    // secondary one still adds just 2, which makes 511.
    const Case cases[] = {
        {"full main list", 512, 0, 512, 0},
        {"main list 510", 510, 0, 512, 2},
        {"skipped records count", 510, 1, 511, 2},
        {"small main list", 3, 0, 8, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> items(c.mainRecords, kRecords);
        std::fill_n(items.begin(), c.skippedKind, kRecords + 64);
        ram.list(MissionSnapshotRam::kView + 144, kNodes, items);
        const LegacyMissionSnapshot s = readOk();
        EXPECT_EQ(s.effectRecords.size(), c.expected);
        EXPECT_EQ(std::count_if(s.effectRecords.begin(), s.effectRecords.end(),
                                [](const LegacyEffectRecord& r) { return r.fromControllerTable == 1; }),
                  static_cast<std::ptrdiff_t>(c.fromSecondary));
        EXPECT_LE(s.effectRecords.size(), LegacyMissionSnapshot::kMaxEffectRecords);
    }
}

TEST_F(MissionSnapshotReaderTest, ScratchIsCleanAfterAFailedWalk) {
    // A cycle fails; the next read of a good list through the same nodes succeeds.
    effectRecord(kRecords, 1);
    repeatedList(MissionSnapshotRam::kView + 144, kNodes, kRecords, 4);
    // The link of the fourth node leads back to the second, so the walk fails after it has passed
    // all four nodes.
    ram.word(kNodes + 36 + 8, kNodes + 12);
    expectFailure(Category::CameraPackets);
    repeatedList(MissionSnapshotRam::kView + 144, kNodes, kRecords, 4);
    // Any visit marks left by the failed walk would make these same nodes look like a cycle again.
    EXPECT_EQ(readOk().effectRecords.size(), 4u);
}

} // namespace
} // namespace cx::game
