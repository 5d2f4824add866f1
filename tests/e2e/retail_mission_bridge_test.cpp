// The mission bridge over the retail-shaped disc: from the CUE sheet through the package to published frames
// whose snapshot and status show what the retail-shaped program did on each frame.
#include "disc/retail_disc.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/bridge/legacy_native_mission_bridge_profile.h"
#include "game/mission/mission_package.h"
#include "retail_mission_fixture.h"
#include "support/presentation_frame_compare.h"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using Code = LegacyFrameEventCode;
using test::retailMissionReport;
using test::sharedRetailShapedDisc;

constexpr std::size_t kEnemy = RETAIL_MISSION_ENEMY_OBJECT;
constexpr std::uint32_t kRunFrameCalls = 100;

// The bridge over mission 0 of the disc, with the package it was made from.
struct BridgedMission {
    BridgedMission()
        : disc(openRetailDisc(sharedRetailShapedDisc().cue))
        , package(buildMissionPackage(disc, 0))
        , bridge(std::make_unique<LegacyNativeMissionBridge>(package, package.missionImage, false)) {}

    LegacyNativeMissionBridge::FramePointer frame() const { return bridge->publishedFrame.load(); }

    // Runs the bridge on until the program has run gameplay frame n (the boot ran frame 1).
    void runToFrame(std::uint32_t n) {
        for (std::uint32_t frame = guestFrame(); frame < n; ++frame) {
            bridge->runFrame({});
            ASSERT_EQ(bridge->faultKind, LegacyFaultKind::None)
                << "frame " << frame + 1 << " " << bridge->faultDetail;
        }
    }
    std::uint32_t guestFrame() const { return static_cast<std::uint32_t>(bridge->guestFrameCounter) + 1; }

    // Object 174's weapon word in guest RAM (object record halfword +36).
    std::uint16_t enemyWeaponWord() const {
        const LegacyNativeMissionBridgeProfile profile;
        std::uint32_t objects = 0;
        std::uint16_t word = 0;
        EXPECT_TRUE(bridge->vm->cpu.readWord(profile.objectTable, objects));
        EXPECT_TRUE(bridge->vm->cpu.readHalf(objects + kLegacyObjectRecordSize * kEnemy + 36, word));
        return word;
    }

    RetailDiscImage disc;
    MissionPackage package;
    std::unique_ptr<LegacyNativeMissionBridge> bridge;
};

std::vector<Code> eventCodes(const LegacyPresentationFrame& frame) {
    std::vector<Code> codes;
    for (const LegacyFrameEvent& event : frame.events) {
        codes.push_back(event.code);
    }
    return codes;
}

bool hasEvent(const LegacyPresentationFrame& frame, Code code) {
    const std::vector<Code> codes = eventCodes(frame);
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Where the program has moved the player and the enemy after gameplay frame n.
std::int32_t playerX(std::uint32_t n) {
    return RETAIL_MISSION_PLAYER_START_X + static_cast<std::int32_t>(n) * RETAIL_MISSION_PLAYER_STEP;
}
std::int32_t enemyX(std::uint32_t n) {
    return RETAIL_MISSION_ENEMY_START_X + static_cast<std::int32_t>(n) * RETAIL_MISSION_ENEMY_STEP;
}

// A fresh frame of gameplay frame n: the player and the enemy where the program put them, both whole objects
// of their kinds, the player the status's player.
void expectActorsAfterFrame(const LegacyPresentationFrame& frame, std::uint32_t n) {
    ASSERT_TRUE(frame.snapshot && frame.status) << "frame " << n;
    const LegacyMissionSnapshot& snapshot = frame.snapshot->snapshot;
    ASSERT_EQ(snapshot.actors.size(), std::size_t{RETAIL_MISSION_OBJECT_COUNT});
    EXPECT_TRUE(snapshot.hasPlayerPose);
    EXPECT_EQ(snapshot.playerTranslation, (LegacyGuestPoint{playerX(n), 0, RETAIL_MISSION_PLAYER_Z})) << n;
    EXPECT_EQ(snapshot.playerReferencePoint, (LegacyGuestPoint{playerX(n), 0, RETAIL_MISSION_PLAYER_Z})) << n;
    const LegacyActorRecord& player = snapshot.actors[0];
    EXPECT_EQ(player.kind, 0);
    EXPECT_EQ(player.nodeTranslation, (LegacyGuestPoint{playerX(n), 0, RETAIL_MISSION_PLAYER_Z})) << n;
    const LegacyActorRecord& enemy = snapshot.actors[kEnemy];
    EXPECT_EQ(enemy.kind, 1);
    EXPECT_EQ(enemy.kindValue, 0x80061874u);
    EXPECT_TRUE(enemy.hasCoordinate);
    EXPECT_EQ(enemy.nodeTranslation, (LegacyGuestPoint{enemyX(n), 0, RETAIL_MISSION_ENEMY_Z})) << n;
    EXPECT_EQ(enemy.health, RETAIL_MISSION_HEALTH);
    EXPECT_EQ(enemy.word36, RETAIL_MISSION_ENEMY_WEAPON_WORD);
    EXPECT_EQ(snapshot.actors[1].kind, -1); // the empty slots between them
    const LegacyMissionStatus& status = frame.status->status;
    EXPECT_EQ(status.playerIndex, 0);
    EXPECT_EQ(status.health, RETAIL_MISSION_HEALTH);
    EXPECT_EQ(status.inventory.currentWeaponSlot, RETAIL_MISSION_WEAPON);
    EXPECT_EQ(status.inventory.weaponMask, 1u << RETAIL_MISSION_WEAPON);
    EXPECT_EQ(status.inventory.maximum[RETAIL_MISSION_WEAPON], RETAIL_MISSION_WEAPON_MAXIMUM);
    EXPECT_EQ(status.inventory.ammo[RETAIL_MISSION_WEAPON],
              RETAIL_MISSION_WEAPON_AMMO - (n >= RETAIL_MISSION_SHOT_FRAME ? 1 : 0))
        << n;
}

TEST(RetailMissionBridge, BootsTheDiscToItsFirstFrame) {
    const BridgedMission m;
    const LegacyNativeMissionBridge& bridge = *m.bridge;
    ASSERT_TRUE(bridge.running) << bridge.faultDetail;
    EXPECT_FALSE(bridge.ended);
    EXPECT_EQ(bridge.faultKind, LegacyFaultKind::None);
    EXPECT_TRUE(bridge.missionStartCheckpoint.has_value());
    // The boot ran the mission-0 routine with its argument and one gameplay frame.
    std::uint32_t argument = 0;
    ASSERT_TRUE(bridge.vm->cpu.readWord(
        retailMissionReport(offsetof(RetailMissionReport, missionZeroArgument)), argument));
    EXPECT_EQ(argument, 6u);
    const auto frame = m.frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->sequence, 1u);
    EXPECT_TRUE(frame->isUsable(0));
    expectActorsAfterFrame(*frame, 1);
    EXPECT_TRUE(frame->snapshot->snapshot.weaponEvents.empty());
    EXPECT_TRUE(frame->status->status.textEntries.empty());
    EXPECT_FALSE(frame->status->status.missionComplete);
}

// Call k runs gameplay frame k + 1: the bridge ran the first as it booted.
TEST(RetailMissionBridge, PublishesEachGuestFrameUntilTheMissionCompletesOnItsScriptedFrame) {
    static_assert(RETAIL_MISSION_COMPLETE_FRAME == kRunFrameCalls + 1, "the last call completes the mission");
    const BridgedMission m;
    ASSERT_TRUE(m.bridge->running) << m.bridge->faultDetail;
    LegacyNativeMissionBridge::FramePointer previous = m.frame();
    for (std::uint32_t call = 1; call <= kRunFrameCalls; ++call) {
        const std::uint32_t n = call + 1;
        m.bridge->runFrame({});
        const auto frame = m.frame();
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(m.bridge->faultKind, LegacyFaultKind::None)
            << "frame " << n << " " << m.bridge->faultDetail;
        EXPECT_EQ(frame->sequence, previous->sequence + 1) << "frame " << n;
        EXPECT_EQ(frame->guestFrameCounter, call) << "frame " << n;
        EXPECT_TRUE(frame->isUsable(previous->sequence)) << "frame " << n;
        EXPECT_EQ(hasEvent(*frame, Code::MissionComplete), n == RETAIL_MISSION_COMPLETE_FRAME)
            << "frame " << n;
        EXPECT_EQ(m.bridge->ended, n == RETAIL_MISSION_COMPLETE_FRAME) << "frame " << n;
        const LegacyMissionStatus& status = frame->status->status;
        EXPECT_EQ(status.missionComplete, n >= RETAIL_MISSION_OUTCOME_FRAME) << "frame " << n;

        if (n == RETAIL_MISSION_COMPLETE_FRAME) {
            // The complete sequence draws no world: the last snapshot and status are published again.
            EXPECT_EQ(frame->snapshot->snapshot, previous->snapshot->snapshot);
            EXPECT_EQ(status, previous->status->status);
        } else {
            expectActorsAfterFrame(*frame, n);
        }

        // The shot is a weapon event of its frame only.
        const std::vector<LegacyWeaponEvent>& shots = frame->snapshot->snapshot.weaponEvents;
        ASSERT_EQ(shots.size(), n == RETAIL_MISSION_SHOT_FRAME ? 1u : 0u) << "frame " << n;
        if (!shots.empty()) {
            EXPECT_EQ(shots[0].kind, 0);
            EXPECT_EQ(shots[0].weaponSlot, RETAIL_MISSION_WEAPON);
            EXPECT_EQ(shots[0].shooterIndex, 0);
            EXPECT_EQ(shots[0].focusActorIndex, -1);
            EXPECT_EQ(shots[0].playerPosition,
                      (LegacyGuestPoint{playerX(n - 1), 0, RETAIL_MISSION_PLAYER_Z}));
        }
        // The drawn text stays on screen: its entry keeps the captured text on every later frame.
        ASSERT_EQ(status.textEntries.size(), n >= RETAIL_MISSION_TEXT_FRAME ? 1u : 0u) << "frame " << n;
        if (!status.textEntries.empty()) {
            EXPECT_EQ(status.textEntries[0].text, RETAIL_MISSION_TEXT) << "frame " << n;
            EXPECT_EQ(status.textEntries[0].kind, 0);
        }
        previous = frame;
    }

    // The mission is over: a further call publishes nothing.
    m.bridge->runFrame({});
    EXPECT_EQ(m.frame(), previous);
}

TEST(RetailMissionBridge, AQuickLoadReplaysTheFramesAfterTheQuickSaveButForTheirSequences) {
    static_assert(RETAIL_MISSION_SHOT_FRAME > 30 && RETAIL_MISSION_TEXT_FRAME <= 50, "the replay holds both");
    BridgedMission m;
    ASSERT_TRUE(m.bridge->running) << m.bridge->faultDetail;
    m.runToFrame(30);
    ASSERT_TRUE(m.bridge->captureSaveState(m.bridge->quickSave));
    std::vector<LegacyNativeMissionBridge::FramePointer> firstRun;
    for (std::uint32_t i = 0; i < 20; ++i) {
        m.bridge->runFrame({});
        firstRun.push_back(m.frame());
    }
    const std::uint64_t lastSequence = firstRun.back()->sequence;

    ASSERT_TRUE(m.bridge->restoreSaveState(*m.bridge->quickSave, false));
    EXPECT_EQ(m.guestFrame(), 30u);
    EXPECT_GT(m.frame()->sequence, lastSequence);
    for (std::uint32_t i = 0; i < 20; ++i) {
        const std::uint64_t before = m.frame()->sequence;
        m.bridge->runFrame({});
        const auto frame = m.frame();
        EXPECT_EQ(frame->sequence, before + 1);
        test::expectSameFrameButSequence(*firstRun[i], *frame, "frame " + std::to_string(31 + i));
    }
    // The replay held the shot and the text.
    EXPECT_EQ(firstRun[RETAIL_MISSION_SHOT_FRAME - 31]->snapshot->snapshot.weaponEvents.size(), 1u);
    EXPECT_EQ(firstRun.back()->status->status.textEntries.size(), 1u);
}

TEST(RetailMissionBridge, AgentSwitchedMidMissionRewritesTheEnemyWeaponWordByMissionZerosRule) {
    constexpr std::uint16_t kFlags = RETAIL_MISSION_ENEMY_WEAPON_WORD & 0xFF00;
    BridgedMission m;
    ASSERT_TRUE(m.bridge->running) << m.bridge->faultDetail;
    m.runToFrame(30);
    EXPECT_EQ(m.enemyWeaponWord(), RETAIL_MISSION_ENEMY_WEAPON_WORD);

    ASSERT_TRUE(m.bridge->setAgentDifficulty(true));
    EXPECT_EQ(m.enemyWeaponWord(), kFlags | 7);
    m.runToFrame(31);
    EXPECT_EQ(m.frame()->snapshot->snapshot.actors[kEnemy].word36, kFlags | 7);

    ASSERT_TRUE(m.bridge->setAgentDifficulty(false));
    EXPECT_EQ(m.enemyWeaponWord(), kFlags | 2);
    m.runToFrame(32);
    EXPECT_EQ(m.frame()->snapshot->snapshot.actors[kEnemy].word36, kFlags | 2);
    EXPECT_EQ(m.bridge->faultKind, LegacyFaultKind::None);
}

} // namespace
} // namespace cx::game
