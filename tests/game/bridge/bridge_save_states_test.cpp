/*
 * Drives the bridge's saves, restores, mission restarts, campaign carries and rollbacks against a
 * stub mission. The tests usually capture a state, disturb the guest and the bridge's host-side
 * fields, run the operation and compare guest, frame and fields with what was captured. Two rules
 * about the frame sequence run through them: a restore or restart publishes one new frame above
 * all earlier ones, while a refused or rolled-back write leaves the sequence and the published
 * frame as they were. Baselines must therefore be taken after the setup and directly before the
 * operation. The last test repeats saves and restores on a worker thread while others read frames.
 */
#include "core/thread_id.h"
#include "game/bridge/bridge_write_rollback.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/frame/legacy_guest_frame_records.h"
#include "support/bridge/presentation_frame_compare.h"
#include "support/bridge/stub_bridge.h"
#include "support/bridge/stub_mission.h"
#include "support/disc/stub_mission_disc.h"
#include "support/machine/mips_code.h"
#include "support/machine/routine_stubs.h"
#include "support/vm/vm_checkpoint_compare.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace cx::game {
namespace {

using test::readHalf;
using test::readWord;
using test::writeHalf;
using test::writeWord;

// A save can be moved but not copied, and the move cannot throw, so a finished save can replace a
// slot's earlier one without failing half way.
static_assert(!std::is_copy_constructible_v<LegacyBridgeSaveState>);
static_assert(!std::is_copy_assignable_v<LegacyBridgeSaveState>);
static_assert(std::is_nothrow_move_constructible_v<LegacyBridgeSaveState>);
static_assert(std::is_nothrow_move_assignable_v<LegacyBridgeSaveState>);

const LegacyNativeMissionBridgeProfile kSavesProfile;

const std::uint32_t kGameState = LegacyGuestFrameProfile{}.gameState;
const std::uint32_t kGameplayRoutine = LegacyGuestFrameProfile{}.gameplayRoutine;
// The retail routines that a weapon switch calls (switch, reset, model, display, refresh).
constexpr std::array<std::uint32_t, 5> kWeaponRoutines{0x80045E24, 0x80045C04, 0x80023214, 0x800923F8,
                                                       0x80040294};
// The guest's pending fade: its tag, record, entry index and done words, and the retail fade routine.
constexpr std::uint32_t kFadeTagWord = 0x801163c4;
constexpr std::uint32_t kFadeRecordWord = 0x801163c8;
constexpr std::uint32_t kFadeIndexHalf = 0x801163cc;
constexpr std::uint32_t kFadeDoneWord = 0x801163d0;
constexpr std::uint32_t kFadeRoutine = 0x800c087c;
// Free guest RAM for a fade record, a marker word and a routine of the test's own.
constexpr std::uint32_t kFadeRecord = 0x801E4000;
// Fade stubs write 1 here, so the word tells whether a fade's change to the guest was kept or
// undone.
constexpr std::uint32_t kMarker = 0x801E4100;
constexpr std::uint32_t kMovingRoutine = 0x801E3000;

// Stubs that return at every weapon-switch routine.
void placeWeaponRoutines(test::RoutineStubs& stubs) {
    // Element 0 is the routine that the failed-carry test binds again to make a switch go wrong.
    for (const std::uint32_t routine : kWeaponRoutines) {
        stubs.place(routine);
    }
}

// Object 1's health (object record halfword +64), which the frames of makeFramesMove take down.
std::int16_t objectHealth(LegacyNativeMissionBridge& bridge) {
    // Read as a signed halfword, matching the int16_t that the health comparisons use.
    return static_cast<std::int16_t>(readHalf(bridge, test::stubMissionObject(1) + 64));
}

// Makes every gameplay frame move the guest: object 1 loses one health and object 2 gains three, by guest code,
// so that consecutive frames differ and a restored guest repeats them only if all of it came back.
void makeFramesMove(LegacyNativeMissionBridge& bridge) {
    using namespace test::mips;
    const std::uint32_t one = test::stubMissionObject(1) + 64;
    const std::uint32_t two = test::stubMissionObject(2) + 64;
    // A MIPS load or store sign-extends its 16-bit offset, so the upper half must be rounded up
    // when the lower half is 0x8000 or more. For 0x80109000 the low part is -0x7000 and the high
    // part 0x8011, and 0x80110000 - 0x7000 gives the address back.
    const auto high = [](std::uint32_t address) { return (address + 0x8000) >> 16; };
    const auto low = [](std::uint32_t address) {
        return static_cast<std::int32_t>(static_cast<std::int16_t>(address & 0xFFFF));
    };
    // The routine loads the upper half once and uses it for both objects, so it works only if both
    // addresses share it.
    ASSERT_EQ(high(one), high(two));
    const std::array<std::uint32_t, 9> routine{
        lui(t0, high(one)), lw(t1, low(one), t0), addiu(t1, t1, -1), sw(t1, low(one), t0),
        lw(t2, low(two), t0), addiu(t2, t2, 3),  sw(t2, low(two), t0), jr(ra),
        nop,
    };
    for (std::size_t i = 0; i < routine.size(); ++i) {
        writeWord(bridge, kMovingRoutine + 4 * static_cast<std::uint32_t>(i), routine[i]);
    }
    // Overwrites the start of the gameplay routine with a jump to the code above. ori does not
    // sign-extend, so the address splits plainly into 0x801E and 0x3000. The jump leaves ra alone,
    // so the moving routine returns straight to the gameplay routine's caller. The nop fills the
    // jump's delay slot.
    const std::array<std::uint32_t, 4> jump{lui(t0, kMovingRoutine >> 16), ori(t0, t0, kMovingRoutine & 0xFFFF),
                                            jr(t0), nop};
    for (std::size_t i = 0; i < jump.size(); ++i) {
        writeWord(bridge, kGameplayRoutine + 4 * static_cast<std::uint32_t>(i), jump[i]);
    }
}

// Everything a carry or a refused operation could touch: the whole guest, the frames and the bridge's state.
struct BridgeCapture {
    LegacyVmCheckpoint guest;
    // Frames are compared by pointer, so publishing a new frame with equal contents still counts
    // as a change.
    LegacyNativeMissionBridge::FramePointer published;
    LegacyNativeMissionBridge::FramePointer missionStartFrame;
    // Stays empty when the bridge has no mission-start checkpoint.
    std::vector<std::uint8_t> missionStartRam;
    std::uint64_t sequence = 0;
    std::uint64_t guestFrameCounter = 0;
    std::uint8_t reuseCount = 0;
    std::uint8_t pendingOutcome = 0;
    std::uint16_t padButtons = 0;
    bool running = false;
    bool stopped = false;
    bool ended = false;
    LegacyFaultKind faultKind = LegacyFaultKind::None;
    std::string faultDetail;
};

// Reads the bridge without running a frame. Take it after the last setup step, because whatever
// the setup changes later would be blamed on the operation under test.
BridgeCapture captureBridge(LegacyNativeMissionBridge& bridge) {
    // These three initializers are positional and must keep the order of the first three members.
    BridgeCapture c{bridge.vm->captureCheckpoint(), bridge.publishedFrame.load(), bridge.missionStartFrame};
    if (bridge.missionStartCheckpoint) {
        c.missionStartRam = bridge.missionStartCheckpoint->ram;
    }
    c.sequence = bridge.sequence;
    c.guestFrameCounter = bridge.guestFrameCounter;
    c.reuseCount = bridge.reuseCount;
    c.pendingOutcome = bridge.pendingOutcome;
    c.padButtons = bridge.padButtons;
    c.running = bridge.running;
    c.stopped = bridge.stopped;
    c.ended = bridge.ended;
    c.faultKind = bridge.faultKind;
    c.faultDetail = bridge.faultDetail.load();
    return c;
}

// Compares just the fields BridgeCapture holds. A test that cares about another one, as the
// rollback test does about park2Meter, has to check it itself.
void expectUnchanged(LegacyNativeMissionBridge& bridge, const BridgeCapture& before, std::string_view what) {
    test::expectSameCheckpoint(bridge.vm->captureCheckpoint(), before.guest, what);
    EXPECT_EQ(bridge.publishedFrame.load(), before.published) << what;
    EXPECT_EQ(bridge.missionStartFrame, before.missionStartFrame) << what;
    // Needed before the next line reads through the checkpoint, so this helper works only on a
    // bridge that has a mission start.
    ASSERT_TRUE(bridge.missionStartCheckpoint) << what;
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole RAM image.
    EXPECT_TRUE(bridge.missionStartCheckpoint->ram == before.missionStartRam) << what;
    EXPECT_EQ(bridge.sequence, before.sequence) << what;
    EXPECT_EQ(bridge.guestFrameCounter, before.guestFrameCounter) << what;
    EXPECT_EQ(bridge.reuseCount, before.reuseCount) << what;
    EXPECT_EQ(bridge.pendingOutcome, before.pendingOutcome) << what;
    EXPECT_EQ(bridge.padButtons, before.padButtons) << what;
    EXPECT_EQ(bridge.running, before.running) << what;
    EXPECT_EQ(bridge.stopped, before.stopped) << what;
    EXPECT_EQ(bridge.ended, before.ended) << what;
    EXPECT_EQ(bridge.faultKind, before.faultKind) << what;
    EXPECT_EQ(bridge.faultDetail.load(), before.faultDetail) << what;
}

// Expects one frame to have been published since the sequence was at the given number, no more and
// no fewer, with the bridge's own counter in step with that frame.
void expectRunningWithFreshFrame(const LegacyNativeMissionBridge& bridge, std::uint64_t above) {
    EXPECT_TRUE(bridge.running) << bridge.faultDetail;
    EXPECT_FALSE(bridge.stopped);
    EXPECT_FALSE(bridge.ended);
    EXPECT_EQ(bridge.faultKind, LegacyFaultKind::None);
    const auto frame = bridge.publishedFrame.load();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->sequence, above + 1);
    EXPECT_EQ(bridge.sequence, above + 1);
    EXPECT_TRUE(frame->isUsable(above));
}

// The guest's inventory as the status reads it, written through the VM.
void writeInventory(LegacyNativeMissionBridge& bridge, const LegacyInventoryRecord& inventory) {
    ASSERT_TRUE(bridge.vm->writeGuestInventory(inventory, kSavesProfile));
    // The status comes from the published frame and not from guest RAM, so the new inventory shows
    // only after a refresh. The refresh also raises the sequence, so callers read their baseline
    // afterwards.
    ASSERT_TRUE(bridge.refreshPresentation());
    ASSERT_EQ(bridge.currentStatus()->inventory, inventory);
}

TEST(BridgeSaveStates, CaptureTakesTheGuestTheFrameAndTheBridgeState) {
    const auto bridge = test::runningStubBridge();
    bridge->runFrame({});
    // The host-side fields get distinctive values, so that one the capture forgets would show up
    // as a default in the save.
    bridge->padButtons = 0x0040;
    bridge->padAxes = {1, 2, 3, 4};
    bridge->extraButtons = 0x0008;
    bridge->retailCheckpointWord = 7;
    bridge->reportedOutcome = legacy_outcome::kMissionFailed;
    bridge->movieCounter = 3;
    bridge->pendingMovie = 2;
    const auto frame = bridge->publishedFrame.load();

    ASSERT_TRUE(bridge->captureSaveState(bridge->quickSave)) << bridge->faultDetail;
    ASSERT_TRUE(bridge->quickSave);
    const LegacyBridgeSaveState& save = *bridge->quickSave;
    test::expectSameCheckpoint(save.checkpoint, bridge->vm->captureCheckpoint(), "capture");
    EXPECT_EQ(save.frame, frame);
    EXPECT_EQ(save.padButtons, 0x0040);
    EXPECT_EQ(save.padAxes, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(save.extraButtons, 0x0008);
    // One frame was run, so the guest counter stands at 1, while the sequence below is 2 because
    // the bridge had already published a frame before it.
    EXPECT_EQ(save.guestFrameCounter, 1u);
    EXPECT_EQ(save.retailCheckpointWord, std::optional<std::uint32_t>{7});
    EXPECT_EQ(save.reportedOutcome, legacy_outcome::kMissionFailed);
    EXPECT_EQ(save.movieCounter, 3u);
    EXPECT_EQ(save.pendingMovie, std::optional<std::uint64_t>{2});
    EXPECT_TRUE(save.playerControlReady);
    EXPECT_FALSE(save.ended);
    // The capture fills the slot it is given and leaves the other one empty.
    EXPECT_FALSE(bridge->autoCheckpoint);
    // Capturing changes nothing of the bridge.
    EXPECT_EQ(bridge->publishedFrame.load(), frame);
    EXPECT_EQ(bridge->sequence, 2u);

    // A second capture replaces the slot's save.
    bridge->runFrame({});
    ASSERT_TRUE(bridge->captureSaveState(bridge->quickSave));
    EXPECT_EQ(bridge->quickSave->guestFrameCounter, 2u);
    EXPECT_EQ(bridge->quickSave->frame, bridge->publishedFrame.load());
}

// Each case starts from a bridge that can be saved and spoils one condition. A refusal must leave
// the guest, the frame and the slot as they were, whether the slot is full or empty.
TEST(BridgeSaveStates, CaptureOutsideACalmMomentOfPlayIsRefusedAndChangesNothing) {
    struct Case {
        const char* name;
        void (*prepare)(LegacyNativeMissionBridge&);
    };
    const Case cases[] = {
        {"a reused snapshot",
         [](LegacyNativeMissionBridge& b) {
             // An impossible room count makes the snapshot unreadable, so the frame falls back on
             // the previous one and counts a reuse. Such a frame no longer describes the guest.
             writeWord(b, LegacyMissionSnapshotProfile{}.roomCountAddress, 0xFFFFFFFF);
             b.runFrame({});
             ASSERT_EQ(b.reuseCount, 1);
         }},
        {"game state 2", [](LegacyNativeMissionBridge& b) { writeWord(b, kGameState, 2); }},
        {"game state 9", [](LegacyNativeMissionBridge& b) { writeWord(b, kGameState, 9); }},
        {"movie due", [](LegacyNativeMissionBridge& b) { b.pendingOutcome = legacy_outcome::kMovieDue; }},
        {"complete pending",
         [](LegacyNativeMissionBridge& b) { b.pendingOutcome = legacy_outcome::kMissionComplete; }},
        {"failed pending",
         [](LegacyNativeMissionBridge& b) { b.pendingOutcome = legacy_outcome::kMissionFailed; }},
        {"movie armed", [](LegacyNativeMissionBridge& b) { b.movieArmed = true; }},
        {"stale frame", [](LegacyNativeMissionBridge& b) { ++b.guestFrameCounter; }},
        {"mission-end status",
         [](LegacyNativeMissionBridge& b) {
             ASSERT_TRUE(b.vm->cpu.writeByte(kSavesProfile.statusByteA, 1));
             // The status byte must pass through a frame first, because the flag is looked for in
             // the published status.
             b.runFrame({});
             ASSERT_TRUE(b.currentStatus()->statusFlagA);
         }},
        {"ended", [](LegacyNativeMissionBridge& b) { b.ended = true; }},
        {"stopped", [](LegacyNativeMissionBridge& b) { b.stopped = true; }},
        {"not running", [](LegacyNativeMissionBridge& b) { b.running = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bridge = test::runningStubBridge();
        // Shows that this bridge could be saved before the case spoils it, and gives the slot a
        // save that the refusal must not destroy.
        ASSERT_TRUE(bridge->captureSaveState(bridge->autoCheckpoint));
        const auto earlier = bridge->autoCheckpoint->frame;
        c.prepare(*bridge);
        // A preparation that halted the bridge would get the refusal for the wrong reason.
        ASSERT_EQ(bridge->faultKind, LegacyFaultKind::None) << bridge->faultDetail;
        const BridgeCapture before = captureBridge(*bridge);

        EXPECT_FALSE(bridge->captureSaveState(bridge->autoCheckpoint));
        expectUnchanged(*bridge, before, c.name);
        ASSERT_TRUE(bridge->autoCheckpoint); // the slot keeps its earlier save
        EXPECT_EQ(bridge->autoCheckpoint->frame, earlier);
        // The same refusal with an empty slot: no half-made save may appear in it.
        EXPECT_FALSE(bridge->captureSaveState(bridge->quickSave));
        EXPECT_FALSE(bridge->quickSave);
    }
    // A bridge that never booted has nothing to save.
    const auto halted = std::make_unique<LegacyNativeMissionBridge>(
        1, -1, test::missionImageWithExecutable(test::stubMissionExecutable(4)), false);
    EXPECT_FALSE(halted->captureSaveState(halted->quickSave));
    EXPECT_FALSE(halted->quickSave);
}

// A restore must do two things at once: bring the guest and the saved host fields back, and go on
// counting the sequence so that readers take the result for a new frame.
TEST(BridgeSaveStates, RestorePutsTheSaveBackAndPublishesAboveEveryEarlierFrame) {
    const auto bridge = test::runningStubBridge();
    makeFramesMove(*bridge);
    bridge->runFrame({});
    bridge->padButtons = 0x1000;
    bridge->padAxes = {0x10, 0x20, 0x30, 0x40};
    ASSERT_TRUE(bridge->captureSaveState(bridge->quickSave));
    // Refers to the save inside the slot and is compared again after the restore, so the restore
    // must read it and not use it up.
    const LegacyBridgeSaveState& save = *bridge->quickSave;
    const std::int16_t savedHealth = objectHealth(*bridge);

    for (int i = 0; i < 3; ++i) {
        bridge->runFrame({});
    }
    // Everything from here to the callback is state of the bridge or the VM that the restore must
    // either put back from the save or reset. The values differ from the expected ones so that a
    // forgotten field shows.
    bridge->padButtons = 0;
    bridge->padAxes = {0x80, 0x80, 0x80, 0x80};
    bridge->extraButtons = 0x0002;
    bridge->reuseCount = 3;
    bridge->park2Meter = 40;
    bridge->movieCounter = 9;
    bridge->retailCheckpointReached = true;
    bridge->vm->hostAimRay.enabled = true;
    bridge->vm->hostAimRay.directionX = 1.0;
    bridge->vm->flameLosOverridePresent = true;
    bridge->vm->flameLosOverride = true;
    bridge->vm->setLineOfSightCallback([](const LegacyNativePoint&, const LegacyNativePoint&, bool) { return true; });
    const std::uint64_t sequence = bridge->sequence;
    // Three frames took one health each, which proves that the guest has moved away from the save.
    ASSERT_EQ(objectHealth(*bridge), savedHealth - 3);

    ASSERT_TRUE(bridge->restoreSaveState(save, false)) << bridge->faultDetail;
    expectRunningWithFreshFrame(*bridge, sequence);
    test::expectSameCheckpoint(bridge->vm->captureCheckpoint(), save.checkpoint, "restored guest");
    EXPECT_EQ(objectHealth(*bridge), savedHealth);
    EXPECT_EQ(bridge->padButtons, 0x1000);
    EXPECT_EQ(bridge->padAxes, (std::array<std::uint8_t, 4>{0x10, 0x20, 0x30, 0x40}));
    // The value set after the save must not leak into the restored game.
    EXPECT_EQ(bridge->extraButtons, 0);
    // The guest's counter goes back to 1 with the save, unlike the sequence, which has just risen.
    EXPECT_EQ(bridge->guestFrameCounter, 1u);
    EXPECT_EQ(bridge->reuseCount, 0);
    EXPECT_EQ(bridge->park2Meter, 0);
    EXPECT_EQ(bridge->movieCounter, 0u);
    EXPECT_FALSE(bridge->retailCheckpointReached);
    EXPECT_EQ(bridge->vm->hostAimRay, LegacyHostAimRay{});
    EXPECT_FALSE(bridge->vm->flameLosOverridePresent);
    EXPECT_FALSE(bridge->vm->flameLosOverride);
    // The restore must also drop the host's line-of-sight callback, which was installed after the
    // save.
    EXPECT_FALSE(bridge->vm->lineOfSight);
    const auto frame = bridge->publishedFrame.load();
    EXPECT_EQ(frame->guestFrameCounter, 1u);
    test::expectSameFrameButSequence(*save.frame, *frame, "the save's frame read again");

    // A save can be loaded again and again; the sequence keeps rising.
    bridge->runFrame({});
    ASSERT_TRUE(bridge->restoreSaveState(save, false));
    // The first restore took sequence + 1 and the frame sequence + 2, so the second restore must
    // publish sequence + 3.
    expectRunningWithFreshFrame(*bridge, sequence + 2);
    ASSERT_TRUE(bridge->quickSave);
}

TEST(BridgeSaveStates, RestoringBringsAHaltedBridgeBack) {
    const auto bridge = test::runningStubBridge();
    ASSERT_TRUE(bridge->captureSaveState(bridge->autoCheckpoint));
    writeWord(*bridge, kSavesProfile.missionBlock,
              test::kStubMissionLifeRecord + 0x41); // no status can be read
    bridge->runFrame({});
    ASSERT_FALSE(bridge->running);
    ASSERT_TRUE(bridge->stopped);
    ASSERT_TRUE(bridge->ended);
    ASSERT_NE(bridge->faultKind, LegacyFaultKind::None);
    // The halt published a terminal frame of its own, so the restored frame has to come after that
    // one.
    const std::uint64_t haltSequence = bridge->sequence;

    ASSERT_TRUE(bridge->restoreSaveState(*bridge->autoCheckpoint, true)) << bridge->faultDetail;
    expectRunningWithFreshFrame(*bridge, haltSequence);
    EXPECT_TRUE(bridge->playerControlReady);
    // Another frame shows that the bridge really runs again: the broken mission-block word must
    // have been replaced along with the rest of the guest.
    bridge->runFrame({});
    expectRunningWithFreshFrame(*bridge, haltSequence + 1);
}

// A failed fade does not fail the restore. The bridge must still come up running with one fresh
// frame, as if no fade had been asked for.
TEST(BridgeSaveStates, RestoreRunsThePendingFadeAndGoesBackWhenItFails) {
    struct Case {
        bool runFade;
        bool fadeReturns;
        std::uint32_t marker; // what the guest holds afterwards
    };
    const std::array<Case, 3> cases{{
        {true, true, 1},   // the fade ran and its change stays
        {true, false, 0},  // the fade failed after writing: the save is put back again
        {false, true, 0},  // not asked for
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.runFade << c.fadeReturns);
        const auto bridge = test::runningStubBridge();
        // Together these words describe a fade still to be run: the tag 7 matches the word at
        // record +4, and the done word is zero. They are written before the capture so that the
        // save holds them.
        writeWord(*bridge, kFadeTagWord, 7);
        writeWord(*bridge, kFadeRecordWord, kFadeRecord);
        ASSERT_TRUE(bridge->vm->cpu.writeHalf(kFadeIndexHalf, 0));
        writeWord(*bridge, kFadeDoneWord, 0);
        writeWord(*bridge, kFadeRecord + 4, 7);
        ASSERT_TRUE(bridge->vm->cpu.writeByte(kFadeRecord + 12, 1));
        ASSERT_TRUE(bridge->captureSaveState(bridge->quickSave));
        test::RoutineStubs stubs(*bridge->vm);
        // Writes the marker on entry, so even a fade that then fails has changed the guest and
        // leaves something to undo.
        const auto mark = [](LegacyGameplayVm& vm) { vm.cpu.writeWord(kMarker, 1); };
        if (c.fadeReturns) {
            stubs.place(kFadeRoutine, mark);
        } else {
            stubs.refuse(kFadeRoutine, mark);
        }
        const std::uint64_t sequence = bridge->sequence;

        ASSERT_TRUE(bridge->restoreSaveState(*bridge->quickSave, c.runFade)) << bridge->faultDetail;
        expectRunningWithFreshFrame(*bridge, sequence);
        // Called once even when it fails, so there is no second try, and not at all when the
        // caller did not ask for the fade.
        EXPECT_EQ(stubs.calls().size(), c.runFade ? 1u : 0u);
        // In the failing case the routine did write 1. Reading 0 here means the save was put back
        // a second time.
        EXPECT_EQ(readWord(*bridge, kMarker), c.marker);
    }
}

// A guest that may be only partly restored must not go on running, so the failure has to end in a
// halt with a terminal frame.
TEST(BridgeSaveStates, RestoreThatCannotPutTheGuestBackHalts) {
    const auto bridge = test::runningStubBridge();
    const LegacyBridgeSaveState empty; // a checkpoint of no guest
    const std::uint64_t sequence = bridge->sequence;
    EXPECT_FALSE(bridge->restoreSaveState(empty, false));
    EXPECT_FALSE(bridge->running);
    EXPECT_TRUE(bridge->stopped);
    EXPECT_EQ(bridge->faultKind, LegacyFaultKind::GuestExecution);
    EXPECT_EQ(bridge->sequence, sequence + 1);

    // Without a VM a restore halts at once.
    auto storage = std::make_shared<LegacyMissionImage::Storage>(test::sharedOpenedMissionDisc().image.storage());
    storage->cuePath = "/nonexistent/mission.cue";
    const auto none = std::make_unique<LegacyNativeMissionBridge>(1, 1, LegacyMissionImage(storage), false);
    ASSERT_EQ(none->vm, nullptr);
    EXPECT_FALSE(none->restoreSaveState(empty, false));
    EXPECT_TRUE(none->stopped);
    // A restart has no VM to work on either, and must leave the bridge stopped instead of bringing
    // it back.
    none->restartFromMissionStart();
    EXPECT_TRUE(none->stopped);
    EXPECT_FALSE(none->running);
}

// A restored guest must not merely look the same but behave the same: equal input has to give
// equal frames for ten steps. A difference in state that the first frame does not show yet can
// surface in a later one.
TEST(BridgeSaveStates, TenStepsAfterALoadRepeatTheTenStepsAfterTheSave) {
    const auto bridge = test::runningStubBridge();
    makeFramesMove(*bridge);
    bridge->runFrame({});
    ASSERT_TRUE(bridge->captureSaveState(bridge->quickSave));

    const auto tenSteps = [&bridge] {
        std::vector<LegacyNativeMissionBridge::FramePointer> frames;
        for (std::uint16_t step = 0; step < 10; ++step) {
            // A different button and stick value at every step, so the two runs also depend on the
            // input being applied alike. The axis reaches 9 * 20 = 180 and fits in a byte.
            bridge->padButtons = static_cast<std::uint16_t>(1u << step);
            bridge->padAxes = {static_cast<std::uint8_t>(step * 20), 0x80, 0x80, 0x80};
            bridge->runFrame({});
            // The lambda returns a value, which rules out the ASSERT macros here.
            EXPECT_TRUE(bridge->running) << bridge->faultDetail;
            frames.push_back(bridge->publishedFrame.load());
        }
        return frames;
    };
    const auto first = tenSteps();
    ASSERT_TRUE(bridge->restoreSaveState(*bridge->quickSave, false)) << bridge->faultDetail;
    const auto second = tenSteps();

    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        test::expectSameFrameButSequence(*first[i], *second[i], "step " + std::to_string(i));
        // Each repeated frame must lie above the last one of the first run, so a reader never
        // takes it for one already seen.
        EXPECT_GT(second[i]->sequence, first.back()->sequence);
    }
    // The steps did move the guest.
    EXPECT_FALSE(first.front()->snapshot == first.back()->snapshot);
}

TEST(BridgeSaveStates, RestartGoesBackToTheMissionStartAndDropsTheAutomaticCheckpoint) {
    const auto bridge = test::runningStubBridge();
    makeFramesMove(*bridge);
    const LegacyVmCheckpoint& start = *bridge->missionStartCheckpoint;
    for (int i = 0; i < 4; ++i) {
        bridge->runFrame({});
    }
    ASSERT_TRUE(bridge->captureSaveState(bridge->autoCheckpoint));
    // Both slots are filled, because the restart must treat them differently: the automatic
    // checkpoint goes and the quick save stays.
    ASSERT_TRUE(bridge->captureSaveState(bridge->quickSave));
    // From here on the host-side fields get values that differ from a fresh mission's, so that
    // each one the restart forgets to reset shows.
    bridge->padButtons = 0x00FF;
    bridge->padAxes = {0, 0, 0, 0};
    bridge->extraButtons = 0x0100;
    bridge->allWeaponsInventory.engaged = true;
    bridge->allWeaponsInventory.inventory.weaponMask = 0x3FFFFFF;
    bridge->weakEnemies = true;
    bridge->park2Meter = 60;
    bridge->retailCheckpointWord = 4;
    bridge->retailCheckpointReached = true;
    bridge->reportedOutcome = legacy_outcome::kMissionFailed;
    bridge->movieCounter = 2;
    bridge->pendingMovie = 1;
    bridge->vm->hostAimRay.enabled = true;
    const std::uint64_t sequence = bridge->sequence;

    bridge->restartFromMissionStart();
    expectRunningWithFreshFrame(*bridge, sequence);
    // Compares the guest with the checkpoint held since before the four frames, which had taken
    // health from object 1.
    test::expectSameCheckpoint(bridge->vm->captureCheckpoint(), start, "mission start");
    EXPECT_FALSE(bridge->autoCheckpoint);
    EXPECT_TRUE(bridge->quickSave); // a quick save survives a restart
    EXPECT_EQ(bridge->padButtons, 0);
    // 0x80 is the middle of a stick's byte range, so the sticks are back at rest and not pushed to
    // a corner.
    EXPECT_EQ(bridge->padAxes, (std::array<std::uint8_t, 4>{0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(bridge->extraButtons, 0);
    EXPECT_EQ(bridge->allWeaponsInventory.engaged, false);
    EXPECT_EQ(bridge->allWeaponsInventory.inventory, LegacyInventoryRecord{});
    EXPECT_FALSE(bridge->weakEnemies);
    EXPECT_EQ(bridge->park2Meter, 0);
    // Zero, because the mission start lies before the first gameplay frame.
    EXPECT_EQ(bridge->guestFrameCounter, 0u);
    EXPECT_FALSE(bridge->retailCheckpointWord);
    EXPECT_FALSE(bridge->retailCheckpointReached);
    EXPECT_EQ(bridge->pendingOutcome, 0);
    EXPECT_EQ(bridge->reportedOutcome, 0);
    EXPECT_EQ(bridge->movieCounter, 0u);
    EXPECT_FALSE(bridge->pendingMovie);
    EXPECT_FALSE(bridge->movieArmed);
    EXPECT_FALSE(bridge->vm->hostAimRay.enabled);
    EXPECT_TRUE(bridge->playerControlReady);
    test::expectSameFrameButSequence(*bridge->missionStartFrame, *bridge->publishedFrame.load(), "start frame");
}

TEST(BridgeSaveStates, RestartRevivesAHaltedBridgeAndRecomputesTheIntroRule) {
    const auto bridge = test::runningStubBridge(0); // mission index 0: control waits for actor 35, which the stub lacks
    ASSERT_FALSE(bridge->playerControlReady);
    // The halt publishes a terminal frame, so the sequence is read after it.
    bridge->halt();
    ASSERT_TRUE(bridge->playerControlReady); // a halt hands control back
    const std::uint64_t sequence = bridge->sequence;
    bridge->restartFromMissionStart();
    expectRunningWithFreshFrame(*bridge, sequence);
    // Control is withheld again: the restart applies the rule of the mission's intro afresh and
    // does not keep the value the halt had set.
    EXPECT_FALSE(bridge->playerControlReady);

    // Without a mission-start checkpoint there is nothing to restart from.
    bridge->missionStartCheckpoint.reset();
    bridge->restartFromMissionStart();
    EXPECT_FALSE(bridge->running);
    EXPECT_TRUE(bridge->stopped);
    // One frame came from the successful restart and one from the halt that this failed one ends
    // in.
    EXPECT_EQ(bridge->sequence, sequence + 2);
}

// A carry that both operations accept: the current slot 3 is in the mask, and 21 is the highest
// slot that can be carried.
CampaignCarryState sampleCarry() {
    CampaignCarryState carry;
    carry.currentWeaponSlot = 3;
    carry.weaponMask = (1u << 0) | (1u << 3) | (1u << 21);
    // Every slot gets its own amounts, slot 3 for example 103 and 203, including slots that the
    // mask does not hold. That lets the tests tell which slots an operation takes over and whether
    // any were mixed up.
    for (std::size_t i = 0; i < kLegacyWeaponSlotCount; ++i) {
        carry.ammo[i] = static_cast<std::int16_t>(100 + i);
        carry.maximum[i] = static_cast<std::int16_t>(200 + i);
    }
    carry.health = 77;
    carry.armour = 33;
    return carry;
}

// What the mission holds before the carry: slots 1 and 23 with their own amounts, slot 1 in the hand.
LegacyInventoryRecord missionInventory() {
    LegacyInventoryRecord inventory;
    inventory.currentWeaponSlot = 1;
    inventory.weaponMask = (1u << 1) | (1u << 23);
    inventory.ammo[1] = 11;
    inventory.maximum[1] = 12;
    inventory.ammo[23] = 13;
    inventory.maximum[23] = 14;
    return inventory;
}

// The carry adds to what the mission gives instead of replacing it, and the result becomes the
// state a restart returns to.
TEST(BridgeCampaignCarry, CarryWritesTheWeaponsHealthAndArmourAndBecomesTheMissionStart) {
    const auto bridge = test::runningStubBridge();
    writeInventory(*bridge, missionInventory());
    // Placed after the inventory was written, so the recorded calls belong to the carry alone.
    test::RoutineStubs stubs(*bridge->vm);
    placeWeaponRoutines(stubs);
    const std::uint64_t sequence = bridge->sequence;

    ASSERT_TRUE(bridge->applyCampaignCarry(sampleCarry())) << bridge->faultDetail;
    expectRunningWithFreshFrame(*bridge, sequence);
    EXPECT_EQ(stubs.calls().size(), kWeaponRoutines.size()); // the weapon in the hand changed
    LegacyInventoryRecord expected = missionInventory();
    expected.currentWeaponSlot = 3;
    expected.weaponMask |= (1u << 0) | (1u << 3) | (1u << 21);
    // Only the slots in the carry's mask take its amounts. Slot 1 is not among them and keeps 11
    // and 12, and slot 23 keeps 13 and 14.
    for (const std::size_t slot : {0u, 3u, 21u}) {
        expected.ammo[slot] = static_cast<std::uint16_t>(100 + slot);
        expected.maximum[slot] = static_cast<std::uint16_t>(200 + slot);
    }
    const auto status = bridge->currentStatus();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->inventory, expected);
    EXPECT_EQ(status->health, 77);
    EXPECT_EQ(status->armour, 33);
    // Health is held in two places, the life record behind the status and the player's object
    // record, and the carry must write both.
    EXPECT_EQ(bridge->currentSnapshot()->actors[0].health, 77); // the object record's copy
    EXPECT_EQ(bridge->missionStartFrame, bridge->publishedFrame.load());
    test::expectSameCheckpoint(*bridge->missionStartCheckpoint, bridge->vm->captureCheckpoint(), "new start");

    // A restart comes back to the carried state, not to the boot's.
    for (int i = 0; i < 3; ++i) {
        bridge->runFrame({});
    }
    // Lowers the health in the life record after the carry, so that reading 77 after the restart
    // cannot be left over from before it.
    ASSERT_TRUE(bridge->vm->cpu.writeHalf(test::kStubMissionLifeRecord + 8, 5));
    bridge->restartFromMissionStart();
    ASSERT_TRUE(bridge->running) << bridge->faultDetail;
    EXPECT_EQ(bridge->currentStatus()->health, 77);
    EXPECT_EQ(bridge->currentStatus()->inventory, expected);
}

// The carried slots are 0 to 21. A carry that names a slot outside them, a current weapon it does
// not hold or a negative amount must be refused whole, before the guest is touched.
TEST(BridgeCampaignCarry, RefusedCarriesAndInventoryRestoresChangeNothing) {
    struct Case {
        const char* name;
        void (*change)(CampaignCarryState&);
    };
    const Case cases[] = {
        {"current slot 22", [](CampaignCarryState& c) { c.currentWeaponSlot = 22; }},
        {"current slot 22 with mask bit 22",
         [](CampaignCarryState& c) {
             c.currentWeaponSlot = 22;
             c.weaponMask |= 1u << 22;
         }},
        {"mask bit 22", [](CampaignCarryState& c) { c.weaponMask |= 1u << 22; }},
        {"mask bit 31", [](CampaignCarryState& c) { c.weaponMask |= 1u << 31; }},
        {"current slot 26", [](CampaignCarryState& c) { c.currentWeaponSlot = 26; }},
        {"current slot not held", [](CampaignCarryState& c) { c.currentWeaponSlot = 4; }},
        {"negative health", [](CampaignCarryState& c) { c.health = -1; }},
        {"negative armour", [](CampaignCarryState& c) { c.armour = -1; }},
    };
    const auto bridge = test::runningStubBridge();
    writeInventory(*bridge, missionInventory());
    test::RoutineStubs stubs(*bridge->vm);
    placeWeaponRoutines(stubs);
    // One capture serves all the cases, since none of them may change anything.
    const BridgeCapture before = captureBridge(*bridge);
    for (const Case& c : cases) {
        CampaignCarryState carry = sampleCarry();
        c.change(carry);
        EXPECT_FALSE(bridge->applyCampaignCarry(carry)) << c.name;
        expectUnchanged(*bridge, before, c.name);
        // The inventory restore applies the same checks, even to health and armour, which it does
        // not write when it succeeds.
        EXPECT_FALSE(bridge->restoreInventory(carry)) << c.name;
        expectUnchanged(*bridge, before, c.name);
    }
    EXPECT_TRUE(stubs.calls().empty());

    // A carry that would do is refused while the bridge is not running or has ended.
    for (const bool endedOnly : {true, false}) {
        if (endedOnly) {
            bridge->ended = true;
        } else {
            bridge->ended = false;
            bridge->stopped = true;
        }
        // Captured anew on each pass, because the flags themselves differ between the two.
        const BridgeCapture idle = captureBridge(*bridge);
        EXPECT_FALSE(bridge->applyCampaignCarry(sampleCarry()));
        EXPECT_FALSE(bridge->restoreInventory(sampleCarry()));
        expectUnchanged(*bridge, idle, endedOnly ? "ended" : "stopped");
    }
}

// Here the carry has already begun to change the guest when it fails, so being refused in time is
// no longer enough and the changes must be undone.
TEST(BridgeCampaignCarry, AFailedCarryRollsTheGuestTheFrameAndTheSequenceBack) {
    struct Case {
        const char* name;
        bool restoreInventory;
        bool breakStatus; // the weapon switch returns but leaves no readable status: the refresh fails
    };
    const Case cases[] = {
        {"carry: weapon switch fails", false, false},
        {"carry: refresh fails", false, true},
        {"inventory: weapon switch fails", true, false},
        {"inventory: refresh fails", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bridge = test::runningStubBridge();
        writeInventory(*bridge, missionInventory());
        test::RoutineStubs stubs(*bridge->vm);
        // Sends the mission block to an address where no status can be read. The switch itself
        // returns normally, and the failure comes only at the refresh after it.
        const auto breakStatus = [](LegacyGameplayVm& vm) {
            vm.cpu.writeWord(kSavesProfile.missionBlock, test::kStubMissionLifeRecord + 0x41);
        };
        placeWeaponRoutines(stubs);
        if (c.breakStatus) {
            stubs.place(kWeaponRoutines[0], breakStatus); // bound again, with the action
        } else {
            stubs.refuse(kWeaponRoutines[0]);
        }
        // Taken after the stubs are bound, so that binding them does not count as a change.
        const BridgeCapture before = captureBridge(*bridge);

        const bool result = c.restoreInventory ? bridge->restoreInventory(sampleCarry())
                                               : bridge->applyCampaignCarry(sampleCarry());
        EXPECT_FALSE(result);
        // Shows that the operation got as far as the weapon switch. An early refusal would leave
        // the guest unchanged too and pass for a rollback.
        EXPECT_FALSE(stubs.calls().empty());
        // Running as before, with no fault kind left behind by the failed refresh, and the same mission start.
        expectUnchanged(*bridge, before, c.name);
    }
}

// The rollback under the carry and the inventory restore, driven with writes that publish a frame before they
// fail: those two publish only in their last steps, so only an allocation failure would reach this from them.
TEST(BridgeCampaignCarry, ARollbackPutsBackTheFrameAndSequenceThatTheWritePublished) {
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "the write throws" : "the write answers false");
        const auto bridge = test::runningStubBridge();
        const BridgeCapture before = captureBridge(*bridge);
        // Set after the capture, which does not hold this field, and so checked on its own at the
        // end. The write clears it, and the rollback must bring back 30.
        bridge->park2Meter = 30;
        const bool written = writeUnderRollback(*bridge, "test-write", [&] {
            EXPECT_TRUE(bridge->vm->cpu.writeHalf(test::kStubMissionLifeRecord + 8, 5));
            EXPECT_TRUE(bridge->refreshPresentation());
            // Proves that a frame really was published inside the write, so the rollback has one
            // to take back.
            EXPECT_EQ(bridge->sequence, before.sequence + 1);
            bridge->reuseCount = 3;
            bridge->park2Meter = 0;
            bridge->faultKind = LegacyFaultKind::RendererBridge;
            if (throws) {
                // The exception must not leave writeUnderRollback. It has to end in the same
                // rollback and the same false as a write that reports failure.
                throw std::bad_alloc();
            }
            return false;
        });
        EXPECT_FALSE(written);
        expectUnchanged(*bridge, before, "after the rollback");
        EXPECT_EQ(bridge->park2Meter, 30);
    }

    // A write that succeeds keeps what it did.
    const auto bridge = test::runningStubBridge();
    const std::uint64_t sequence = bridge->sequence;
    EXPECT_TRUE(writeUnderRollback(*bridge, "test-write", [&] {
        return bridge->vm->cpu.writeHalf(test::kStubMissionLifeRecord + 8, 5) && bridge->refreshPresentation();
    }));
    expectRunningWithFreshFrame(*bridge, sequence);
    EXPECT_EQ(bridge->currentStatus()->health, 5);
}

// Unlike the campaign carry, the inventory restore replaces all of slots 0 to 21, held or not.
// Slots from 22 up belong to the mission and stay, and one of them remains in the hand if it is
// truly held.
TEST(BridgeCampaignCarry, RestoreInventoryTakesCarriedSlotsAndKeepsAHeldMissionWeapon) {
    struct Case {
        const char* name;
        std::uint32_t heldSlot;
        std::uint32_t heldMask;
        std::uint32_t expectedSlot;
    };
    const Case cases[] = {
        {"slot 24 held", 24, (1u << 24) | (1u << 2), 24},
        {"slot 24 not in the mask", 24, 1u << 2, 3},
        {"a carried slot in the hand", 2, (1u << 24) | (1u << 2), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bridge = test::runningStubBridge();
        LegacyInventoryRecord held;
        held.currentWeaponSlot = c.heldSlot;
        held.weaponMask = c.heldMask;
        for (std::size_t i = 0; i < kLegacyWeaponSlotCount; ++i) {
            held.ammo[i] = static_cast<std::uint16_t>(i);
            held.maximum[i] = static_cast<std::uint16_t>(50 + i);
        }
        writeInventory(*bridge, held);
        test::RoutineStubs stubs(*bridge->vm);
        placeWeaponRoutines(stubs);
        const auto mission = bridge->missionStartCheckpoint ? bridge->missionStartFrame : nullptr;
        const std::uint64_t sequence = bridge->sequence;

        ASSERT_TRUE(bridge->restoreInventory(sampleCarry())) << bridge->faultDetail;
        expectRunningWithFreshFrame(*bridge, sequence);
        LegacyInventoryRecord expected = held;
        expected.currentWeaponSlot = c.expectedSlot;
        // 0x3FFFFF covers bits 0 to 21, which come from the carry alone, while higher bits stay.
        // Held slots 2 and 24 with carried 0, 3 and 21 give 0, 3, 21 and 24, so slot 2 is gone.
        expected.weaponMask = sampleCarry().weaponMask | (c.heldMask & ~0x3FFFFFu);
        for (std::size_t i = 0; i < 22; ++i) { // every carried slot, held or not
            expected.ammo[i] = static_cast<std::uint16_t>(100 + i);
            expected.maximum[i] = static_cast<std::uint16_t>(200 + i);
        }
        const auto status = bridge->currentStatus();
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->inventory, expected);
        // When the weapon in the hand stays the same, the switch routines must not run at all.
        EXPECT_EQ(stubs.calls().size(), c.expectedSlot == c.heldSlot ? 0u : kWeaponRoutines.size());
        // Health and armour are the mission's; the mission start stays.
        EXPECT_EQ(status->health, test::kStubMissionHealth);
        EXPECT_EQ(status->armour, 40);
        // The same pointer as before, so a later restart still goes back to the mission's own
        // start and not to this inventory.
        EXPECT_EQ(bridge->missionStartFrame, mission);
    }
}

// The session steps the bridge on a worker: the worker saves, steps and restores while the launching thread
// keeps its held frame and another thread reads the published frames, whose sequences only rise.
TEST(LegacyNativeMissionBridgeThreads, SavesAndRestoresOnAWorkerWhileOthersReadFrames) {
    const auto bridge = test::runningStubBridge();
    makeFramesMove(*bridge);
    const auto held = bridge->publishedFrame.load();
    // The frame and the thread id are stored before the flag is raised, so that a reader that sees
    // the flag also finds what it refers to.
    bridge->heldFrame.store(held);
    bridge->launchingThreadId = core::currentThreadId();
    bridge->heldFrameActive = true;

    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Stays true once a capture has worked, because a later round can still restore that save
        // if its own capture is refused.
        bool saved = false;
        for (int round = 0; round < 6; ++round) {
            // The capture stands on the left of the or, so it is tried in every round. The other
            // way round, the first success would end the attempts.
            saved = bridge->captureSaveState(bridge->quickSave) || saved;
            for (int i = 0; i < 3; ++i) {
                bridge->runFrame({});
            }
            if (saved) {
                // Even rounds ask for the pending fade and odd rounds do not, so both ways through
                // the restore run beside the readers.
                EXPECT_TRUE(bridge->restoreSaveState(*bridge->quickSave, round % 2 == 0)) << bridge->faultDetail;
            }
            if (round == 3) {
                // Happens once in the middle, after which the quick save must still be there for
                // the two remaining rounds.
                bridge->restartFromMissionStart();
            }
            // The worker is not the launching thread, so the held frame must not apply to it and
            // it sees the newest one.
            EXPECT_EQ(bridge->currentFrame(), bridge->publishedFrame.load());
        }
        EXPECT_TRUE(saved);
        // Set last, as both reading loops run until they see it.
        done = true;
    });
    std::thread observer([&] {
        std::uint64_t lastSeen = 0;
        while (!done) {
            const auto frame = bridge->currentFrame();
            ASSERT_NE(frame, nullptr);
            // The same frame may be read several times, so equal is allowed but lower is not, not
            // even across a restore or the restart.
            EXPECT_GE(frame->sequence, lastSeen);
            lastSeen = frame->sequence;
            EXPECT_TRUE(bridge->running || bridge->stopped);
            (void)bridge->playerControlReady.load();
            (void)bridge->ended.load();
        }
    });
    while (!done) {
        // This is the launching thread, so while the hold is active it must get the same frame
        // however often the worker publishes.
        EXPECT_EQ(bridge->currentFrame(), held);
        // The status must point into the held frame itself. A status taken from a newer frame
        // would not match the frame beside it.
        EXPECT_EQ(bridge->currentStatus().get(), &held->status->status);
    }
    worker.join();
    observer.join();
    // The hold is lifted only after both threads have ended, with the flag down before the frame
    // is cleared, the reverse of the setup.
    bridge->heldFrameActive = false;
    bridge->heldFrame.store(nullptr);
    EXPECT_TRUE(bridge->running) << bridge->faultDetail;
    // Without the hold the launching thread sees the newest frame again, which lies above the one
    // it kept.
    EXPECT_GT(bridge->currentFrame()->sequence, held->sequence);
}

} // namespace
} // namespace cx::game
