/*
 * Steps a LegacyNativeMissionBridge over a stub mission and checks the frames it publishes, its
 * halts and what other threads read from it. Most tests first steer the guest by writing its
 * memory or replacing one of its routines, then call runFrame and look at the published frame, the
 * current snapshot and status, and the bridge's flags. The rules for outcomes, events and failure
 * texts are called directly, on a bridge built with guest mission number -1, which is halted from
 * the start. The last two tests step the bridge on a worker thread while the launching thread and
 * an observer read it.
 */
#include "core/error.h"
#include "core/thread_id.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/frame/legacy_guest_frame_records.h"
#include "support/bridge/mission_snapshot_ram.h"
#include "support/bridge/stub_bridge.h"
#include "support/bridge/stub_mission.h"
#include "support/disc/stub_mission_disc.h"
#include "support/machine/routine_stubs.h"

#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cx::game {
namespace {

using Code = LegacyFrameEventCode;

// Guest word that selects what a step runs. The tests write 9 for the in-mission movie, 0 for
// play, 2 for the sub-state loop, and 3 or 4 for the end of a completed mission.
constexpr std::uint32_t kBridgeGameState = 0x80115c78;
// Entry addresses of guest routines. A test replaces the routine at such an address with a stub or
// a host call, so the code there runs in the middle of a guest frame.
constexpr std::uint32_t kFrameBeginRoutine = 0x800d837c;
constexpr std::uint32_t kBridgeGameplayRoutine = 0x80014ff8;
constexpr std::uint32_t kState9Routine = 0x80015dc8;
constexpr std::uint32_t kSubStateUpdateRoutine = 0x80016094;

// A bridge over the stub mission; objects is the number of snapshot objects.
std::vector<Code> eventCodes(const LegacyPresentationFrame& frame) {
    std::vector<Code> codes;
    for (const LegacyFrameEvent& event : frame.events) {
        // Each event repeats its frame's sequence, so any test that compares codes through this
        // helper checks that as well.
        EXPECT_EQ(event.sequence, frame.sequence);
        codes.push_back(event.code);
    }
    return codes;
}

void writeGuestWord(LegacyNativeMissionBridge& bridge, std::uint32_t address, std::uint32_t value) {
    // A failed ASSERT leaves only this helper: the test is marked as failed, but its next
    // statements still run.
    ASSERT_TRUE(bridge.vm->cpu.writeWord(address, value));
}

// The full picture of a halt: stopped and ended are both set, and a last frame is published so
// that readers learn of it. An ended mission that did not halt differs, as it keeps running set
// and stopped clear.
void expectHalted(const LegacyNativeMissionBridge& bridge, LegacyFaultKind kind) {
    EXPECT_FALSE(bridge.running);
    EXPECT_TRUE(bridge.stopped);
    EXPECT_TRUE(bridge.ended);
    EXPECT_TRUE(bridge.playerControlReady);
    EXPECT_EQ(bridge.faultKind, kind);
    const auto frame = bridge.publishedFrame.load();
    ASSERT_NE(frame, nullptr);
    // The halt frame takes a sequence of its own, which is also the bridge's current one.
    EXPECT_EQ(frame->sequence, bridge.sequence);
    // With neither snapshot nor status the frame is unusable even to a reader that has seen
    // nothing yet, which is what the 0 passed to isUsable below stands for.
    EXPECT_FALSE(frame->snapshot);
    EXPECT_FALSE(frame->status);
    EXPECT_EQ(eventCodes(*frame), std::vector<Code>{Code::BridgeHalted});
    EXPECT_FALSE(frame->isUsable(0));
}

// A status with the outcome flags that updateMissionOutcome reads.
LegacyMissionStatus outcomeStatus(bool flagA, bool complete, std::uint32_t firstMissionWord = 0) {
    LegacyMissionStatus status;
    status.playerIndex = 0;
    // Any health above zero will do: at 0 the outcome rules would raise a failure, which the tests
    // of completion and movies must not see.
    status.health = 50;
    status.statusFlagA = flagA;
    status.missionComplete = complete;
    status.missionWords[0] = firstMissionWord;
    return status;
}

TEST(LegacyNativeMissionBridge, BootsAndPublishesOneFrameOfRisingSequencePerStep) {
    const auto bridge = test::makeStubBridge(1);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    EXPECT_FALSE(bridge->stopped);
    EXPECT_FALSE(bridge->ended);
    EXPECT_TRUE(bridge->playerControlReady); // at once for every mission but index 0
    EXPECT_EQ(bridge->faultKind, LegacyFaultKind::None);
    ASSERT_TRUE(bridge->missionStartCheckpoint);
    // Both name the same frame object: the frame kept for the mission start is the one published
    // during construction, with sequence 1.
    EXPECT_EQ(bridge->missionStartFrame, bridge->publishedFrame.load());
    const auto first = bridge->publishedFrame.load();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sequence, 1u);
    EXPECT_TRUE(first->isUsable(0));
    EXPECT_EQ(eventCodes(*first), (std::vector<Code>{Code::FramePresent, Code::GameplayStatePresent}));
    ASSERT_NE(bridge->currentStatus(), nullptr);
    EXPECT_EQ(bridge->currentStatus()->health, test::kStubMissionHealth);
    ASSERT_NE(bridge->currentSnapshot(), nullptr);
    EXPECT_EQ(bridge->currentSnapshot()->actors.size(), 4u);

    // Construction already published sequence 1 at guest frame 0, so the sequence stays one ahead
    // of the guest frame counter: step 1 gives 2 and 1, step 20 gives 21 and 20. Each frame is
    // usable to a reader whose last sequence was step.
    for (std::uint64_t step = 1; step <= 20; ++step) {
        bridge->runFrame({});
        ASSERT_TRUE(bridge->running) << "step " << step << ": " << bridge->faultDetail;
        const auto frame = bridge->publishedFrame.load();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->sequence, step + 1);
        EXPECT_EQ(frame->guestFrameCounter, step);
        EXPECT_TRUE(frame->isUsable(step));
    }
    EXPECT_EQ(bridge->guestFrameCounter, 20u);
}

TEST(LegacyNativeMissionBridge, NegativeGuestMissionNumberLeavesAHaltedBridge) {
    // The third argument is the guest mission number. The constructor does not throw on -1 but
    // leaves a halted bridge, which other tests use when they need no running guest.
    const auto bridge = test::makeStubBridge(1, 4, -1);
    expectHalted(*bridge, LegacyFaultKind::GuestExecution);
    // The halt frame is the first frame published here, so it has sequence 1, and the runFrame
    // below must not raise it.
    EXPECT_EQ(bridge->sequence, 1u);
    EXPECT_EQ(bridge->currentSnapshot(), nullptr);
    EXPECT_EQ(bridge->currentStatus(), nullptr);
    // A halted bridge steps nothing more.
    bridge->runFrame({});
    EXPECT_EQ(bridge->sequence, 1u);
}

TEST(LegacyNativeMissionBridge, MissionZeroMakesItsSetupCallAndWaitsForTheIntroActor) {
    // 36 objects, so that object 35, whose halfword the test changes below, exists.
    const auto zero = test::makeStubBridge(0, 36);
    ASSERT_TRUE(zero->running) << zero->faultDetail << " kind " << static_cast<int>(zero->faultKind.load()) << " renderer "
                               << zero->vm->rendererFault.kind << "/" << zero->vm->rendererFault.category;
    // Exactly one logged call, with 6 as its first argument. Mission 1, with the same number of
    // objects, logs none at the end of this test.
    EXPECT_EQ(test::readArgumentLog(zero->vm->cpu, test::kStubMissionSetupLog),
              (std::vector<std::array<std::uint32_t, 4>>{{6, 0, 0, 0}}));
    EXPECT_FALSE(zero->playerControlReady);
    // A step alone does not end the wait, as the watched object is unchanged.
    zero->runFrame({});
    EXPECT_FALSE(zero->playerControlReady);
    // Clearing the halfword at offset 64 of object 35 ends the wait. The bridge notices it in the
    // next step, not at the write.
    ASSERT_TRUE(zero->vm->cpu.writeHalf(test::stubMissionObject(35) + 64, 0));
    zero->runFrame({});
    ASSERT_TRUE(zero->running) << zero->faultDetail;
    EXPECT_TRUE(zero->playerControlReady);
    // It never turns back while the mission runs.
    ASSERT_TRUE(zero->vm->cpu.writeHalf(test::stubMissionObject(35) + 64, 100));
    zero->runFrame({});
    EXPECT_TRUE(zero->playerControlReady);

    const auto one = test::makeStubBridge(1, 36);
    ASSERT_TRUE(one->running) << one->faultDetail;
    EXPECT_EQ(test::argumentLogCount(one->vm->cpu, test::kStubMissionSetupLog), 0u);
}

TEST(LegacyNativeMissionBridge, ArmedMovieRunsUpToSixtyFiveGuestFramesInOneStep) {
    const auto bridge = test::makeStubBridge(5); // a mission with in-mission movies
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    test::RoutineStubs stubs(*bridge->vm);
    // With both routines stubbed, every guest frame in state 9 logs two calls, so the length of
    // the log tells how many frames ran.
    stubs.placeAll({kFrameBeginRoutine, kState9Routine});
    // Written before the step, so that its first guest frame already finds state 9.
    writeGuestWord(*bridge, kBridgeGameState, 9);

    bridge->runFrame({}); // enters state 9 and arms the movie: 1 + 64 frames
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    EXPECT_TRUE(bridge->movieArmed);
    // 65 guest frames with two stub calls each make 130.
    EXPECT_EQ(stubs.calls().size(), 2u * 65u);
    EXPECT_EQ(bridge->guestFrameCounter, 65u);
    const auto republished = bridge->publishedFrame.load();
    // The sequence counts steps, not guest frames: the 65 frames publish once, moving the sequence
    // from 1 to 2 while the guest frame counter goes from 0 to 65.
    EXPECT_EQ(republished->sequence, 2u);
    EXPECT_EQ(republished->guestFrameCounter, 65u);
    EXPECT_TRUE(republished->isUsable(1));

    // Back to play: the movie is due.
    stubs.clear();
    // The stub itself puts the state back to 0, so the change from 9 to 0 happens within the first
    // guest frame of the step.
    stubs.place(kState9Routine, [](LegacyGameplayVm& vm) { vm.cpu.writeWord(kBridgeGameState, 0); });
    bridge->runFrame({});
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    EXPECT_EQ(stubs.calls().size(), 2u); // the first frame leaves state 9: no extra frames
    EXPECT_FALSE(bridge->movieArmed);
    // The movie is numbered with the counter's value before it is raised: the first one is 0 and
    // the counter then stands at 1.
    EXPECT_EQ(bridge->pendingMovie, std::optional<std::uint64_t>{0});
    EXPECT_EQ(bridge->movieCounter, 1u);
    EXPECT_EQ(eventCodes(*bridge->publishedFrame.load()),
              (std::vector<Code>{Code::FramePresent, Code::GameplayStatePresent, Code::MovieDue}));
}

TEST(LegacyNativeMissionBridge, UnreadableSnapshotsReuseThePreviousOneEightTimesThenStop) {
    const auto bridge = test::makeStubBridge(1);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    const auto fresh = bridge->publishedFrame.load();
    // A room count of all ones makes the snapshot read fail while the guest itself runs on, so
    // only the presentation is affected.
    writeGuestWord(*bridge, LegacyMissionSnapshotProfile{}.roomCountAddress, 0xFFFFFFFF);
    for (std::uint8_t reuse = 1; reuse <= 8; ++reuse) {
        bridge->runFrame({});
        ASSERT_TRUE(bridge->running) << int{reuse} << ": " << bridge->faultDetail << " kind "
                                     << static_cast<int>(bridge->faultKind.load());
        EXPECT_EQ(bridge->vm->rendererFault.kind, 1u);
        EXPECT_EQ(bridge->reuseCount, reuse);
        const auto frame = bridge->publishedFrame.load();
        // A reused snapshot still goes out in a new frame: the first reuse has sequence 2, the
        // eighth 9.
        EXPECT_EQ(frame->sequence, 1u + reuse);
        EXPECT_EQ(frame->snapshot->snapshot, fresh->snapshot->snapshot);
    }
    // The ninth unreadable snapshot in a row is one too many. Its halt frame follows the start
    // frame and eight reused ones, hence sequence 10.
    bridge->runFrame({});
    expectHalted(*bridge, LegacyFaultKind::RendererBridge);
    EXPECT_EQ(bridge->sequence, 10u);
}

TEST(LegacyNativeMissionBridge, FreshSnapshotEndsTheReuse) {
    const auto bridge = test::makeStubBridge(1);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    // The room count is kept so that it can be put back, which makes the snapshot readable again.
    std::uint32_t roomCount = 0;
    const std::uint32_t pointer = LegacyMissionSnapshotProfile{}.roomCountAddress;
    ASSERT_TRUE(bridge->vm->cpu.readWord(pointer, roomCount));
    writeGuestWord(*bridge, pointer, 0xFFFFFFFF);
    bridge->runFrame({});
    bridge->runFrame({});
    EXPECT_EQ(bridge->reuseCount, 2);
    writeGuestWord(*bridge, pointer, roomCount);
    bridge->runFrame({});
    // One readable snapshot sets the count back to 0, so the limit of eight applies to failures in
    // a row and not to the whole mission.
    EXPECT_EQ(bridge->reuseCount, 0);
    EXPECT_TRUE(bridge->running);
}

// Mission index 11 reads the SCRIM. A guest move across a texture page costs the phase its copies, not the
// mission: the frames go on.
TEST(LegacyNativeMissionBridge, ScrimMoveAcrossATexturePageKeepsTheMissionRunning) {
    const auto bridge = test::makeStubBridge(11);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    test::MissionSnapshotRam ram(bridge->vm->cpu.ramBytes());
    // A spot in guest RAM for the SCRIM's holder, with its matrix 0x40 bytes further on.
    constexpr std::uint32_t kHolder = 0x801E8000;
    ram.scrim(kHolder);
    // An identity rotation without translation: 4096 is 1.0 in the console's fixed-point matrices.
    ram.matrix(kHolder + 0x40, {{4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0, 0, 0}});
    bridge->runFrame({});
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    // First a step with valid packets, to show that the copies are there before one of them is
    // moved.
    EXPECT_EQ(bridge->currentSnapshot()->scrim.copies.size(), LegacyScrimState::kCopyCount);

    // Copy 5's destination to x 60: 16 wide, it crosses into the next 64-wide page.
    ram.word(ram.profile().scrimCopyPacketTableAddress + 32 * 5 + 24, 300u << 16 | 60);
    bridge->runFrame({});
    ASSERT_TRUE(bridge->running) << bridge->faultDetail << " kind " << static_cast<int>(bridge->faultKind.load());
    const auto snapshot = bridge->currentSnapshot();
    EXPECT_TRUE(snapshot->scrim.phaseActive);
    EXPECT_TRUE(snapshot->scrim.complete);
    EXPECT_FALSE(snapshot->scrim.copiesPending);
    // One bad destination drops the whole list, not just copy 5, and since copiesPending is clear
    // no reader waits for the rest.
    EXPECT_TRUE(snapshot->scrim.copies.empty());
}

// A republished frame is a changed copy of the previous frame, which readers may still hold: the copy loses the
// shots and the pending SCRIM copies, the previous frame keeps all of it.
TEST(LegacyNativeMissionBridge, RebuiltFrameChangesOnlyItsCopy) {
    LegacyMissionSnapshot snapshot;
    snapshot.roomCount = 1;
    snapshot.actors.resize(2);
    snapshot.actors[1].index = 1;
    LegacyWeaponEvent shot;
    shot.weaponSlot = 7;
    shot.focusActorIndex = -1;
    snapshot.weaponEvents = {shot, shot};
    snapshot.scrim.phaseActive = true;
    snapshot.scrim.copiesPending = true;
    snapshot.scrim.copies.assign(LegacyScrimState::kCopyCount, {0, 0, 8, 8, 64, 256});
    // Text too long for a string's inline buffer owns heap memory, so a rebuild that moved from
    // the previous frame instead of copying it would show in the comparison below.
    snapshot.attachedTexts = {{1, "A TEXT LONG ENOUGH TO LIVE ON THE HEAP", true}};
    LegacyMissionStatus status;
    status.playerIndex = 0;
    status.stringsA = {"AN OBJECTIVE LONG ENOUGH TO LIVE ON THE HEAP"};
    status.stringCountA = 1;
    const auto previous = LegacyPresentationFrame::build(5, 6, snapshot, status, {});
    ASSERT_NE(previous, nullptr);
    // A full copy by value, taken before the rebuild, to compare the previous frame with
    // afterwards.
    const LegacyPresentationFrame before = *previous;

    const std::vector<Code> codes{Code::MovieDue};
    // The 8 is the last sequence used, so the new frame gets 9; the other 9 is the guest frame
    // counter. Neither is taken from the previous frame.
    const auto rebuilt = LegacyNativeMissionBridge::rebuildFrameFrom(previous, 8, 9, codes);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(*previous, before);
    EXPECT_EQ(rebuilt->sequence, 9u);
    EXPECT_EQ(rebuilt->guestFrameCounter, 9u);
    EXPECT_TRUE(rebuilt->isUsable(8));
    // The two events for the frame and its gameplay state come first; the codes passed in follow
    // them.
    EXPECT_EQ(eventCodes(*rebuilt), (std::vector<Code>{Code::FramePresent, Code::GameplayStatePresent, Code::MovieDue}));
    // Apart from the shots and the pending mark, the rebuilt snapshot equals its source, so the
    // list of SCRIM copies and the long text must have come along.
    LegacyMissionSnapshot expected = snapshot;
    expected.weaponEvents.clear();
    expected.scrim.copiesPending = false;
    EXPECT_EQ(rebuilt->snapshot->snapshot, expected);
    EXPECT_EQ(rebuilt->status->status, status);

    // At the last sequence the rebuilt frame keeps it; without a previous frame with both parts there is none.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Adding one to the highest value would wrap to 0 and make the frame look older than all
    // before it.
    EXPECT_EQ(LegacyNativeMissionBridge::rebuildFrameFrom(previous, kMax, 9, codes)->sequence, kMax);
    EXPECT_EQ(LegacyNativeMissionBridge::rebuildFrameFrom(nullptr, 8, 9, codes), nullptr);
    // Shaped like a halt frame: it has a sequence and an event but neither snapshot nor status to
    // rebuild from.
    auto halted = std::make_shared<LegacyPresentationFrame>();
    halted->sequence = 3;
    halted->addEvent(Code::BridgeHalted);
    EXPECT_EQ(LegacyNativeMissionBridge::rebuildFrameFrom(halted, 8, 9, codes), nullptr);
}

TEST(LegacyNativeMissionBridge, CompleteSequenceWithoutCompletionInTheStatusHalts) {
    const auto bridge = test::makeStubBridge(1);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    test::RoutineStubs stubs(*bridge->vm);
    // The state changes inside the guest frame, after the step has begun in play. The stub
    // mission's status says nothing of a completion, so the two contradict each other and the
    // bridge halts.
    stubs.place(kBridgeGameplayRoutine, [](LegacyGameplayVm& vm) { vm.cpu.writeWord(kBridgeGameState, 3); });
    bridge->runFrame({});
    expectHalted(*bridge, LegacyFaultKind::GuestExecution);
}

TEST(LegacyNativeMissionBridge, CompleteSequenceWithCompletionEndsTheMissionOnce) {
    const auto bridge = test::makeStubBridge(1);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    const LegacyNativeMissionBridgeProfile p;
    // With these three status bytes set, the status read from the guest reports the mission as
    // complete.
    for (const std::uint32_t byte : {p.statusByteA, p.statusByteB, p.statusByteE}) {
        ASSERT_TRUE(bridge->vm->cpu.writeByte(byte, 1));
    }
    bridge->runFrame({}); // the published frame's status now has the completion
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    ASSERT_TRUE(bridge->currentStatus()->missionComplete);
    test::RoutineStubs stubs(*bridge->vm);
    // State 4 is accepted here because the step before has already published a status with the
    // completion. The test above uses 3, the other state of the complete sequence.
    stubs.place(kBridgeGameplayRoutine, [](LegacyGameplayVm& vm) { vm.cpu.writeWord(kBridgeGameState, 4); });
    bridge->runFrame({});
    // An ordinary end sets ended but neither clears running nor sets stopped, and its frame still
    // carries events for a usable picture. Code that looks at running alone would miss it.
    EXPECT_TRUE(bridge->running);
    EXPECT_TRUE(bridge->ended);
    EXPECT_FALSE(bridge->stopped);
    const auto frame = bridge->publishedFrame.load();
    EXPECT_EQ(frame->sequence, 3u);
    EXPECT_EQ(eventCodes(*frame),
              (std::vector<Code>{Code::FramePresent, Code::GameplayStatePresent, Code::MissionComplete}));
    // An ended bridge is stepped no more.
    bridge->runFrame({});
    EXPECT_EQ(bridge->sequence, 3u);
}

TEST(LegacyNativeMissionBridge, MissionOutcomesAreRaisedOncePerMission) {
    const auto bridge = test::makeStubBridge(1, 4, -1); // a halted bridge: the outcome rules need no VM
    // The first two arguments are the game state before and after the step: from play (0) into the
    // complete sequence (3).
    bridge->updateMissionOutcome(0, 3, outcomeStatus(true, true));
    EXPECT_EQ(bridge->pendingOutcome, legacy_outcome::kMissionComplete);
    EXPECT_EQ(bridge->reportedOutcome, legacy_outcome::kMissionComplete);
    bridge->pendingOutcome = 0; // as the session acknowledges the event
    // State and status ask for the completion again, but reportedOutcome still holds it, so
    // clearing pendingOutcome does not bring the event back.
    bridge->updateMissionOutcome(0, 4, outcomeStatus(true, true));
    EXPECT_EQ(bridge->pendingOutcome, 0);

    LegacyMissionStatus dead = outcomeStatus(false, false);
    dead.health = 0;
    // Zero health raises the failure without any change of state. The completion reported earlier
    // does not hold it back, since each outcome is remembered by its own bit.
    bridge->updateMissionOutcome(2, 2, dead);
    EXPECT_EQ(bridge->pendingOutcome, legacy_outcome::kMissionFailed);
    EXPECT_EQ(bridge->collectPresentationEvents(), std::vector<Code>{Code::MissionFailed});
}

TEST(LegacyNativeMissionBridge, MissionZeroCompletesOnBitThreeWhenItsMovieEnds) {
    struct Case {
        std::int32_t missionIndex;
        std::uint32_t firstMissionWord;
        std::uint8_t pending;
    };
    // 0x8 is bit 3 and 0x7 has only the three bits below it, so mission 0 completes in the first
    // case and gets a movie in the second. Mission 5 has bit 3 set too, but the rule is for
    // mission 0 alone.
    for (const Case c : {Case{0, 0x8, legacy_outcome::kMissionComplete}, Case{0, 0x7, legacy_outcome::kMovieDue},
                         Case{5, 0x8, legacy_outcome::kMovieDue}}) {
        const auto bridge = test::makeStubBridge(c.missionIndex, 4, -1);
        // The halt in construction left ended set. It is cleared so that the last check can tell
        // whether the outcome sets it.
        bridge->ended = false;
        // Entering state 9 only arms the movie; the outcome is decided on leaving it, in the
        // second call.
        bridge->updateMissionOutcome(0, 9, outcomeStatus(false, false, c.firstMissionWord));
        EXPECT_TRUE(bridge->movieArmed);
        bridge->updateMissionOutcome(9, 5, outcomeStatus(false, false, c.firstMissionWord));
        EXPECT_FALSE(bridge->movieArmed);
        EXPECT_EQ(bridge->pendingOutcome, c.pending) << c.missionIndex << " " << c.firstMissionWord;
        EXPECT_EQ(bridge->ended.load(), c.pending == legacy_outcome::kMissionComplete);
    }
    // A mission without in-mission movies never arms one.
    const auto bridge = test::makeStubBridge(1, 4, -1);
    bridge->updateMissionOutcome(0, 9, outcomeStatus(false, false));
    EXPECT_FALSE(bridge->movieArmed);
}

TEST(LegacyNativeMissionBridge, PendingEventsComeInTheirFixedOrder) {
    const auto bridge = test::makeStubBridge(1, 4, -1);
    // Outcomes are bits in one value, so several can wait at once. The events come out in the
    // order the bridge sets, with the checkpoint, kept in a flag of its own, before them.
    bridge->pendingOutcome = legacy_outcome::kMissionFailed | legacy_outcome::kMovieDue;
    bridge->retailCheckpointReached = true;
    EXPECT_EQ(bridge->collectPresentationEvents(),
              (std::vector<Code>{Code::RetailCheckpointReached, Code::MovieDue, Code::MissionFailed}));
}

TEST(LegacyNativeMissionBridge, HaltAtTheLastSequenceKeepsIt) {
    const auto bridge = test::makeStubBridge(1, 4, -1);
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // There is no higher sequence to give the halt frame: adding one would wrap to 0.
    bridge->sequence = kMax;
    bridge->faultKind = LegacyFaultKind::MissionBridge; // an earlier kind stays
    bridge->halt();
    EXPECT_EQ(bridge->publishedFrame.load()->sequence, kMax);
    expectHalted(*bridge, LegacyFaultKind::MissionBridge);
}

TEST(LegacyNativeMissionBridge, StopTextCutsTheStageAndTheWhole) {
    LegacyGuestRunResult result;
    result.state = psx::R3000RunState::InstructionBudget;
    result.pc = 0x80012345;
    result.instruction = 0x0000000c;
    // For a run that used up its budget, the number of instructions executed is what the text
    // shows as its budget.
    result.instructions = 50000000;
    std::string out;
    // The stage is 40 characters long and only the first 32 reach the text, while the fields after
    // it stay whole.
    LegacyNativeMissionBridge::formatGuestStopDetail(out, std::string(40, 's'), result);
    EXPECT_EQ(out, "stage=" + std::string(32, 's') +
                       " stop=instruction budget pc=0x80012345 instruction=0x0000000c budget=50000000");
    // The string still holds the longer text from above, so this also shows that formatting
    // replaces the contents and does not append.
    LegacyNativeMissionBridge::formatGuestStopDetail(out, "gameplay", LegacyGuestRunResult{});
    EXPECT_EQ(out, "stage=gameplay stop=running pc=0x00000000 instruction=0x00000000 budget=0");
}

TEST(LegacyNativeMissionBridge, OuterFrameFailureNamesTheFirstFailingStep) {
    const LegacyGuestRunResult returned{.state = psx::R3000RunState::Returned};
    const LegacyGuestRunResult fault{.state = psx::R3000RunState::MemoryFault, .pc = 0x80010000};
    // Builds a frame whose first calls returned and whose next one faulted. The position of the
    // fault gives the stage its name: 0 is input, 1 gameplay, 2 player, and 4 falls back to
    // guest-call.
    const auto callsUpTo = [&](std::size_t failing) {
        LegacyGuestFrameResult result;
        result.calls.assign(failing, returned);
        result.calls.push_back(fault);
        return result;
    };
    const auto stopText = [](std::string_view stage) {
        return "stage=" + std::string(stage) +
               " stop=memory fault pc=0x80010000 instruction=0x00000000 budget=0";
    };
    // The renderer's result is kept apart from the list of calls, so its fault must be found
    // although all three listed calls returned.
    LegacyGuestFrameResult renderer;
    renderer.calls = {returned, returned, returned};
    renderer.rendererCalled = true;
    renderer.rendererCall = fault;
    LegacyGuestFrameResult access;
    access.accessFailed = true;
    access.failedStage = "renderer-vblank";
    LegacyGuestFrameResult accessWithoutStage;
    accessWithoutStage.accessFailed = true;
    LegacyGuestFrameResult unknown;
    unknown.calls = {returned};
    unknown.unknownState = true;
    unknown.stateBefore = 3;
    unknown.stateAfter = 3;
    // Nothing failed here, so the expected text is empty.
    LegacyGuestFrameResult rendererReturned;
    rendererReturned.rendererCalled = true;
    rendererReturned.rendererCall = returned;
    // The fade step has two parts. Its tick returned, so the failure must be traced to the
    // completion callback.
    LegacyGuestFrameResult fade;
    fade.fadeStep.tick = returned;
    fade.fadeStep.completionCalled = true;
    fade.fadeStep.completion = fault;

    const std::vector<std::pair<LegacyGuestFrameResult, std::string>> cases{
        {callsUpTo(0), stopText("input")},
        {callsUpTo(1), stopText("gameplay")},
        {callsUpTo(2), stopText("player")},
        {callsUpTo(4), stopText("guest-call")},
        {renderer, stopText("renderer")},
        {access, "stage=outer-frame bridge-fault detail=renderer-vblank"},
        {accessWithoutStage, "stage=outer-frame bridge-fault"},
        {unknown, "stage=outer-frame unsupported-state before=3 after=3"},
        {rendererReturned, ""},
        {fade, stopText("fade-callback")},
    };
    const auto bridge = test::makeStubBridge(1, 4, -1);
    for (const auto& [result, text] : cases) {
        // An old text is put in first, so that the case without a failure proves the detail is
        // cleared and not just left alone.
        bridge->faultDetail.store("earlier");
        bridge->describeOuterFrameFailure(result);
        EXPECT_EQ(bridge->faultDetail.load(), text);
    }
}

TEST(LegacyNativeMissionBridge, ExceptionsInsideEndInAHalt) {
    // Construction: the guest's CD cannot be made from an image whose track is missing.
    auto storage = std::make_shared<LegacyMissionImage::Storage>(test::sharedOpenedMissionDisc().image.storage());
    storage->cuePath = "/nonexistent/mission.cue";
    const LegacyNativeMissionBridge unbuilt(1, 1, LegacyMissionImage(storage), false);
    expectHalted(unbuilt, LegacyFaultKind::GuestExecution);
    // The machine was never made, yet the halt has published its frame as usual. Code that uses vm
    // has to allow for null on such a bridge.
    EXPECT_EQ(unbuilt.vm, nullptr);
    EXPECT_TRUE(unbuilt.faultDetail.load().starts_with("stage=construction stop=exception detail=")) << unbuilt.faultDetail;

    // The guest frame: a host call throws.
    const auto bridge = test::makeStubBridge(1);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    bool installed = false;
    bridge->vm->bindHostCall(kBridgeGameplayRoutine, [&installed](LegacyHostCallContext& context) {
        // Noted before the throw: the callback was in place during the guest frame, so finding it
        // gone afterwards shows that it is removed on an exception as well.
        installed = static_cast<bool>(context.vm->lineOfSight);
        throw core::Error(core::ErrorKind::InvalidData, "Guest frame broke");
    });
    bridge->runFrame([](const LegacyNativePoint&, const LegacyNativePoint&, bool) { return true; });
    EXPECT_TRUE(installed);
    expectHalted(*bridge, LegacyFaultKind::GuestExecution);
    EXPECT_EQ(bridge->faultDetail.load(), "stage=outer-frame stop=exception detail=Guest frame broke");
    EXPECT_FALSE(bridge->vm->lineOfSight);

    // The sub-state loop.
    const auto menu = test::makeStubBridge(1);
    ASSERT_TRUE(menu->running) << menu->faultDetail;
    // State 2 runs the sub-state loop and not the outer frame, so the exception is caught further
    // out and the text names run-frame as its stage.
    writeGuestWord(*menu, kBridgeGameState, 2);
    menu->vm->bindHostCall(kSubStateUpdateRoutine, [](LegacyHostCallContext&) {
        throw core::Error(core::ErrorKind::InvalidData, "Menu broke");
    });
    menu->runFrame({});
    expectHalted(*menu, LegacyFaultKind::GuestExecution);
    EXPECT_EQ(menu->faultDetail.load(), "stage=run-frame stop=exception detail=Menu broke");
}

TEST(LegacyNativeMissionBridge, LineOfSightCallbackLivesForOneGuestFrame) {
    const auto bridge = test::makeStubBridge(1);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    bool seen = false;
    test::RoutineStubs stubs(*bridge->vm);
    stubs.place(kBridgeGameplayRoutine, [&seen](LegacyGameplayVm& vm) {
        seen = static_cast<bool>(vm.lineOfSight);
        // The flag is set before the step and again inside the guest frame. Finding it clear
        // afterwards shows that it is reset after the frame, not only ahead of it.
        vm.flameLosOverridePresent = true;
    });
    bridge->vm->flameLosOverridePresent = true;
    bridge->runFrame([](const LegacyNativePoint&, const LegacyNativePoint&, bool) { return false; });
    EXPECT_TRUE(seen);
    EXPECT_FALSE(bridge->vm->lineOfSight);
    EXPECT_FALSE(bridge->vm->flameLosOverridePresent);
}

TEST(LegacyNativeMissionBridge, RetailCheckpointRaisesItsEventOncePerWord) {
    const auto bridge = test::makeStubBridge(1);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    // The byte is set along with the word; the step then picks up the word's value, 7, and raises
    // the event.
    ASSERT_TRUE(bridge->vm->cpu.writeByte(0x801163b1, 1));
    writeGuestWord(*bridge, 0x80121950, 7);
    bridge->runFrame({});
    EXPECT_EQ(bridge->retailCheckpointWord, std::optional<std::uint32_t>{7});
    EXPECT_EQ(eventCodes(*bridge->publishedFrame.load()),
              (std::vector<Code>{Code::FramePresent, Code::GameplayStatePresent, Code::RetailCheckpointReached}));
    bridge->retailCheckpointReached = false; // acknowledged
    // The guest still holds the same word, 7. It matches the remembered one, so the cleared flag
    // stays clear.
    bridge->runFrame({});
    EXPECT_FALSE(bridge->retailCheckpointReached);
}

TEST(LegacyNativeMissionBridge, AgentObjectivesChangeOnlyTheRetailTexts) {
    // 26 filler characters and the 19 of the ending make 45. The length is part of the match: the
    // text one character shorter has the same ending but stays as it is.
    const std::string retail = std::string(26, 'x') + "in under 20 minutes"; // 45 characters
    const std::string shorter = retail.substr(1);                          // 44, same ending
    const auto bridge = test::makeStubBridge(3, 4, 3, true);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    const LegacyNativeMissionBridgeProfile p;
    std::uint32_t block = 0;
    ASSERT_TRUE(bridge->vm->cpu.readWord(p.missionBlock, block));
    const std::uint32_t table = 0x801E0800;
    // The two string pointers take the first 8 bytes of the table, and the texts follow right
    // behind them.
    std::uint32_t at = table + 8;
    for (std::uint32_t i = 0; i < 2; ++i) {
        // The pointer is written before the inner loop moves the position on. The first text
        // starts at table + 8 and takes 46 bytes with its terminator, so the second starts at
        // table + 54.
        writeGuestWord(*bridge, table + 4 * i, at);
        for (const char c : i == 0 ? retail : shorter) {
            ASSERT_TRUE(bridge->vm->cpu.writeByte(at++, static_cast<std::uint8_t>(c)));
        }
        ASSERT_TRUE(bridge->vm->cpu.writeByte(at++, 0));
    }
    // The mission block holds the number of strings at offset 8 and the address of their table at
    // offset 12.
    writeGuestWord(*bridge, block + 8, 2);
    writeGuestWord(*bridge, block + 12, table);
    // Reads the guest's records again without stepping, so no guest code can overwrite the texts
    // just placed.
    ASSERT_TRUE(bridge->refreshPresentation());
    ASSERT_NE(bridge->currentStatus(), nullptr);
    EXPECT_EQ(bridge->currentStatus()->stringsB,
              (std::vector<std::string>{std::string(26, 'x') + "in under 15 minutes", shorter}));
    bridge->agentMode = false;
    // The retail text comes back, so agent mode changes only the strings handed out and leaves
    // those in guest memory alone.
    ASSERT_TRUE(bridge->refreshPresentation());
    EXPECT_EQ(bridge->currentStatus()->stringsB, (std::vector<std::string>{retail, shorter}));
}

TEST(LegacyNativeMissionBridge, AudioServices) {
    auto storage = std::make_shared<LegacyMissionImage::Storage>(test::sharedOpenedMissionDisc().image.storage());
    storage->cuePath = "/nonexistent/mission.cue";
    const auto none = std::make_unique<LegacyNativeMissionBridge>(1, 1, LegacyMissionImage(storage), false);
    ASSERT_EQ(none->vm, nullptr);
    EXPECT_FALSE(none->readGuestAudioDiagnostics());
    EXPECT_FALSE(none->runGuestSoundUpdate());
    // With no volumes waiting there is nothing to do, which counts as success even without a
    // machine.
    EXPECT_TRUE(none->applyPendingAudioVolumes()); // nothing set
    none->audioVolumes = {{0x40, 0x40, 0x40}, true};
    // Volumes are waiting now, but there is no machine to take them.
    EXPECT_FALSE(none->applyPendingAudioVolumes());

    const auto bridge = test::makeStubBridge(1);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    const auto diagnostics = bridge->readGuestAudioDiagnostics();
    ASSERT_TRUE(diagnostics);
    EXPECT_TRUE(diagnostics->audioTickInit);
    // The diagnostics report two separate clocks, the VM's callback clock and the scheduler's
    // time. No step runs between the reads, so the values must match exactly.
    EXPECT_EQ(diagnostics->audioTick, bridge->vm->callbackClock);
    EXPECT_EQ(diagnostics->machineTick, bridge->vm->machine.scheduler.now);
    EXPECT_EQ(diagnostics->voices, 0u);
    EXPECT_TRUE(bridge->runGuestSoundUpdate());
    // A volume of 0x80 is refused. Setting new volumes afterwards works as usual, so a refusal
    // does not block later ones.
    bridge->audioVolumes = {{0x80, 0, 0}, true};
    EXPECT_FALSE(bridge->applyPendingAudioVolumes());
    bridge->audioVolumes = {{0x10, 0x20, 0x30}, true};
    EXPECT_TRUE(bridge->applyPendingAudioVolumes());
}

// The launching thread keeps its held frame while a worker steps and publishes; every other thread sees the
// published frames, whose sequences only rise.
TEST(LegacyNativeMissionBridgeThreads, HeldFrameForTheLaunchingThreadPublishedForOthers) {
    const auto bridge = test::makeStubBridge(1);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    const auto held = bridge->publishedFrame.load();
    // The held frame and the thread's id are set before heldFrameActive, and all three before the
    // threads start, so no reader finds the hold active but incomplete.
    bridge->heldFrame.store(held);
    bridge->launchingThreadId = core::currentThreadId();
    bridge->heldFrameActive = true;

    constexpr int kSteps = 12;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kSteps; ++i) {
            bridge->runFrame({});
            // The worker reads what it publishes.
            EXPECT_EQ(bridge->currentFrame(), bridge->publishedFrame.load());
        }
        done = true;
    });
    std::uint64_t lastSeen = 0;
    std::thread observer([&] {
        while (!done) {
            const auto frame = bridge->currentFrame();
            ASSERT_NE(frame, nullptr);
            // Equal is allowed, because the observer may read the same frame several times between
            // two steps.
            EXPECT_GE(frame->sequence, lastSeen);
            lastSeen = frame->sequence;
            EXPECT_TRUE(frame->snapshot);
        }
    });
    while (!done) {
        EXPECT_EQ(bridge->currentFrame(), held);
        // The same address, not just equal contents: the snapshot handed out is the one inside the
        // held frame.
        EXPECT_EQ(bridge->currentSnapshot().get(), &held->snapshot->snapshot);
    }
    worker.join();
    observer.join();
    // The hold outlasts the worker. The launching thread sees the newest frame only once it lets
    // go of the hold below.
    EXPECT_EQ(bridge->currentFrame(), held);
    bridge->heldFrameActive = false;
    bridge->heldFrame.store(nullptr);
    // The start frame and twelve steps give sequence 13.
    EXPECT_EQ(bridge->currentFrame()->sequence, 1u + kSteps);
}

// What the current frame hands out shares the frame's ownership: a third thread keeps the snapshot and status it
// was given, and reads them, while the worker publishes frames and the one they came from is released and
// filled again. The launching thread reads the fault fields while the worker halts (writing them) and
// restarts, round after round.
TEST(LegacyNativeMissionBridgeThreads, HandedOutRecordsOutliveTheirFrameAndFaultFieldsReadFromAnyThread) {
    const auto bridge = test::makeStubBridge(1);
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    bridge->heldFrame.store(bridge->publishedFrame.load());
    bridge->launchingThreadId = core::currentThreadId();
    bridge->heldFrameActive = true;
    // The stage prefix and the message thrown by the worker's host call, exactly as a halt must
    // store them.
    const std::string stopText = "stage=outer-frame stop=exception detail=Worker stops";

    constexpr int kRounds = 8;
    constexpr int kStepsPerRound = 3;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kStepsPerRound; ++i) {
                bridge->runFrame({});
            }
            // Bound and unbound on the worker, the only thread here that touches the guest. The
            // stub must be gone before the restart, or the next round's first step would halt at
            // once.
            bridge->vm->bindHostCall(kBridgeGameplayRoutine, [](LegacyHostCallContext&) {
                throw core::Error(core::ErrorKind::InvalidData, "Worker stops");
            });
            bridge->runFrame({});
            EXPECT_TRUE(bridge->stopped);
            bridge->vm->unbindHostCall(kBridgeGameplayRoutine);
            // The last round is left halted, so that the checks after the join have a fault and a
            // halt frame to look at.
            if (round + 1 < kRounds) {
                bridge->restartFromMissionStart();
                EXPECT_TRUE(bridge->running) << bridge->faultDetail;
            }
        }
        done = true;
    });
    std::thread observer([&] {
        while (!done) {
            // Two separate reads, which may come from different frames. Either is null while a
            // halt frame is the current one, so the loop below needs both.
            const auto snapshot = bridge->currentSnapshot();
            const auto status = bridge->currentStatus();
            // Held on to across a few publications of the worker.
            for (int i = 0; i < 50 && snapshot && status; ++i) {
                EXPECT_EQ(snapshot->actors.size(), 4u);
                EXPECT_EQ(status->health, test::kStubMissionHealth);
                std::this_thread::yield();
            }
        }
    });
    while (!done) {
        // The kind and the text are read one after the other while the worker may change them in
        // between, so they are checked singly and never against each other.
        const LegacyFaultKind kind = bridge->faultKind;
        const std::string detail = bridge->faultDetail.load();
        EXPECT_TRUE(kind == LegacyFaultKind::None || kind == LegacyFaultKind::GuestExecution);
        // A text is seen either empty or complete. Anything else would mean it was read while half
        // written.
        EXPECT_TRUE(detail.empty() || detail == stopText) << detail;
        EXPECT_EQ(bridge->currentSnapshot().get(), &bridge->heldFrame.load()->snapshot->snapshot);
    }
    worker.join();
    observer.join();
    EXPECT_EQ(bridge->faultKind, LegacyFaultKind::GuestExecution);
    EXPECT_EQ(bridge->faultDetail.load(), stopText);
    bridge->heldFrameActive = false;
    bridge->heldFrame.store(nullptr);
    EXPECT_EQ(bridge->currentSnapshot(), nullptr); // the halt frame has none
}

} // namespace
} // namespace cx::game
