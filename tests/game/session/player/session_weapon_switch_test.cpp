/*
 * Drives weapon input through a gameplay session and checks two things together: the calls made of
 * the guest's weapon-cycle routine, and the plan the session keeps. A request becomes a queue of
 * signed steps towards a target. One step is played and must show in the current weapon before the
 * next goes out, while requests arriving in between wait in a second queue. Tests on WeaponRig
 * write the current weapon themselves to confirm a step, or leave it alone to let the step lapse.
 * The later fixture runs whole updates instead, so there the guest's own change comes back to the
 * session.
 */
#include "game/session/gameplay_session.h"
#include "game/session/player/weapon_switch.h"
#include "guest_weapon_cycle.h"
#include "support/bridge/stub_bridge.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/guest_step_rig.h"
#include "support/session/retail_shaped_session.h"
#include "support/session/session_test_access.h"
#include "support/temp_dir.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

// Weapon changes played into the guest: how requests become steps, when steps are played and with which calls
// of the guest's weapon-cycle routine, how a played step is confirmed or given up, and, on the retail-shaped
// mission, the whole way through update, the guest's frame and the import.

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;
using Calls = std::vector<test::WeaponCycleCall>;
using Steps = std::deque<std::int8_t>;

// The statusWordA value under which the session plays weapon steps; the tests use 0 for a guest
// busy with another action.
constexpr std::int32_t kMayChangeWeapons = -5;

// An expected step queue: steps(2, -1) is {-1, -1}. The parentheses matter, since braces would be
// read as a list holding the count and the direction as two elements.
Steps steps(std::size_t count, std::int8_t direction) {
    return Steps(count, direction);
}

// A waiting entry for a single cycle step, which names no weapon. A wheel of 2 therefore waits as
// two of these, not as one entry with direction 2.
WeaponSwitchRequest cycleEntry(std::int8_t direction) {
    return {.weapon = kNoWeapon, .isWeaponRequest = 0, .direction = direction};
}
// A waiting entry that names its weapon and keeps direction 0, because the way there is worked out
// only when the request starts, from whatever weapon is current then.
WeaponSwitchRequest weaponRequest(WeaponId weapon) {
    return {.weapon = weapon, .isWeaponRequest = 1, .direction = 0};
}

// Input for a direct request. A switch it starts does not count as cycling, unlike one started by
// the wheel or by next and previous.
GameplayInput asking(WeaponId weapon) {
    return {.requestedWeapon = weapon, .weaponRequested = true};
}

// The synthetic mission's session with the starting loadout (weapon 1 current, 14 and 21 held) in its native
// copy and the modelled weapon-cycle routine in its guest. The steps are applyInputToGuest alone: nothing is
// imported, so a test confirms a step by setting the current weapon as the import would.
struct WeaponRig : GuestStepRig {
    // Each rig begins idle with a guest that may change weapons, so the first request is played in
    // the very step that brings it unless a test calls setReady(false) first.
    WeaponRig() {
        inventory() = PlayerInventoryState{};
        setStatus([](LegacyMissionStatus& s) { s.statusWordA = kMayChangeWeapons; });
    }

    // Edits the rig's status in place before publishing it, so fields an edit leaves alone carry
    // over from earlier calls.
    void setStatus(const std::function<void(LegacyMissionStatus&)>& edit) {
        edit(status);
        publish();
    }
    // Touches only statusWordA; the two weapon selection flags, which can hold back a step as
    // well, stay as they were.
    void setReady(bool ready) {
        setStatus([ready](LegacyMissionStatus& s) { s.statusWordA = ready ? kMayChangeWeapons : 0; });
    }
    // One step's weapon input; the calls it made of the guest's routine.
    Calls step(const GameplayInput& input = {}) {
        // take() hands over the calls made since the last take, so a result covers this step alone
        // and an empty one means nothing was played.
        session.applyInputToGuest(input);
        return guest.take();
    }
    // Covers the queues, the step in flight and the pending quick switch. The target and the
    // expected weapon are left out, and tests that need them cleared check them separately.
    void expectIdle() const {
        EXPECT_FALSE(session.switchInProgress());
        EXPECT_TRUE(session.weaponStepQueue().empty());
        EXPECT_TRUE(session.weaponRequestQueue().empty());
        EXPECT_EQ(session.activeStepDirection(), 0);
        EXPECT_FALSE(session.stepInFlight());
        EXPECT_FALSE(session.switchFromCycle());
        EXPECT_FALSE(session.quickSwitchPending());
    }

    // The bridge comes from the base class, which is constructed before this member, so its vm can
    // be used here.
    test::GuestWeaponCycle guest{*bridge.vm};
};

// In next order the held weapons run 1, 21, 14 and back to 1. From 1, weapon 21 is one step on,
// and 14 is one step back rather than two on. A wheel of 2 also ends on 14, but by way of 21 with
// two steps of +1, because cycling keeps the direction it was given.
TEST(SessionWeaponSwitch, EachKindOfInputBecomesStepsOfASwitchOrAWaitingEntry) {
    const struct {
        const char* what;
        GameplayInput input;
        Steps queued;
        WeaponId target;
        bool fromCycle;
        std::deque<WeaponSwitchRequest> waiting;
    } kCases[] = {
        {"the next held weapon asked for", asking(21), steps(1, 1), 21, false, {}},
        {"one back is shorter than two on", asking(14), steps(1, -1), 14, false, {}},
        {"the current weapon asked for", asking(1), {}, kNoWeapon, false, {}},
        {"a weapon not held", asking(9), {}, kNoWeapon, false, {}},
        {"an id beyond the table", asking(40), {}, kNoWeapon, false, {}},
        {"wheel two on", {.weaponCycleDelta = 2}, steps(2, 1), 14, true, {}},
        {"wheel one back", {.weaponCycleDelta = -1}, steps(1, -1), 14, true, {}},
        {"next", {.nextWeaponPressed = true}, steps(1, 1), 21, true, {}},
        {"previous", {.previousWeaponPressed = true}, steps(1, -1), 14, true, {}},
        {"next and previous together",
         {.nextWeaponPressed = true, .previousWeaponPressed = true},
         {},
         kNoWeapon,
         false,
         {}},
        {"the wheel wins over next",
         {.nextWeaponPressed = true, .weaponCycleDelta = -1},
         steps(1, -1),
         14,
         true,
         {}},
        {"wheel with a quick switch waits behind it",
         {.quickSwitchPressed = true, .weaponCycleDelta = 2},
         {},
         kNoWeapon,
         false,
         {cycleEntry(1), cycleEntry(1)}},
        {"a request with a quick switch waits behind it",
         {.quickSwitchPressed = true, .requestedWeapon = 21, .weaponRequested = true},
         {},
         kNoWeapon,
         false,
         {weaponRequest(21)}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        WeaponRig rig;
        rig.setReady(false); // the plan is kept, nothing is played
        EXPECT_TRUE(rig.step(c.input).empty());
        EXPECT_EQ(rig.session.weaponStepQueue(), c.queued);
        // A switch exists only while it has steps: asking for the current weapon, one not held or
        // an id beyond the table leaves no trace at all.
        EXPECT_EQ(rig.session.switchInProgress(), !c.queued.empty());
        // Rows without steps carry kNoWeapon only as a filler, so the target is compared just
        // where a switch was planned.
        if (!c.queued.empty()) {
            EXPECT_EQ(rig.session.switchTarget(), c.target);
        }
        EXPECT_EQ(rig.session.switchFromCycle(), c.fromCycle);
        // A quick switch in the same input takes precedence, so the other request is kept as
        // entries here and gets neither steps nor a target yet.
        EXPECT_EQ(rig.session.weaponRequestQueue(), c.waiting);
        EXPECT_EQ(rig.session.quickSwitchPending(), c.input.quickSwitchPressed);
    }
}

// Three weapons make up the ring, and 26 steps are eight full rounds and two more. Forward that
// ends on 14 (1, 21, 14), backward on 21 (1, 14, 21). Four wheels of 26 fill the queue to 104, so
// the fifth adds nothing, and 104 steps again leave a remainder of two, hence 14.
TEST(SessionWeaponSwitch, CyclingTakesAtMost26StepsAnInputAnd104InAllAndNoneWithoutAnotherWeapon) {
    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    // The smallest 64-bit value has no positive counterpart, so finding the step count by plain
    // negation would overflow.
    constexpr std::int64_t kLeast = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* what;
        bool onlyCurrentHeld;
        std::vector<std::int64_t> deltas;
        Steps queued;
        WeaponId target; // 26 steps around 1, 21, 14 end two on
    } kCases[] = {
        {"40 on", false, {40}, steps(26, 1), 14},
        {"40 back", false, {-40}, steps(26, -1), 21},
        {"the largest delta", false, {kMost}, steps(26, 1), 14},
        {"the smallest delta", false, {kLeast}, steps(26, -1), 21},
        {"five wheels of 40 fill the queue to 104", false, {40, 40, 40, 40, 40}, steps(104, 1), 14},
        {"a later wheel goes on from the target", false, {1, 1}, steps(2, 1), 14},
        {"no other weapon held", true, {40}, {}, kNoWeapon},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        WeaponRig rig;
        rig.setReady(false);
        // Weapon 0 stays held in the starting loadout but lies outside the ring, so with these two
        // gone there is nothing to cycle to and even a wheel of 40 plans no step.
        if (c.onlyCurrentHeld) {
            rig.inventory().slots[kTaser].held = 0;
            rig.inventory().slots[kFlashlight].held = 0;
        }
        // No step is played between the deltas, so a later one extends the running plan: 1 and 1
        // lead from 1 to 21 and on to 14.
        for (const std::int64_t delta : c.deltas) {
            rig.session.cycleWeapons(delta);
        }
        EXPECT_EQ(rig.session.weaponStepQueue(), c.queued);
        EXPECT_EQ(rig.session.switchInProgress(), !c.queued.empty());
        if (!c.queued.empty()) {
            EXPECT_EQ(rig.session.switchTarget(), c.target);
        }
    }
}

// The first request starts the switch to 21 and the next three have to wait. Asking for 21 again
// drops the waiting 14 and joins the end of the queue, behind the wheel entry that came in
// between. So at most one named weapon waits, while cycle entries are neither dropped nor
// reordered by it.
TEST(SessionWeaponSwitch, ANewerRequestDuringASwitchReplacesTheWaitingOneAndCycleEntriesKeepTheirPlaces) {
    WeaponRig rig;
    rig.setReady(false);
    rig.step(asking(21));
    rig.step(asking(14));
    rig.step({.weaponCycleDelta = 1});
    rig.step(asking(21));
    EXPECT_EQ(rig.session.weaponRequestQueue(), (std::deque{cycleEntry(1), weaponRequest(21)}));
    EXPECT_EQ(rig.session.weaponStepQueue(), steps(1, 1)); // the running switch is untouched
    EXPECT_EQ(rig.session.switchTarget(), 21);
}

// Each case breaks a single condition, and any one of them is enough to hold back the guest calls.
// Planning goes on regardless: the request for 21 becomes a queued step, and the wheel and the
// quick switch that follow wait behind it.
TEST(SessionWeaponSwitch, WhileTheGuestMayNotChangeWeaponsNothingIsPlayedAndTheQueuesStay) {
    const struct {
        const char* what;
        std::function<void(LegacyMissionStatus&)> busy;
    } kCases[] = {
        {"another action", [](LegacyMissionStatus& s) { s.statusWordA = 0; }},
        {"first selection flag clear", [](LegacyMissionStatus& s) { s.weaponSelectionFlagA = false; }},
        {"second selection flag clear", [](LegacyMissionStatus& s) { s.weaponSelectionFlagB = false; }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        WeaponRig rig;
        rig.setStatus(c.busy);
        EXPECT_TRUE(rig.step(asking(21)).empty());
        EXPECT_TRUE(rig.step({.quickSwitchPressed = true, .weaponCycleDelta = 1}).empty());
        // Steps without input must not use up or expire the plan while the guest is busy.
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(rig.step().empty());
        }
        EXPECT_EQ(rig.session.weaponStepQueue(), steps(1, 1));
        EXPECT_EQ(rig.session.weaponRequestQueue(), std::deque{cycleEntry(1)});
        EXPECT_TRUE(rig.session.quickSwitchPending());
        EXPECT_FALSE(rig.session.stepInFlight());

        // Restores all three conditions, whichever one the case had broken; the step kept since
        // the first input is then played without a new request.
        rig.setStatus([](LegacyMissionStatus& s) {
            s.statusWordA = kMayChangeWeapons;
            s.weaponSelectionFlagA = true;
            s.weaponSelectionFlagB = true;
        });
        EXPECT_EQ(rig.step(), test::GuestWeaponCycle::stepCalls(1));
    }
}

// Follows one step in each direction, from 1 to 21 and from 1 to 14, until it is confirmed. The
// session names the weapon it expects as soon as the step is played and compares the current
// weapon with it on later steps.
TEST(SessionWeaponSwitch, AStepIsFivePressesThePressWithTheDirectionNegatedAndARelease) {
    for (const auto& [weapon, direction] : {std::pair<WeaponId, std::int8_t>{21, 1}, {14, -1}}) {
        SCOPED_TRACE(static_cast<int>(weapon));
        WeaponRig rig;
        EXPECT_EQ(rig.step(asking(weapon)), test::GuestWeaponCycle::stepCalls(direction));
        EXPECT_EQ(rig.session.activeStepDirection(), direction);
        EXPECT_EQ(rig.session.expectedWeapon(), weapon);
        EXPECT_TRUE(rig.session.stepInFlight());
        // Until the step shows in the current weapon nothing more is played.
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(rig.step().empty());
        }
        // Does the import's part: the expected weapon has turned up, so the next step closes the
        // switch without calling the guest.
        rig.inventory().currentWeapon = weapon;
        EXPECT_TRUE(rig.step().empty());
        rig.expectIdle();
    }
}

// The step that ends the switch makes no calls of its own, so the quick switch goes out one step
// later. It is a press and a release, both with direction 0.
TEST(SessionWeaponSwitch, AQuickSwitchPressedDuringASwitchIsPlayedAfterItWithoutADirection) {
    WeaponRig rig;
    EXPECT_EQ(rig.step(asking(21)), test::GuestWeaponCycle::stepCalls(1));
    EXPECT_TRUE(rig.step({.quickSwitchPressed = true}).empty());
    EXPECT_TRUE(rig.session.quickSwitchPending());
    rig.inventory().currentWeapon = 21;
    EXPECT_TRUE(rig.step().empty()); // the switch ends
    EXPECT_FALSE(rig.session.switchInProgress());
    EXPECT_EQ(rig.step(), (Calls{{true, 0}, {false, 0}}));
    // A quick switch has no expected weapon to wait for, so the session is idle as soon as the two
    // calls are made.
    rig.expectIdle();
}

// The halt and the session's fault come at different moments. Applying the input only stops the
// bridge, and the import is what turns the stopped bridge into a session fault with a reason.
TEST(SessionWeaponSwitch, AFailedCallHaltsTheBridgeAndTheNextImportFaults) {
    WeaponRig rig;
    // A refused call is still recorded before it fails, which is why one call shows up below
    // rather than none.
    rig.guest.refuse();
    EXPECT_EQ(rig.step(asking(21)), (Calls{{true, 0}})); // no call after the first failure
    EXPECT_FALSE(rig.bridge.running);
    EXPECT_TRUE(rig.bridge.stopped);
    EXPECT_FALSE(rig.session.faulted());
    rig.session.importPresentationFrame();
    EXPECT_TRUE(rig.session.faulted());
    EXPECT_EQ(rig.session.faultReason(), "guest-execution"); // the bridge's own fault kind
}

TEST(SessionWeaponSwitch, AGuestHaltedByAStepInsideAnUpdateFaultsTheSessionWhenTheUpdateFinishes) {
    WeaponRig rig;
    rig.guest.refuse();
    // No guest step is due once the bridge has stopped, yet finishing the update still reports the halt: a
    // mission whose guest stopped must not go on standing still.
    EXPECT_FALSE(rig.session.update(asking(21)));
    EXPECT_TRUE(rig.bridge.stopped);
    // Called although update returned false, the same order that the fixture's step below uses for
    // each gameplay step.
    rig.session.finishGuestUpdate();
    EXPECT_TRUE(rig.session.faulted());
    EXPECT_EQ(rig.session.faultReason(), "guest-execution");
}

// Only steps with a free guest count towards the wait. Three pass, the busy one is left out, and
// the fourth plays the same calls again within that step.
TEST(SessionWeaponSwitch, AStepTheGuestDoesNotTakeIsPlayedAgainAfterFourStepsInWhichItCouldHave) {
    WeaponRig rig;
    // A deaf guest still receives and records the calls, but its weapon does not move.
    rig.guest.deaf = true;
    EXPECT_EQ(rig.step(asking(21)), test::GuestWeaponCycle::stepCalls(1));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(rig.step().empty()) << i;
    }
    // A step in which the guest could not have taken it does not count.
    rig.setReady(false);
    EXPECT_TRUE(rig.step().empty());
    rig.setReady(true);
    EXPECT_EQ(rig.step(), test::GuestWeaponCycle::stepCalls(1));
    // Playing a step again takes nothing from the queue: the one step of +1 towards 21 is still
    // there until the weapon confirms it.
    EXPECT_EQ(rig.session.weaponStepQueue(), steps(1, 1));
    EXPECT_EQ(rig.session.expectedWeapon(), 21);
    EXPECT_TRUE(rig.session.switchInProgress());
}

// The current weapon is neither 21, where the step began, nor 14, where it should lead, so the
// session does not sit out the four-step wait. Playing the old +1 from weapon 1 would arrive at 21
// and miss the target; the new plan is a single -1, and the target itself stays 14.
TEST(SessionWeaponSwitch, AnotherWeaponTurningUpPlansTheWayToTheTargetAgainAtOnce) {
    WeaponRig rig;
    EXPECT_EQ(rig.step({.weaponCycleDelta = 2}), test::GuestWeaponCycle::stepCalls(1)); // 1 -> 21 -> 14
    rig.inventory().currentWeapon = 21;
    EXPECT_EQ(rig.step(), test::GuestWeaponCycle::stepCalls(1)); // 21 -> 14
    // The guest went back to 1 on its own: from there 14 is one step back.
    rig.inventory().currentWeapon = 1;
    EXPECT_EQ(rig.step(), test::GuestWeaponCycle::stepCalls(-1));
    EXPECT_EQ(rig.session.weaponStepQueue(), steps(1, -1));
    EXPECT_EQ(rig.session.expectedWeapon(), 14);
    EXPECT_EQ(rig.session.switchTarget(), 14);
}

// The first three steps only wait. On the fourth the step would be played again, but weapon 21 can
// no longer be reached, so the whole switch is dropped instead of being retried forever.
TEST(SessionWeaponSwitch, AStepLostOnTheWayToAWeaponNoLongerHeldEndsTheSwitch) {
    WeaponRig rig;
    rig.guest.deaf = true;
    EXPECT_EQ(rig.step(asking(21)), test::GuestWeaponCycle::stepCalls(1));
    rig.inventory().slots[kFlashlight].held = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(rig.step().empty()) << i;
    }
    rig.expectIdle();
    EXPECT_TRUE(rig.session.canSelectWeapon(kTaser)); // weapon changes go on
}

// Apart from the rows about the weapon itself, each refusal starts from a rig where the taser
// could be selected and changes one thing. Id 26 is the first beyond the table, and weapon 2 is
// refused even when held because cycling cannot reach it. Clearing a selection flag delays the
// playing of steps but does not make a weapon unselectable.
TEST(SessionWeaponSwitch, CanSelectWeaponAsksForAHeldReachableWeaponAnIdleSwitchAndAFreeGuest) {
    const struct {
        const char* what;
        std::function<void(WeaponRig&)> setUp;
        WeaponId id;
        bool selectable;
    } kCases[] = {
        {"a held weapon", {}, kTaser, true},
        {"the current weapon", {}, kSilenced9mm, true},
        {"a weapon not held", {}, 9, false},
        {"an id beyond the table", {}, 26, false},
        {"a held weapon outside the ring", [](WeaponRig& r) { r.inventory().slots[2].held = 1; }, 2, false},
        {"the weapons locked",
         [](WeaponRig& r) { r.setStatus([](LegacyMissionStatus& s) { s.weaponLock = 1; }); }, kTaser, false},
        {"another action", [](WeaponRig& r) { r.setReady(false); }, kTaser, false},
        {"selection flags are not asked",
         [](WeaponRig& r) { r.setStatus([](LegacyMissionStatus& s) { s.weaponSelectionFlagA = false; }); },
         kTaser, true},
        {"a switch running", [](WeaponRig& r) { r.step(asking(21)); }, kTaser, false},
        {"a request waiting", [](WeaponRig& r) { r.session.requestWeapon(21); }, kTaser, false},
        {"a quick switch pending",
         [](WeaponRig& r) {
             // The quick switch is pressed while the guest is busy so that it stays pending.
             // Making the guest ready again leaves the pending switch as the only reason for
             // refusal.
             r.setReady(false);
             r.step({.quickSwitchPressed = true});
             r.setReady(true);
         },
         kTaser, false},
        {"the bridge ended", [](WeaponRig& r) { r.bridge.ended = true; }, kTaser, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        WeaponRig rig;
        // Rows with nothing to prepare hold an empty std::function, and calling that would throw.
        if (c.setUp) {
            c.setUp(rig);
        }
        EXPECT_EQ(rig.session.canSelectWeapon(c.id), c.selectable);
    }
}

// True means the wish is accepted or already met, so asking for the current weapon succeeds
// without queueing anything. The next step takes the request off the queue, plans it and plays its
// first step all at once.
TEST(SessionWeaponSwitch, RequestWeaponQueuesTheRequestWhichTheNextStepStarts) {
    WeaponRig rig;
    EXPECT_TRUE(rig.session.requestWeapon(kSilenced9mm)); // already current: nothing to do
    rig.expectIdle();
    EXPECT_TRUE(rig.session.requestWeapon(kTaser));
    EXPECT_EQ(rig.session.weaponRequestQueue(), std::deque{weaponRequest(kTaser)});
    EXPECT_FALSE(rig.session.requestWeapon(kSilenced9mm)); // refused while a request waits
    EXPECT_EQ(rig.step(), test::GuestWeaponCycle::stepCalls(-1));
    EXPECT_EQ(rig.session.switchTarget(), kTaser);
    EXPECT_FALSE(rig.session.switchFromCycle());
    EXPECT_FALSE(rig.session.requestWeapon(kSilenced9mm)); // refused while the switch runs
    EXPECT_TRUE(rig.session.weaponRequestQueue().empty());
    // With a bridge the change has to go through the guest, so no direct selection is recorded.
    EXPECT_EQ(rig.session.directSelection(), DirectWeaponSelection{});
}

// There is no guest to play steps into, so the request writes the native inventory itself, starts
// the display timer and records the selection. A weapon that is not held is still refused.
TEST(SessionWeaponSwitch, WithoutABridgeRequestWeaponSelectsAtOnceAndARestartForgetsIt) {
    GuestStepRig rig;
    rig.inventory() = PlayerInventoryState{};
    Access::dropBridge(rig.session);
    EXPECT_FALSE(rig.session.requestWeapon(9));
    EXPECT_TRUE(rig.session.requestWeapon(kTaser));
    EXPECT_EQ(rig.inventory().currentWeapon, kTaser);
    EXPECT_EQ(rig.inventory().switchDisplayTimer, PlayerInventoryState::kDisplayTicks);
    EXPECT_EQ(rig.session.directSelection(), (DirectWeaponSelection{kTaser, true}));
    EXPECT_TRUE(rig.session.weaponRequestQueue().empty());

    rig.session.resynchronize();
    EXPECT_EQ(rig.session.directSelection(), DirectWeaponSelection{});
}

// Builds up every kind of leftover first: a wheel of 2 with its first step unconfirmed, then a
// quick switch and three cycle entries waiting behind it.
TEST(SessionWeaponSwitch, ARestartClearsTheQueuesAndTheStepInFlight) {
    WeaponRig rig;
    rig.guest.deaf = true;
    rig.step({.weaponCycleDelta = 2});
    rig.step({.quickSwitchPressed = true, .weaponCycleDelta = -3});
    // These two checks keep the test from passing on a session that had nothing to clear.
    ASSERT_TRUE(rig.session.stepInFlight());
    ASSERT_FALSE(rig.session.weaponRequestQueue().empty());
    rig.session.resynchronize();
    rig.expectIdle();
    EXPECT_EQ(rig.session.switchTarget(), kNoWeapon);
    EXPECT_EQ(rig.session.expectedWeapon(), kNoWeapon);
}

// ---- through the loop on the retail-shaped mission ----

class WeaponSwitchThroughTheGuest : public ::testing::Test {
protected:
    // The mission is read once and shared by the suite, while each test gets a session of its own
    // in SetUp.
    static void SetUpTestSuite() {
        mission_ = std::make_unique<test::RetailShapedPackage>(test::readFile(CX_GUEST_RETAIL_MISSION));
    }
    static void TearDownTestSuite() { mission_.reset(); }

    void SetUp() override {
        session_ = std::make_unique<GameplaySession>(mission_->package(), false);
        ASSERT_TRUE(session_->bridge().running) << session_->bridge().faultDetail;
        // One bit for each weapon id: the taser's 14 sets bit 14 and the flashlight's 21 sets bit
        // 21.
        constexpr std::uint32_t kFurther = 1u << kNoWeapon | 1u << kTaser | 1u << kFlashlight;
        test::writeWord(session_->bridge(), RETAIL_MISSION_FURTHER_WEAPONS_ADDRESS, kFurther);
        guest_ = std::make_unique<test::GuestWeaponCycle>(*session_->bridge().vm);
        // The limit of 50 makes a mission stuck in its intro fail the check below instead of
        // looping without end.
        for (int step = 0; step < 50 && session_->mode() == GameplayMode::Intro; ++step) {
            session_->update({});
            session_->finishGuestUpdate();
        }
        ASSERT_EQ(session_->mode(), GameplayMode::Gameplay);
        ASSERT_TRUE(guest_->take().empty());
        // The expected directions in the tests rest on this start: from 1, with 14 and 21 held,
        // the flashlight is one step on and the taser one back.
        const PlayerInventoryState& held = inventory();
        ASSERT_EQ(held.currentWeapon, kSilenced9mm);
        ASSERT_TRUE(held.slots[kTaser].held != 0 && held.slots[kFlashlight].held != 0);
    }

    // One gameplay step as the loop runs it; the calls of the guest's routine it made.
    Calls step(const GameplayInput& input = {}) {
        // A guest update runs only when update asks for one, but finishing follows either way,
        // since that is also where a halted guest is reported.
        if (session_->update(input)) {
            session_->runGuestUpdate();
        }
        session_->finishGuestUpdate();
        EXPECT_FALSE(session_->faulted()) << session_->faultReason();
        return guest_->take();
    }
    const PlayerInventoryState& inventory() const { return session_->locomotion().inventory; }

    static std::unique_ptr<test::RetailShapedPackage> mission_;
    std::unique_ptr<GameplaySession> session_;
    // Declared after session_ and so destroyed before it, while the vm it was built on still
    // exists.
    std::unique_ptr<test::GuestWeaponCycle> guest_;
};

std::unique_ptr<test::RetailShapedPackage> WeaponSwitchThroughTheGuest::mission_;

// The guest's new weapon is imported within the step that plays it, so the following step can
// confirm it and play the next one at once. The way from 1 over 21 to 14 takes two steps, and a
// third only confirms the end.
TEST_F(WeaponSwitchThroughTheGuest, AWheelOfTwoReachesItsTargetInTwoConfirmedStepsWithTheCarouselShown) {
    EXPECT_EQ(step({.weaponCycleDelta = 2}), test::GuestWeaponCycle::stepCalls(1));
    EXPECT_EQ(inventory().currentWeapon, kFlashlight);
    EXPECT_EQ(inventory().cycleDisplayTimer, PlayerInventoryState::kDisplayTicks);
    EXPECT_EQ(inventory().switchDisplayTimer, PlayerInventoryState::kDisplayTicks);

    // No input now: the carousel stays up because the running switch came from cycling.
    EXPECT_EQ(step(), test::GuestWeaponCycle::stepCalls(1));
    EXPECT_EQ(inventory().currentWeapon, kTaser);
    EXPECT_EQ(inventory().cycleDisplayTimer, PlayerInventoryState::kDisplayTicks);

    EXPECT_TRUE(step().empty());
    EXPECT_EQ(inventory().currentWeapon, kTaser);
    EXPECT_FALSE(session_->switchInProgress());
    EXPECT_FALSE(session_->stepInFlight());
    // The switch is over and no cycling input came, so the timer is no longer refilled and has
    // counted down by one.
    EXPECT_EQ(inventory().cycleDisplayTimer, PlayerInventoryState::kDisplayTicks - 1);
}

TEST_F(WeaponSwitchThroughTheGuest, AGuestThatMissedAStepGetsItAgainAfterFourStepsAndSwitches) {
    guest_->deaf = true;
    EXPECT_EQ(step({.nextWeaponPressed = true}), test::GuestWeaponCycle::stepCalls(1));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(step().empty()) << i;
        EXPECT_EQ(inventory().currentWeapon, kSilenced9mm);
        EXPECT_TRUE(session_->stepInFlight());
    }
    // The guest listens again just before the fourth step, the one in which the lost step is
    // played a second time.
    guest_->deaf = false;
    EXPECT_EQ(step(), test::GuestWeaponCycle::stepCalls(1));
    EXPECT_EQ(inventory().currentWeapon, kFlashlight);
    EXPECT_TRUE(step().empty());
    EXPECT_FALSE(session_->switchInProgress());
    EXPECT_EQ(inventory().currentWeapon, kFlashlight);
}

// Quick Weapon n asks for the n-th held weapon drawn with a model: weapon 0 never counts, nor do held weapons
// whose table row names no model texture (the 9mm and the .357 here).
TEST(SessionWeaponSwitch, TheNthHeldModelWeaponSkipsWeaponZeroAndWeaponsWithoutModelTextures) {
    WeaponRig rig;
    PlayerInventoryState& inventory = rig.inventory();
    // The starting loadout is cleared first so that only the slots set below are counted.
    for (auto& slot : inventory.slots) {
        slot.held = 0;
    }
    for (const WeaponId id : {0, 2, 3, 5, 14, 25}) {
        inventory.slots[id].held = 1;
    }
    const GameplaySession& session = rig.session;
    // Positions count from 0 in ascending id, not in ring order, where 25 comes before 14. Of the
    // held ids, 0, 2 and 3 are passed over, which leaves 5, 14 and 25.
    EXPECT_EQ(session.ownedWeaponByIndex(0), WeaponId{5});
    EXPECT_EQ(session.ownedWeaponByIndex(1), WeaponId{14});
    EXPECT_EQ(session.ownedWeaponByIndex(2), WeaponId{25});
    // Three weapons qualify, so position 3 and everything above it gives nothing rather than
    // wrapping around.
    EXPECT_EQ(session.ownedWeaponByIndex(3), std::nullopt);
    EXPECT_EQ(session.ownedWeaponByIndex(1000), std::nullopt);
}

} // namespace
} // namespace cx::game
