// The mission bridge over the retail-shaped disc: from the CUE sheet through the package to published frames
// whose snapshot and status show what the retail-shaped program did on each frame.
#include "disc/retail_disc.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/mission/mission_package.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "retail_mission_fixture.h"
#include "support/bridge/presentation_frame_compare.h"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {
namespace {

using Code = LegacyFrameEventCode;
using test::retailMissionReport;
using test::sharedRetailShapedDisc;

constexpr std::size_t kEnemy = RETAIL_MISSION_ENEMY_OBJECT;
constexpr std::uint32_t kRunFrameCalls = 100;

// The bridge over a mission of the disc (mission 0 unless asked otherwise), with the package it was made
// from.
struct BridgedMission {
    explicit BridgedMission(std::uint64_t mission = 0)
        : disc(openRetailDisc(sharedRetailShapedDisc().cue))
        , package(buildMissionPackage(disc, mission))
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

// The campaign's second mission: control from the first frame (no intro), and the inventory carried in before
// play is what the player still holds when the mission completes.
TEST(RetailMissionBridge, TheSecondMissionTakesACarriedInventoryAndCompletesOnItsShortFrameWithItWhole) {
    BridgedMission m(1);
    ASSERT_TRUE(m.bridge->running) << m.bridge->faultDetail;
    EXPECT_TRUE(m.bridge->playerControlReady);
    std::uint32_t argument = 0;
    ASSERT_TRUE(m.bridge->vm->cpu.readWord(
        retailMissionReport(offsetof(RetailMissionReport, missionZeroArgument)), argument));
    EXPECT_EQ(argument, 0u) << "the mission-0 routine ran";

    CampaignCarryState carry;
    carry.currentWeaponSlot = 4;
    carry.weaponMask = 1u << RETAIL_MISSION_WEAPON | 1u << 4;
    carry.ammo[RETAIL_MISSION_WEAPON] = RETAIL_MISSION_WEAPON_AMMO - 1;
    carry.maximum[RETAIL_MISSION_WEAPON] = RETAIL_MISSION_WEAPON_MAXIMUM;
    carry.ammo[4] = 12;
    carry.maximum[4] = 40;
    carry.health = 61;
    carry.armour = 25;
    ASSERT_TRUE(m.bridge->applyCampaignCarry(carry)) << m.bridge->faultDetail;

    std::uint32_t calls = 0;
    while (!m.bridge->ended && calls < RETAIL_MISSION_SHORT_COMPLETE_FRAME) {
        m.bridge->runFrame({});
        ASSERT_EQ(m.bridge->faultKind, LegacyFaultKind::None) << m.bridge->faultDetail;
        ++calls;
    }
    ASSERT_TRUE(m.bridge->ended);
    // The boot ran gameplay frame 1.
    EXPECT_EQ(calls + 1, std::uint32_t{RETAIL_MISSION_SHORT_COMPLETE_FRAME});
    const auto frame = m.frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(hasEvent(*frame, Code::MissionComplete));
    const LegacyMissionStatus& status = frame->status->status;
    EXPECT_TRUE(status.missionComplete);
    EXPECT_EQ(status.inventory.weaponMask, carry.weaponMask);
    EXPECT_EQ(status.inventory.currentWeaponSlot, 4u);
    EXPECT_EQ(status.inventory.ammo[RETAIL_MISSION_WEAPON], RETAIL_MISSION_WEAPON_AMMO - 1);
    EXPECT_EQ(status.inventory.maximum[RETAIL_MISSION_WEAPON], RETAIL_MISSION_WEAPON_MAXIMUM);
    EXPECT_EQ(status.inventory.ammo[4], 12);
    EXPECT_EQ(status.inventory.maximum[4], 40);
    EXPECT_EQ(status.health, 61);
    EXPECT_EQ(status.armour, 25);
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

// The detours through game states 2, 7 and 9 (retail_mission_script.h): the program takes the one its switch
// word names on gameplay frame kDetour.
constexpr std::uint32_t kDetour = RETAIL_MISSION_DETOUR_FRAME;
static_assert(kDetour > 2 && kDetour + 1 < RETAIL_MISSION_SHOT_FRAME, "the detours end before the shot");

// The bridged mission with the detour chosen after the boot, stepped to the frame before the detour starts.
struct DetouredMission : BridgedMission {
    explicit DetouredMission(std::uint32_t detour) {
        EXPECT_TRUE(bridge->running) << bridge->faultDetail;
        EXPECT_TRUE(bridge->vm->cpu.writeWord(RETAIL_MISSION_SWITCH_ADDRESS, detour));
        runToFrame(kDetour - 1);
        beforeDetour = frame();
    }

    // A field of the program's report, given as offsetof(RetailMissionReport, field).
    std::uint32_t report(std::size_t fieldOffset) const {
        return word(test::retailMissionReport(fieldOffset));
    }
    std::uint32_t gameState() const { return word(LegacyGuestFrameProfile{}.gameState); }
    std::uint32_t word(std::uint32_t address) const {
        std::uint32_t value = 0;
        EXPECT_TRUE(bridge->vm->cpu.readWord(address, value)) << std::hex << address;
        return value;
    }
    LegacyFaultKind faultKind() const { return static_cast<LegacyFaultKind>(bridge->faultKind); }
    std::string stopText() const {
        std::ostringstream text;
        text << bridge->faultDetail;
        return text.str();
    }

    // One step that must publish the next frame without a fault; the frame it published.
    LegacyNativeMissionBridge::FramePointer step() {
        const std::uint64_t previous = frame()->sequence;
        bridge->runFrame({});
        const LegacyNativeMissionBridge::FramePointer published = frame();
        EXPECT_EQ(faultKind(), LegacyFaultKind::None) << stopText();
        EXPECT_EQ(published->sequence, previous + 1);
        EXPECT_TRUE(published->isUsable(previous));
        return published;
    }

    // Steps until the mission ends; the number of steps, at most limit.
    std::uint32_t stepUntilEnded(std::uint32_t limit) {
        std::uint32_t steps = 0;
        while (bridge->running && !bridge->ended && steps < limit) {
            step();
            ++steps;
        }
        return steps;
    }

    // The published frame of gameplay frame kDetour - 1, the last before the detour.
    LegacyNativeMissionBridge::FramePointer beforeDetour;
};

using ReportField = std::size_t;
constexpr ReportField kSubStateUpdates = offsetof(RetailMissionReport, subStateUpdates);
constexpr ReportField kSubStateResumes = offsetof(RetailMissionReport, subStateResumes);
constexpr ReportField kGameplayFrames = offsetof(RetailMissionReport, gameplayFrames);
constexpr ReportField kMovieFrames = offsetof(RetailMissionReport, movieFrames);

const std::vector<Code> kPlainEvents{Code::FramePresent, Code::GameplayStatePresent};

// A frame published again on an earlier frame's snapshot and status, because its guest frame drew no world.
void expectRepublished(const LegacyPresentationFrame& frame, const LegacyPresentationFrame& earlier,
                       const std::string& what) {
    ASSERT_TRUE(frame.snapshot && frame.status && earlier.snapshot && earlier.status) << what;
    EXPECT_EQ(frame.snapshot->snapshot, earlier.snapshot->snapshot) << what;
    EXPECT_EQ(frame.status->status, earlier.status->status) << what;
}

// Once the mission has ended, a step publishes nothing.
void expectNoFurtherFrames(DetouredMission& m) {
    const LegacyNativeMissionBridge::FramePointer last = m.frame();
    const std::uint32_t played = m.report(kGameplayFrames);
    m.bridge->runFrame({});
    EXPECT_EQ(m.frame(), last);
    EXPECT_EQ(m.report(kGameplayFrames), played);
}

// Play after a detour runs on to the plain run's completion, on its gameplay frame.
void expectPlayToCompletion(DetouredMission& m) {
    m.stepUntilEnded(2 * RETAIL_MISSION_COMPLETE_FRAME);
    ASSERT_TRUE(m.bridge->ended);
    EXPECT_EQ(m.faultKind(), LegacyFaultKind::None) << m.stopText();
    EXPECT_EQ(m.report(kGameplayFrames), std::uint32_t{RETAIL_MISSION_COMPLETE_FRAME});
    EXPECT_TRUE(hasEvent(*m.frame(), Code::MissionComplete));
    EXPECT_EQ(m.frame()->status->status.textEntries.size(), 1u); // the text drawn after the detour
}

TEST(RetailMissionBridge, AMessageLoopRunsItsRoundsWithinOneStepThenPlayGoesOnToTheScriptedCompletion) {
    DetouredMission m(RETAIL_MISSION_DETOUR_MESSAGE_LOOP);
    ASSERT_EQ(m.faultKind(), LegacyFaultKind::None) << m.stopText();
    const std::uint32_t modeCalls = m.report(offsetof(RetailMissionReport, modeCalls));

    // The frame that opens the loop still shows its world: it is read as after any frame.
    const auto opened = m.step();
    EXPECT_EQ(m.gameState(), 2u);
    expectActorsAfterFrame(*opened, kDetour);
    EXPECT_EQ(opened->guestFrameCounter, kDetour - 1);
    EXPECT_EQ(eventCodes(*opened), kPlainEvents);

    // The next step runs the loop's three rounds and then a gameplay frame, one guest frame in all.
    const auto after = m.step();
    EXPECT_EQ(m.report(kSubStateUpdates), 2u);
    EXPECT_EQ(m.report(kSubStateResumes), 1u);
    EXPECT_EQ(m.report(offsetof(RetailMissionReport, lastResumeMode)), 4u);
    EXPECT_EQ(m.report(offsetof(RetailMissionReport, modeCalls)), modeCalls + 2); // enter (1), then enter (4)
    EXPECT_EQ(m.report(offsetof(RetailMissionReport, lastMode)), 4u);
    // The third round was the host's own switch to mode 4.
    const LegacySubStateLoopProfile loop;
    EXPECT_EQ(m.word(loop.modeWord), 1u);
    std::uint8_t subState = 0;
    EXPECT_TRUE(m.bridge->vm->cpu.readByte(loop.subState, subState));
    EXPECT_EQ(subState, 4u);
    EXPECT_EQ(m.gameState(), 0u);
    EXPECT_EQ(m.report(kGameplayFrames), kDetour + 1);
    EXPECT_EQ(after->guestFrameCounter, kDetour);
    expectActorsAfterFrame(*after, kDetour + 1);
    EXPECT_EQ(eventCodes(*after), kPlainEvents);
    EXPECT_FALSE(m.bridge->ended);

    expectPlayToCompletion(m);
}

// How a message loop can end the mission: the host's round limit, a failure as it opens, or a complete
// sequence that it starts.
TEST(RetailMissionBridge, AMessageLoopEndsTheMissionByItsRoundLimitAFailureOrTheCompleteSequence) {
    enum class End { Halted, Failed, Completed };
    struct Case {
        std::string_view name;
        std::uint32_t detour;
        End end;
        std::uint32_t updates; // rounds that ran the update routine
    };
    const LegacySubStateLoopProfile loop;
    const Case cases[] = {
        {"endless loop", RETAIL_MISSION_DETOUR_ENDLESS_LOOP, End::Halted, loop.maxRounds},
        {"failing loop", RETAIL_MISSION_DETOUR_FAILING_LOOP, End::Failed, 0},
        {"completing loop", RETAIL_MISSION_DETOUR_COMPLETING_LOOP, End::Completed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        DetouredMission m(c.detour);
        ASSERT_EQ(m.faultKind(), LegacyFaultKind::None) << m.stopText();
        // The frame that opens the loop.
        const auto opened = m.step();
        expectActorsAfterFrame(*opened, kDetour);
        if (c.end == End::Failed) {
            // A mission that fails as the loop opens ends with that fresh frame: the loop never runs.
            EXPECT_TRUE(opened->status->status.missionFailed);
            EXPECT_EQ(eventCodes(*opened), (std::vector<Code>{Code::FramePresent, Code::GameplayStatePresent,
                                                              Code::MissionFailed}));
            EXPECT_TRUE(m.bridge->ended);
            EXPECT_TRUE(m.bridge->running);
        } else {
            EXPECT_EQ(eventCodes(*opened), kPlainEvents);
            EXPECT_FALSE(m.bridge->ended);
            const std::uint32_t clock = m.word(LegacyGuestFrameProfile{}.systemClock); // + 1 a guest frame
            m.bridge->runFrame({});
            const auto last = m.frame();
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->sequence, opened->sequence + 1);
            if (c.end == End::Halted) {
                // Ten rounds left the state at 2: the bridge stops there, before any guest frame, with its
                // terminal frame.
                EXPECT_EQ(m.faultKind(), LegacyFaultKind::GuestExecution);
                EXPECT_EQ(m.stopText(), "");
                EXPECT_TRUE(m.bridge->stopped);
                EXPECT_FALSE(m.bridge->running);
                EXPECT_TRUE(m.bridge->ended);
                EXPECT_FALSE(last->snapshot.has_value());
                EXPECT_FALSE(last->status.has_value());
                EXPECT_EQ(eventCodes(*last), std::vector<Code>{Code::BridgeHalted});
                EXPECT_EQ(m.gameState(), 2u);
            } else {
                // The loop went to the complete sequence: the frame that opened it is published again with
                // the outcome, and no gameplay frame ran.
                EXPECT_EQ(m.faultKind(), LegacyFaultKind::None) << m.stopText();
                EXPECT_EQ(m.gameState(), 3u);
                EXPECT_TRUE(m.bridge->ended);
                EXPECT_TRUE(m.bridge->running);
                expectRepublished(*last, *opened, "after the loop");
                EXPECT_EQ(eventCodes(*last),
                          (std::vector<Code>{Code::FramePresent, Code::GameplayStatePresent,
                                             Code::MissionComplete}));
                EXPECT_EQ(m.report(kGameplayFrames), kDetour);
            }
            EXPECT_EQ(m.word(LegacyGuestFrameProfile{}.systemClock), clock);
        }
        EXPECT_EQ(m.report(kSubStateUpdates), c.updates);
        expectNoFurtherFrames(m);
    }
}

TEST(RetailMissionBridge, AStateWithoutWorldRepublishesTheLastFreshFrameOnceAStepUntilPlayResumes) {
    DetouredMission m(RETAIL_MISSION_DETOUR_NO_WORLD);
    ASSERT_EQ(m.faultKind(), LegacyFaultKind::None) << m.stopText();
    const auto fresh = m.beforeDetour;
    // The frame that enters state 7 and the state's frames until the last: each step one guest frame,
    // published on the world of the frame before the detour (the enemy moved on frame kDetour, but no frame
    // shows it).
    for (std::uint32_t step = 1; step <= RETAIL_MISSION_NO_WORLD_FRAMES; ++step) {
        const std::string what = "step " + std::to_string(step);
        const auto frame = m.step();
        EXPECT_EQ(m.gameState(), 7u) << what;
        EXPECT_EQ(m.report(offsetof(RetailMissionReport, noWorldFrames)), step - 1) << what;
        EXPECT_EQ(frame->guestFrameCounter, fresh->guestFrameCounter + step) << what;
        expectRepublished(*frame, *fresh, what);
        EXPECT_EQ(eventCodes(*frame), kPlainEvents) << what;
    }
    EXPECT_EQ(m.report(offsetof(RetailMissionReport, noWorldResets)), 0u);

    // The state's last frame returns to play through its reset routine: the world is read again, as frame
    // kDetour left it, and the next step plays the next gameplay frame.
    const auto back = m.step();
    EXPECT_EQ(m.gameState(), 0u);
    EXPECT_EQ(m.report(offsetof(RetailMissionReport, noWorldResets)), 1u);
    EXPECT_EQ(back->guestFrameCounter, fresh->guestFrameCounter + RETAIL_MISSION_NO_WORLD_FRAMES + 1);
    EXPECT_EQ(m.report(kGameplayFrames), kDetour);
    expectActorsAfterFrame(*back, kDetour);
    expectActorsAfterFrame(*m.step(), kDetour + 1);

    expectPlayToCompletion(m);
}

TEST(RetailMissionBridge, AnArmedMovieRunsUpTo65FramesAStepAndIsDueWhenPlayResumes) {
    constexpr std::uint32_t kFramesPerStep = LegacyNativeMissionBridge::kMaxExtraMovieFrames + 1;
    static_assert(RETAIL_MISSION_MOVIE_FRAMES > LegacyNativeMissionBridge::kMaxExtraMovieFrames &&
                      RETAIL_MISSION_MOVIE_FRAMES < 2 * kFramesPerStep,
                  "the movie takes two steps");
    DetouredMission m(RETAIL_MISSION_DETOUR_MOVIE);
    ASSERT_EQ(m.faultKind(), LegacyFaultKind::None) << m.stopText();
    const auto fresh = m.beforeDetour;

    // Frame kDetour starts the movie and arms it; the same step runs its first 64 frames.
    const auto first = m.step();
    EXPECT_EQ(m.gameState(), 9u);
    EXPECT_TRUE(m.bridge->movieArmed);
    EXPECT_EQ(m.report(kMovieFrames), LegacyNativeMissionBridge::kMaxExtraMovieFrames);
    EXPECT_EQ(first->guestFrameCounter, fresh->guestFrameCounter + kFramesPerStep);
    expectRepublished(*first, *fresh, "during the movie");
    EXPECT_EQ(eventCodes(*first), kPlainEvents);

    // The next step runs the rest of the movie and, back in play, reads the world with the movie due.
    const std::uint32_t rest = RETAIL_MISSION_MOVIE_FRAMES - LegacyNativeMissionBridge::kMaxExtraMovieFrames;
    const auto back = m.step();
    EXPECT_EQ(m.gameState(), 0u);
    EXPECT_FALSE(m.bridge->movieArmed);
    EXPECT_EQ(m.report(kMovieFrames), std::uint32_t{RETAIL_MISSION_MOVIE_FRAMES});
    EXPECT_EQ(back->guestFrameCounter, first->guestFrameCounter + rest);
    EXPECT_EQ(eventCodes(*back),
              (std::vector<Code>{Code::FramePresent, Code::GameplayStatePresent, Code::MovieDue}));
    EXPECT_EQ(m.bridge->pendingMovie, std::optional<std::uint64_t>{0});
    EXPECT_EQ(m.bridge->movieCounter, 1u);
    expectActorsAfterFrame(*back, kDetour);
    EXPECT_FALSE(m.bridge->ended);

    // No session takes the movie here, so every later frame repeats it; it is counted once.
    expectPlayToCompletion(m);
    EXPECT_EQ(eventCodes(*m.frame()), (std::vector<Code>{Code::FramePresent, Code::GameplayStatePresent,
                                                         Code::MovieDue, Code::MissionComplete}));
    EXPECT_EQ(m.bridge->movieCounter, 1u);
}

// In mission 0, a movie that ends with bit 3 of the first mission word set ends the mission instead of being
// due.
TEST(RetailMissionBridge, AMovieEndingWithTheFirstMissionWordsBitCompletesMissionZero) {
    DetouredMission m(RETAIL_MISSION_DETOUR_MOVIE_ENDS_MISSION);
    ASSERT_EQ(m.faultKind(), LegacyFaultKind::None) << m.stopText();
    m.step();
    EXPECT_TRUE(m.bridge->movieArmed);
    const auto back = m.step();
    EXPECT_EQ(m.report(kMovieFrames), std::uint32_t{RETAIL_MISSION_MOVIE_FRAMES});
    EXPECT_EQ(back->status->status.missionWords[0] & RETAIL_MISSION_MOVIE_ENDS_MISSION_BIT,
              std::uint32_t{RETAIL_MISSION_MOVIE_ENDS_MISSION_BIT});
    EXPECT_EQ(eventCodes(*back),
              (std::vector<Code>{Code::FramePresent, Code::GameplayStatePresent, Code::MissionComplete}));
    EXPECT_FALSE(m.bridge->pendingMovie.has_value());
    EXPECT_EQ(m.bridge->movieCounter, 0u);
    EXPECT_TRUE(m.bridge->ended);
    expectActorsAfterFrame(*back, kDetour);
    expectNoFurtherFrames(m);
}

// Status byte A set before the movie starts leaves it unarmed: one movie frame per step, and no movie is due.
TEST(RetailMissionBridge, AMovieUnderStatusFlagAPlaysOneFrameAStepAndIsNeverDue) {
    DetouredMission m(RETAIL_MISSION_DETOUR_MOVIE_UNDER_FLAG_A);
    ASSERT_EQ(m.faultKind(), LegacyFaultKind::None) << m.stopText();
    const auto fresh = m.beforeDetour;
    ASSERT_TRUE(fresh->status->status.statusFlagA);
    // The frame that starts the movie, then each of its frames but the last.
    for (std::uint32_t step = 1; step <= RETAIL_MISSION_MOVIE_FRAMES; ++step) {
        const std::string what = "step " + std::to_string(step);
        const auto frame = m.step();
        ASSERT_EQ(m.gameState(), 9u) << what;
        EXPECT_FALSE(m.bridge->movieArmed) << what;
        EXPECT_EQ(m.report(kMovieFrames), step - 1) << what;
        EXPECT_EQ(frame->guestFrameCounter, fresh->guestFrameCounter + step) << what;
        expectRepublished(*frame, *fresh, what);
        EXPECT_EQ(eventCodes(*frame), kPlainEvents) << what;
    }
    const auto back = m.step();
    EXPECT_EQ(m.gameState(), 0u);
    EXPECT_EQ(eventCodes(*back), kPlainEvents);
    EXPECT_FALSE(back->status->status.statusFlagA);
    EXPECT_FALSE(m.bridge->pendingMovie.has_value());
    EXPECT_EQ(m.bridge->movieCounter, 0u);
    expectActorsAfterFrame(*back, kDetour);
}

// A movie frame that stops on a break instruction, among the frames one step adds, halts the bridge with the
// stop text of the routine's call.
TEST(RetailMissionBridge, AMovieFrameThatBreaksHaltsTheBridgeWithItsStopText) {
    DetouredMission m(RETAIL_MISSION_DETOUR_MOVIE_BREAKS);
    ASSERT_EQ(m.faultKind(), LegacyFaultKind::None) << m.stopText();
    const std::uint64_t sequence = m.frame()->sequence;
    m.bridge->runFrame({});
    EXPECT_EQ(m.report(kMovieFrames), std::uint32_t{RETAIL_MISSION_MOVIE_BREAK_FRAME});
    EXPECT_EQ(m.faultKind(), LegacyFaultKind::GuestExecution);
    // The state-9 routine is the frame's fourth call: frame begin, the player, settle, then it.
    const std::string text = m.stopText();
    EXPECT_TRUE(text.starts_with("stage=guest-call stop=breakpoint pc=0x")) << text;
    EXPECT_NE(text.find(" instruction=0x0000000d "), std::string::npos) << text;
    EXPECT_TRUE(m.bridge->stopped);
    EXPECT_FALSE(m.bridge->running);
    EXPECT_FALSE(m.bridge->movieArmed);
    const auto last = m.frame();
    EXPECT_EQ(last->sequence, sequence + 1);
    EXPECT_FALSE(last->snapshot.has_value());
    EXPECT_EQ(eventCodes(*last), std::vector<Code>{Code::BridgeHalted});
    expectNoFurtherFrames(m);
}

} // namespace
} // namespace cx::game
