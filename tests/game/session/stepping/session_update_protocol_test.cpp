/*
 * Drives a gameplay session step by step and checks the order its calls must keep. update makes a
 * guest step due, runGuestUpdate runs it on the calling thread or launchAsyncGuestUpdate on a
 * worker, and finishGuestUpdate or collectAsyncGuestUpdate then imports the result. The tests work
 * on a GuestStepRig and tell the stages apart by its counters: the bridge's guest frames move when
 * the guest runs, the inventory's ticks when the step is finished. The first two tests delay a
 * worker inside a placed routine to look at the session mid-step. The later ones check how update
 * treats input, modes, events and HUD values.
 */
#include "core/thread_id.h"
#include "game/bindings/pad_buttons.h"
#include "game/session/gameplay_session.h"
#include "game/vm/frame/legacy_guest_frame_records.h"
#include "support/session/guest_step_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;

// ---- threads (also run under ThreadSanitizer) ----

// Points of the synthetic level as the VM hands them (y up): the observer in room 0, one target down the
// room and one behind the room's wall at z = 2048.
constexpr LegacyNativePoint kObserver{1000, 100, 0};
constexpr LegacyNativePoint kTargetInView{3000, 100, 0};
constexpr LegacyNativePoint kTargetBehindWall{1000, 100, 3000};

// The session's own query takes y down while the VM's takes y up, so a height of 100 becomes -100
// here. The worker passes the same points unflipped, and mixing the two conventions would test a
// different segment.
LegacyNativePoint yDown(const LegacyNativePoint& p) { return {p.x, -p.y, p.z}; }

TEST(GuestUpdateThreadsTest, AStepOnAWorkerLeavesTheLaunchingThreadTheFrameOfLaunchTime) {
    GuestStepRig rig;
    rig.play();
    // Both answers are established on this thread first, one true and one false, so that the
    // worker's answers below can be compared with known ones and a query that returns a constant
    // cannot pass.
    const bool inView = rig.session.hasLineOfSight(yDown(kObserver), yDown(kTargetInView), false);
    const bool behindWall = rig.session.hasLineOfSight(yDown(kObserver), yDown(kTargetBehindWall), false);
    ASSERT_TRUE(inView);
    ASSERT_FALSE(behindWall);

    // The retail frame holds the worker until the test lets it go. What the worker sees is written before it
    // counts down and read after the step's future has ordered it.
    std::latch entered(1);
    // Between the launch and this latch's count_down the checks are EXPECTs, not ASSERTs: an early
    // return there would leave the worker blocked in release.wait().
    std::latch release(1);
    // Empty until the worker writes them, so a VM without a lineOfSight callback fails the
    // comparisons at the end instead of passing for an answer of false.
    std::optional<bool> workerInView;
    std::optional<bool> workerBehindWall;
    std::uint32_t workerThread = 0;
    rig.stubs->place(LegacyGuestFrameProfile{}.gameplayRoutine, [&](LegacyGameplayVm& vm) {
        // This runs inside the very step that the call waits for. If it blocked here, the step
        // could never end and entered would never count down.
        rig.session.waitForGuestUpdate(); // not the launching thread: returns at once
        workerThread = core::currentThreadId();
        if (vm.lineOfSight) {
            workerInView = vm.lineOfSight(kObserver, kTargetInView, false);
            workerBehindWall = vm.lineOfSight(kObserver, kTargetBehindWall, false);
        }
        entered.count_down();
        release.wait();
    });

    // Taken before the update and kept as a pointer: the later checks compare identity, so a new
    // frame with equal contents would not pass for the held one.
    const LegacyNativeMissionBridge::FramePointer launchFrame = rig.bridge.currentFrame();
    ASSERT_TRUE(rig.session.update({}));
    // The launch depends on the update just before it, which makes the step due; launching with
    // nothing due returns false.
    ASSERT_TRUE(rig.session.launchAsyncGuestUpdate());
    entered.wait();
    EXPECT_TRUE(rig.session.guestUpdatePending());
    EXPECT_FALSE(rig.session.isAsyncGuestUpdateReady());
    EXPECT_FALSE(rig.session.launchAsyncGuestUpdate()) << "a second step while the first is out";
    EXPECT_TRUE(rig.bridge.heldFrameActive);
    EXPECT_EQ(rig.bridge.launchingThreadId, core::currentThreadId());
    EXPECT_EQ(rig.session.presentationFrame(), launchFrame);

    release.count_down();
    // Readiness is polled rather than waited for, and polling does not collect: the held frame is
    // still in place when the loop ends.
    while (!rig.session.isAsyncGuestUpdateReady()) {
        std::this_thread::yield();
    }
    // The worker has published its frame; until the collect, the launching thread keeps the one it held and
    // every other thread reads the newest.
    LegacyNativeMissionBridge::FramePointer elsewhere;
    // A short-lived thread stands for any reader that did not launch the step. Joining it at once
    // orders its write to elsewhere before the reads below.
    std::thread([&] { elsewhere = rig.session.presentationFrame(); }).join();
    ASSERT_TRUE(elsewhere);
    EXPECT_GT(elsewhere->sequence, launchFrame->sequence);
    EXPECT_EQ(rig.session.presentationFrame(), launchFrame);
    EXPECT_EQ(rig.session.bridge().currentFrame(), launchFrame);

    rig.session.collectAsyncGuestUpdate();
    EXPECT_FALSE(rig.session.guestUpdatePending());
    EXPECT_FALSE(rig.session.stepPending());
    EXPECT_FALSE(rig.session.stepDue());
    EXPECT_FALSE(rig.bridge.heldFrameActive);
    EXPECT_EQ(rig.bridge.heldFrame.load(), nullptr);
    // Collecting lets go of the held frame, so this thread now gets the very frame the other
    // thread already saw before the collect.
    EXPECT_EQ(rig.session.presentationFrame(), elsewhere);

    EXPECT_NE(workerThread, core::currentThreadId());
    EXPECT_EQ(workerInView, std::optional<bool>(true)) << "the line-of-sight object answers on the worker";
    EXPECT_EQ(workerBehindWall, std::optional<bool>(false));
    // One call in total also shows that the refused second launch did not run the guest routine.
    EXPECT_EQ(rig.stubs->calls().size(), 1u);
}

TEST(GuestUpdateThreadsTest, TheLaunchingThreadWaitsForTheStepAndCollectsItOnce) {
    GuestStepRig rig;
    rig.play();
    std::atomic<bool> finished{false};
    rig.stubs->place(LegacyGuestFrameProfile{}.gameplayRoutine, [&](LegacyGameplayVm&) {
        // The delay makes it likely that the launching thread reaches its wait while the step is
        // still running; a wait that returned early would then find finished false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    });
    // The two counters separate the stages: after the wait the frame counter has moved by one and
    // the tick count has not, and the collect moves the tick count alone.
    const std::uint64_t frames = rig.bridge.guestFrameCounter;
    const std::uint32_t ticks = rig.inventory().tickCount;
    ASSERT_TRUE(rig.session.update({}));
    ASSERT_TRUE(rig.session.launchAsyncGuestUpdate());

    // Waiting leaves the result to the collect: the step is finished but not yet imported.
    rig.session.waitForGuestUpdate();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(rig.session.isAsyncGuestUpdateReady());
    EXPECT_TRUE(rig.session.guestUpdatePending());
    EXPECT_TRUE(rig.session.stepPending());
    EXPECT_EQ(rig.inventory().tickCount, ticks);
    EXPECT_EQ(rig.bridge.guestFrameCounter, frames + 1);

    rig.session.collectAsyncGuestUpdate();
    EXPECT_EQ(rig.inventory().tickCount, ticks + 1);
    rig.session.collectAsyncGuestUpdate(); // nothing left to collect
    EXPECT_EQ(rig.inventory().tickCount, ticks + 1);
    EXPECT_EQ(rig.bridge.guestFrameCounter, frames + 1);
}

// ---- the protocol on the calling thread ----

TEST(GuestUpdateProtocol, AStepRunsOnlyWhenDueAndIsFinishedOnce) {
    GuestStepRig rig;
    rig.play();
    const std::uint64_t frames = rig.bridge.guestFrameCounter;
    const std::uint32_t ticks = rig.inventory().tickCount;
    // The totals are reached through free functions and not through the rig, so they are cleared
    // first; the values above zero further down then come from the step run here.
    resetGuestUpdateTotals();

    // Nothing runs a step that update did not make due, and a collect without a launched step does nothing.
    rig.session.runGuestUpdate();
    EXPECT_EQ(rig.bridge.guestFrameCounter, frames);
    ASSERT_TRUE(rig.session.update({}));
    EXPECT_TRUE(rig.session.stepPending());
    rig.session.collectAsyncGuestUpdate();
    EXPECT_TRUE(rig.session.stepPending());
    EXPECT_EQ(rig.inventory().tickCount, ticks);

    rig.session.runGuestUpdate();
    EXPECT_EQ(rig.bridge.guestFrameCounter, frames + 1);
    rig.session.finishGuestUpdate();
    EXPECT_FALSE(rig.session.stepPending());
    EXPECT_FALSE(rig.session.stepDue());
    EXPECT_EQ(rig.inventory().tickCount, ticks + 1);
    const GuestUpdateTotals totals = guestUpdateTotals();
    EXPECT_GT(totals.vmMilliseconds, 0.0);
    EXPECT_GT(totals.bridgeMilliseconds, 0.0);

    // With the step finished nothing is due or pending, so running and finishing again must leave
    // both counters where they were.
    rig.session.runGuestUpdate();
    rig.session.finishGuestUpdate();
    EXPECT_EQ(rig.bridge.guestFrameCounter, frames + 1);
    EXPECT_EQ(rig.inventory().tickCount, ticks + 1);
    resetGuestUpdateTotals();
    EXPECT_EQ(guestUpdateTotals().vmMilliseconds, 0.0);
    EXPECT_EQ(guestUpdateTotals().bridgeMilliseconds, 0.0);
}

TEST(GuestUpdateProtocol, WithoutItsBridgeTheSessionStopsInEveryModeAndStepsNothing) {
    for (const GameplayMode mode : {GameplayMode::Intro, GameplayMode::Gameplay}) {
        SCOPED_TRACE(static_cast<int>(mode));
        GuestStepRig rig;
        // The mode is set before the bridge goes and must survive the fault: isCinematicView still
        // answers true for Intro and false for Gameplay afterwards.
        Access::setMode(rig.session, mode, 0);
        Access::dropBridge(rig.session);
        EXPECT_FALSE(rig.session.update({}));
        EXPECT_TRUE(rig.session.faulted());
        EXPECT_TRUE(rig.session.stopped());
        EXPECT_FALSE(rig.session.stepPending());
        EXPECT_FALSE(rig.session.launchAsyncGuestUpdate());
        rig.session.runGuestUpdate();
        EXPECT_EQ(rig.session.isCinematicView(), mode == GameplayMode::Intro);
        EXPECT_FALSE(rig.session.advanceGuestAudio());
        EXPECT_FALSE(rig.session.isDemoPlaybackActive());
        EXPECT_FALSE(rig.session.readGuestVolumeLevels().valid);
        std::array<std::uint32_t, 4> frames{};
        EXPECT_EQ(rig.session.drainGuestAudio(frames), 0u);
    }
}

TEST(GuestUpdateProtocol, FinishingAStepThatWasNotDueStillTicksTheInventoryAndItsTimers) {
    const struct {
        const char* what;
        GameplayInput input;
        bool weaponChanges;
        // Both timers are compared after finishGuestUpdate, so the expected values include
        // whatever its inventory tick does to them.
        std::uint8_t cycleTimer;
        std::uint8_t switchTimer;
    } kCases[] = {
        {"nothing asked", {}, false, 0, 0},
        {"a cycle step", {.weaponCycleDelta = -1}, false, 18, 0},
        {"next weapon", {.nextWeaponPressed = true}, false, 18, 0},
        {"next and previous cancel", {.nextWeaponPressed = true, .previousWeaponPressed = true}, false, 0, 0},
        {"the guest changed the weapon", {}, true, 0, 18},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GuestStepRig rig;
        rig.play();
        // An ended bridge makes update return false with no step due, yet a step stays pending.
        // That is the state in which finishing must tick the inventory without a guest frame.
        rig.bridge.ended = true;
        const std::uint64_t frames = rig.bridge.guestFrameCounter;
        const std::uint32_t ticks = rig.inventory().tickCount;

        EXPECT_FALSE(rig.session.update(c.input));
        EXPECT_TRUE(rig.session.stepPending());
        EXPECT_FALSE(rig.session.launchAsyncGuestUpdate()) << "nothing is due";
        if (c.weaponChanges) {
            // Picks whichever of the two weapons is not current, so this is a real change whatever
            // the rig starts with. It falls between update and finish, where a guest step would
            // make it.
            rig.inventory().currentWeapon = rig.inventory().currentWeapon == kTaser ? kSilenced9mm : kTaser;
        }
        rig.session.finishGuestUpdate();
        EXPECT_EQ(rig.inventory().tickCount, ticks + 1);
        EXPECT_EQ(rig.inventory().cycleDisplayTimer, c.cycleTimer);
        EXPECT_EQ(rig.inventory().switchDisplayTimer, c.switchTimer);
        EXPECT_EQ(rig.bridge.guestFrameCounter, frames);

        rig.session.finishGuestUpdate(); // finished already
        EXPECT_EQ(rig.inventory().tickCount, ticks + 1);
    }
}

TEST(GuestUpdateProtocol, ARollLocksAimForAtLeastTenStepsUnlessAScopedWeaponAims) {
    const struct {
        WeaponId weapon;
        bool locks;
    } kCases[] = {{12, false}, {13, false}, {kSilenced9mm, true}, {kTaser, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.weapon));
        GuestStepRig rig;
        rig.play();
        rig.inventory().currentWeapon = c.weapon;
        // The lock lasts as long as the roll table but no less than ten steps: a table of 7
        // entries gives 10, one of 24 gives 24.
        const std::uint32_t lock = static_cast<std::uint32_t>(
            std::max<std::size_t>(10, rig.session.locomotion().rollTable().size()));

        rig.session.update({.aim = true, .rollHeld = true});
        if (!c.locks) {
            EXPECT_EQ(rig.session.aimLockCountdown(), 0u);
            EXPECT_FALSE(rig.session.aimBlocked());
            EXPECT_EQ(rig.bridge.padButtons & kPadL1, kPadL1) << "aim reaches the guest";
            continue;
        }
        // The roll's own step counts as the first of the lock.
        EXPECT_EQ(rig.session.aimLockCountdown(), lock - 1);
        EXPECT_TRUE(rig.session.aimBlocked());
        EXPECT_EQ(rig.bridge.padButtons & kPadL1, 0) << "aim is held off";
        // Aim held through the lock stays off even once it has run out, until aim is released.
        for (std::uint32_t step = 1; step < lock; ++step) {
            rig.session.update({.aim = true});
            EXPECT_EQ(rig.bridge.padButtons & kPadL1, 0) << "step " << step;
        }
        EXPECT_EQ(rig.session.aimLockCountdown(), 0u);
        // The count is already 0 here and aim is still refused, because the button has not been up
        // since the roll. The empty update that follows is what clears the block.
        rig.session.update({.aim = true});
        EXPECT_TRUE(rig.session.aimBlocked());
        EXPECT_EQ(rig.bridge.padButtons & kPadL1, 0);
        rig.session.update({});
        EXPECT_FALSE(rig.session.aimBlocked());
        rig.session.update({.aim = true});
        EXPECT_EQ(rig.bridge.padButtons & kPadL1, kPadL1);
    }
}

TEST(GuestUpdateProtocol, AimingStandsTheBodyStillAndABusyBodyTakesAimAway) {
    GuestStepRig rig;
    rig.play();
    rig.session.update({.forwardAxis = 1.0, .run = true, .aim = true});
    EXPECT_EQ(rig.bridge.padButtons & kPadL1, kPadL1);
    // 0x80 is the stick's centre, so full forward input together with run leaves the axis at rest
    // while aim is held.
    EXPECT_EQ(rig.bridge.padAxes[1], 0x80) << "no forward stick while aiming";

    rig.session.update({});
    for (const std::uint8_t busy : {PlayerLocomotion::Roll, PlayerLocomotion::QuickTurn, PlayerLocomotion::Interact}) {
        SCOPED_TRACE(static_cast<int>(busy));
        // The busy state is forced before each update, so that the update itself has to drop aim
        // and let the forward axis through.
        Access::locomotion(rig.session).actionState = busy;
        rig.session.update({.forwardAxis = 1.0, .aim = true});
        EXPECT_EQ(rig.bridge.padButtons & kPadL1, 0);
        EXPECT_NE(rig.bridge.padAxes[1], 0x80) << "without aim the body walks";
    }
}

TEST(GuestUpdateProtocol, ShotEventsAgeByAStepButKindFourNeverDoes) {
    GuestStepRig rig;
    rig.play();
    std::vector<ShotEvent>& events = Access::shotEvents(rig.session);
    const auto event = [](std::uint8_t kind, std::uint16_t life, std::uint32_t number) {
        ShotEvent e;
        e.kind = kind;
        e.life = life;
        e.shotNumber = number;
        return e;
    };
    // Arguments are kind, life and number. Events 1, 3 and 5 go: 1 ages from 1 to 0, while 3 and 5
    // start at 0, which drops even kind 4 and must not wrap below zero. Event 4 ages from 3 to 2;
    // 2 and 6, of kind 4, keep 1 and 9. The survivors stay in order.
    events = {event(0, 1, 1), event(4, 1, 2), event(4, 0, 3), event(2, 3, 4), event(0, 0, 5), event(4, 9, 6)};

    rig.session.update({});
    std::vector<std::pair<std::uint32_t, std::uint16_t>> left;
    for (const ShotEvent& e : rig.session.shotEvents()) {
        left.emplace_back(e.shotNumber, e.life);
    }
    EXPECT_EQ(left, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{2, 1}, {4, 2}, {6, 9}}));
}

TEST(GuestUpdateProtocol, AHighlightLastsUntilTheUpdateOnWhichItsCountRunsOut) {
    GuestStepRig rig;
    rig.play();
    // A reference into the session's own values, so the checks below see what each update changed
    // without fetching it again.
    SessionHudValues& hud = Access::hud(rig.session);
    hud.highlightedSlot = 3;
    hud.highlightedFound = true;
    hud.highlighted = 2;
    rig.session.update({});
    EXPECT_EQ(hud.highlighted, 1u);
    EXPECT_TRUE(hud.highlightedFound);
    rig.session.update({});
    EXPECT_EQ(hud.highlighted, 0u);
    EXPECT_FALSE(hud.highlightedFound);

    hud.highlightedFound = true; // a found slot without a count is left alone
    rig.session.update({});
    EXPECT_TRUE(hud.highlightedFound);
}

TEST(GuestUpdateProtocol, TheIntroStepsTheGuestAFramePerUpdateUntilThePlayerHasControl) {
    // Mission 0 hands control over when its intro actor falls, which the synthetic guest's few objects never
    // do; every other mission hands it over at once.
    const struct {
        std::uint32_t mission;
        int updates;
        GameplayMode mode;
        std::uint32_t ticks;
    } kCases[] = {{0, 4, GameplayMode::Intro, 4}, {1, 1, GameplayMode::Gameplay, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mission);
        GuestStepRig rig(c.mission);
        Access::setMode(rig.session, GameplayMode::Intro, 0);
        const std::uint64_t frames = rig.bridge.guestFrameCounter;
        const std::uint32_t inventoryTicks = rig.inventory().tickCount;
        for (int i = 1; i <= c.updates; ++i) {
            SessionHudValues& hud = Access::hud(rig.session);
            // Raised again before each update, so that every pass proves its own clearing and not
            // that of the first one.
            hud.targetFound = hud.targetAlert = hud.lockOnShown = hud.lockOnPending = true;
            hud.furtherFlags = {true, true};
            rig.inventory().dangerMeter = 60;
            rig.inventory().dangerFull = true;
            rig.inventory().targetMeterShown = true;

            // False although the guest did step: in the intro, update runs and finishes the step
            // itself, so both counters have moved and nothing is left for the caller to run.
            EXPECT_FALSE(rig.session.update({})) << "update " << i;
            EXPECT_FALSE(rig.session.stepPending());
            EXPECT_EQ(rig.bridge.guestFrameCounter, frames + static_cast<std::uint64_t>(i));
            EXPECT_EQ(rig.inventory().tickCount, inventoryTicks + static_cast<std::uint32_t>(i));
            EXPECT_FALSE(hud.targetFound || hud.targetAlert || hud.lockOnShown || hud.lockOnPending);
            // The intro clears the first; the frame it imports clears both through the HUD import.
            EXPECT_EQ(hud.furtherFlags, (std::array<bool, 2>{false, false}));
            EXPECT_EQ(rig.inventory().dangerMeter, 0);
            EXPECT_FALSE(rig.inventory().dangerFull || rig.inventory().targetMeterShown);
        }
        EXPECT_EQ(rig.session.mode(), c.mode);
        // Mission 0 is still in the intro after four updates and has counted 4 ticks. Mission 1
        // changes mode within its single update and the count reads 0.
        EXPECT_EQ(rig.session.modeTicks(), c.ticks);
        if (c.mode == GameplayMode::Gameplay) {
            EXPECT_EQ(rig.session.followCameraSmoothing().valid, 1) << "the follow pose was taken again";
            EXPECT_TRUE(rig.session.update({})) << "the next update hands the step to the caller";
        }
    }
}

TEST(GuestUpdateProtocol, AsynchronousCopiesFollowTheBridge) {
    const struct {
        const char* what;
        std::int32_t missionIndex;
        bool agent;
        bool stopped;
        std::int16_t health;
        bool headPoint;
        GameplaySession::Park2MeterWord park2;
    } kCases[] = {
        {"park2 in Agent mode", 4, true, false, 50, true, {37, 1}},
        {"park2 without Agent", 4, false, false, 50, true, {0, 0}},
        {"another mission", 3, true, false, 50, true, {0, 0}},
        {"the player down", 4, true, false, 0, true, {0, 0}},
        {"a stopped bridge", 4, true, true, 50, false, {0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        GuestStepRig rig;
        rig.play();
        rig.bridge.missionIndex = c.missionIndex;
        rig.bridge.agentMode = c.agent;
        // The meter holds 37 in each case, so an expected {0, 0} means that the word was withheld,
        // not that the meter was empty.
        rig.bridge.park2Meter = 37;
        LegacyMissionStatus status = rig.status;
        status.health = c.health;
        // The rows that differ in health need a published frame, since the session reads the
        // player's status from the bridge's current frame; this has to come before the update.
        test::publishTestFrame(rig.bridge, rig.snapshot, status);
        ASSERT_TRUE(rig.session.update({}));
        // Set only after update has made the step due, so the launch is the first call to meet the
        // stopped bridge. It still succeeds, but the head point and the meter word are gone.
        rig.bridge.stopped = c.stopped;
        ASSERT_TRUE(rig.session.launchAsyncGuestUpdate());
        // Read while the launched step is still uncollected. A player with no health loses the
        // meter word but keeps the head point.
        EXPECT_EQ(rig.session.headPointAvailable(), c.headPoint);
        EXPECT_EQ(rig.session.park2MeterWord(), c.park2);
        rig.session.collectAsyncGuestUpdate();
    }
}

} // namespace
} // namespace cx::game
