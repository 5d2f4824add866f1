/*
 * Checks what a session restart puts back. The tests first disturb slots, runtime states, the
 * player body, the HUD or the guest's frame counter, then call resynchronize and compare the
 * result with the authored start. Two tests restart with the guest halted, so the values seen are
 * those the restart itself wrote; the last keeps the guest running and follows its rewind and the
 * frame import after it. The disturbed values differ from the expected ones, since a field left at
 * its starting value would pass without being reset.
 */
#include "game/session/gameplay_session.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;

// The renderer words hold points as doubles.
std::array<double, 3> pointAt(std::span<const std::uint64_t> words, std::size_t first) {
    // The words carry the bit pattern of a double, so a numeric conversion would give nonsense.
    // Three consecutive words are read, so first + 2 must lie within the span.
    return {std::bit_cast<double>(words[first]), std::bit_cast<double>(words[first + 1]),
            std::bit_cast<double>(words[first + 2])};
}

// Packed into an array so that one EXPECT_EQ compares the three coordinates and prints them
// together.
std::array<double, 3> positionOf(const MissionObjectRuntimeState& state) {
    return {state.position.x, state.position.y, state.position.z};
}

std::array<std::int32_t, 3> translationOf(const MissionObjectSlot& slot) {
    return {slot.pose.t[0], slot.pose.t[1], slot.pose.t[2]};
}

// Restarts the session with the guest's mission-start checkpoint gone: the bridge refuses the restart and halts,
// so the frame import that follows changes nothing native and what the restart itself set stays to be seen.
void restartWithoutTheGuest(GameplaySession& session) {
    // The checkpoint has to go before resynchronize, which would otherwise rewind the guest. The
    // two assertions below confirm that the bridge really halted. A failed ASSERT returns from
    // this helper alone, and the calling test carries on with its own expectations.
    session.bridge().missionStartCheckpoint.reset();
    session.resynchronize();
    ASSERT_TRUE(session.bridge().stopped);
    ASSERT_EQ(session.sessionFaultReason(), "guest-runtime-fault");
}

// Mission 0 with its 185 authored objects: 172 an actor of class 53, 184 a guard of class 1 (each copied into
// the special slots), 57 a crate in the player's room, 1 the level's own guard; the others placeholders.
MissionPackage firstMission() {
    test::SyntheticMission description(0);
    // The trailing 5 is the index this template receives, and object 172 below refers to it by
    // that number. A template inserted ahead of it would shift the index.
    description.templates.push_back({53, "GUARD.HMD", ""}); // 5
    // Taken by value before the resize, so the copy does not depend on where the list keeps its
    // elements afterwards.
    const test::SyntheticObject guard = description.objects[1];
    // Resizing keeps the objects already described, among them the guard at index 1, and fills the
    // added entries up to index 184 with the placeholder. Indices 57, 172 and 184 are then
    // overwritten.
    description.objects.resize(185, {.templateIndex = 0, .room = 2, .position = {9000, 0, 0}});
    description.objects[57] = {.templateIndex = 2, .room = 0, .position = {2000, 0, 500}};
    description.objects[172] = {.templateIndex = 5, .room = 1, .position = {5000, 0, 100}};
    description.objects[184] = guard;
    return description.package();
}

TEST(SessionResynchronize, TheFirstMissionsSpecialActorsGoBackToTheirScriptedStart) {
    const MissionPackage package = firstMission();
    GameplaySession session(package, false);
    // Definition indices and slot indices are different numberings: 57 and 1 name authored
    // objects, and the table gives the slot each one occupies. kNoIndex would mean no slot, and
    // indexing with it would be wrong, hence the assertions.
    const std::uint16_t prop = session.definitionSlots()[57];
    const std::uint16_t guard = session.definitionSlots()[1];
    ASSERT_NE(prop, kNoIndex);
    ASSERT_NE(guard, kNoIndex);
    // Where play left them: the prop moved, the guard hurt and elsewhere, every special actor off its mark.
    Access::objectSlot(session, prop).pose.t[0] = 1;
    Access::objectSlot(session, prop).pose.t[2] = 3;
    Access::runtimeState(session, guard).position = {7, 7, 7};
    Access::runtimeState(session, guard).health = 3;
    for (std::size_t which = 0; which < 4; ++which) {
        const std::uint16_t s = session.specialActorSlot(which);
        ASSERT_NE(s, kNoIndex) << which;
        MissionObjectRuntimeState& state = Access::runtimeState(session, s);
        // Each value here differs from what is expected after the restart: for the class-1 pair,
        // for example, the pose flag goes from 1 to 0, the movement type from 2 to 0 and the
        // counter from 40 to 0.
        state.position = {1, 1, 1};
        state.heading = 5;
        state.movementType = 2;
        state.scriptedPose = 1;
        state.animationCounterB = 40;
    }

    restartWithoutTheGuest(session);

    // The authored position of object 57. The height was not disturbed, but it is compared as
    // well.
    EXPECT_EQ(translationOf(session.objectSlots()[prop]), (std::array<std::int32_t, 3>{2000, 0, 500}));
    // Compares the whole record, so the position and health changed above are covered along with
    // the fields the test left alone.
    EXPECT_EQ(session.runtimeStates()[guard], session.initialRuntimeStates()[guard]);
    EXPECT_EQ(session.slotHealth()[guard], session.slotSecondHealth()[guard]);

    // The class-53 pair stands on mark A, on the floor where room 0 has one (A0) and at the mark's height
    // where no room does (A1).
    const struct {
        std::size_t which;
        std::array<double, 3> position;
    } kClassA[] = {
        {GameplaySession::kSpecialA0, {3925, 0, 1670}},
        {GameplaySession::kSpecialA1, {5340, -2133, 3176}},
    };
    for (const auto& c : kClassA) {
        SCOPED_TRACE(c.which);
        const std::uint16_t s = session.specialActorSlot(c.which);
        const MissionObjectRuntimeState& state = session.runtimeStates()[s];
        EXPECT_EQ(state.active, 1);
        EXPECT_FALSE(session.isSlotRemoved(s));
        EXPECT_EQ(positionOf(state), c.position);
        EXPECT_EQ(state.poseClass, 0);
        // Words 0 to 2 and words 3 to 5 are two separate points, and for this pair both coincide
        // with the actor's position.
        EXPECT_EQ(pointAt(state.rendererWordsA, 0), c.position);
        EXPECT_EQ(pointAt(state.rendererWordsA, 3), c.position);
        EXPECT_EQ(state.started, 1);
        EXPECT_EQ(state.still, 0);
        EXPECT_EQ(state.movingVariant, 0);
        // The class-53 pair takes its heading from the initial state, while the class-1 pair below
        // gets one fixed by its marks.
        EXPECT_EQ(state.heading, session.initialRuntimeStates()[s].heading);
        EXPECT_EQ(session.slotHealth()[s], 100);
        // The slot pose holds y the other way up.
        const std::array<std::int32_t, 3> at{static_cast<std::int32_t>(c.position[0]),
                                             static_cast<std::int32_t>(-c.position[1]),
                                             static_cast<std::int32_t>(c.position[2])};
        // For the second actor the runtime height of -2133 becomes +2133, so the slot translation
        // is {5340, 2133, 3176}.
        EXPECT_EQ(translationOf(session.objectSlots()[s]), at);
    }

    // The class-1 pair stands on mark B facing C, its renderer words C and E, then C and D.
    const struct {
        std::size_t which;
        std::array<double, 3> b, c, d, e;
        // The headings fit a turn of 4096 units with 2048 facing negative z. From b to c the first
        // actor goes -2 in x and -1086 in z, about 1.2 units past 2048, giving 2049. The second
        // goes -326 and -1577, about 132.9 units past, giving 2181.
        std::int32_t heading;
    } kClassB[] = {
        {GameplaySession::kSpecialB0, {3524, -2741, 8329}, {3522, -2734, 7243}, {3503, -2133, 7123},
         {3236, -2133, 4483}, 2049},
        {GameplaySession::kSpecialB1, {4189, -2741, 8322}, {3863, -2734, 6745}, {3844, -2133, 6625},
         {2989, -2133, 4376}, 2181},
    };
    for (const auto& c : kClassB) {
        SCOPED_TRACE(c.which);
        const std::uint16_t s = session.specialActorSlot(c.which);
        const MissionObjectRuntimeState& state = session.runtimeStates()[s];
        EXPECT_EQ(state.active, 1);
        EXPECT_EQ(positionOf(state), c.b); // not put on a floor
        EXPECT_EQ(state.heading, c.heading);
        EXPECT_EQ(pointAt(state.rendererWordsA, 0), c.c);
        EXPECT_EQ(pointAt(state.rendererWordsA, 3), c.e);
        EXPECT_EQ(pointAt(state.rendererWordsC, 0), c.c);
        EXPECT_EQ(pointAt(state.rendererWordsC, 3), c.d);
        EXPECT_EQ(state.rendererWordsC[6], 0u);
        EXPECT_EQ(state.rendererWordsB, (std::array<std::uint32_t, 2>{0, 46}));
        EXPECT_EQ(state.secondSpecial, 1);
        EXPECT_EQ(state.scriptedPose, 0);
        EXPECT_EQ(state.notScriptedPose, 0);
        EXPECT_EQ(state.movementType, 0);
        EXPECT_EQ(state.animationCounterB, 0u);
        EXPECT_EQ(session.objectSlots()[s].pose.t[0], static_cast<std::int32_t>(c.b[0]));
    }
}

TEST(SessionResynchronize, ARestartClearsWhatTheMissionLeftBehindAndStartsTheIntro) {
    const MissionPackage package = test::SyntheticMission().package();
    GameplaySession session(package, false);
    // Copied before the body is moved, as the reference for the placement checks at the end.
    const PlayerStart start = session.playerStart();

    Access::setMode(session, GameplayMode::EndOrbit, 30);
    Access::setCheckpointFlags(session, true, true);
    PlayerLocomotion& body = Access::locomotion(session);
    body.inventory.health = 20;
    body.inventory.armour = 0;
    body.inventory.currentWeapon = 14;
    body.inventory.slots[14] = {1, 1, 0};
    body.inventory.tickCount = 90;
    body.inventory.switchDisplayTimer = 18;
    body.inventory.armourGauge = 3;
    body.x += 500;
    body.y = -40;
    body.heading = 1000;
    body.actionState = PlayerLocomotion::Roll;
    body.actionTimer = 5;
    body.aimSteering = 1;
    body.rollVariant = 2;
    SessionHudValues& hud = Access::hud(session);
    hud.targetAlert = hud.lockOnShown = hud.lockOnPending = hud.highlightedFound = true;
    hud.furtherFlags = {true, true};
    hud.highlighted = 4;
    // Two shots are recorded so that the numbering has moved on before the restart.
    session.addShotEvent({}, {}, 1.0);
    session.addShotEvent({}, {}, 1.0);

    restartWithoutTheGuest(session);

    // Compared with a default-constructed inventory, so a field added to the struct later is
    // covered too if its equality includes it.
    EXPECT_EQ(session.locomotion().inventory, PlayerInventoryState{});
    EXPECT_EQ(session.mode(), GameplayMode::Intro);
    EXPECT_EQ(session.modeTicks(), 0u);
    EXPECT_FALSE(session.checkpointRequested());
    EXPECT_FALSE(session.checkpointPresent());
    EXPECT_EQ(session.screenFadeLevel(), 240);
    EXPECT_FALSE(session.hudValues().targetAlert);
    EXPECT_FALSE(session.hudValues().lockOnShown);
    EXPECT_FALSE(session.hudValues().lockOnPending);
    EXPECT_FALSE(session.hudValues().highlightedFound);
    EXPECT_EQ(session.hudValues().highlighted, 0u);
    EXPECT_EQ(session.hudValues().furtherFlags, (std::array<bool, 2>{false, false}));
    EXPECT_TRUE(session.shotEvents().empty());
    // An empty list alone would not show that the numbering was reset; the next shot has to be
    // number 1 again, not 3.
    session.addShotEvent({}, {}, 1.0);
    EXPECT_EQ(session.shotEvents().front().shotNumber, 1u);

    // The body at the start, on the floor, at rest, rolling as its Silenced 9mm (a handgun) makes it.
    const PlayerLocomotion& placed = session.locomotion();
    EXPECT_EQ(placed.x, start.x);
    EXPECT_EQ(placed.z, start.z);
    EXPECT_EQ(placed.y, 0.0);
    EXPECT_EQ(placed.grounded, 1);
    EXPECT_EQ(placed.heading, start.heading);
    EXPECT_EQ(placed.actionState, PlayerLocomotion::NoAction);
    EXPECT_EQ(placed.actionTimer, 0u);
    EXPECT_EQ(placed.aimSteering, 0);
    // The variant was set to 2 above, so a 1 here shows that the restart wrote it again.
    EXPECT_EQ(placed.rollVariant, 1);
    EXPECT_EQ(session.currentRoom(), package.layout.initialRoom);
}

TEST(SessionResynchronize, TheGuestGoesBackToItsMissionStartAndItsFrameIsImported) {
    const MissionPackage package = test::SyntheticMission().package();
    GameplaySession session(package, false);
    LegacyNativeMissionBridge& bridge = session.bridge();
    ASSERT_TRUE(bridge.running) << bridge.faultDetail;
    // Construction ends with the same restart.
    EXPECT_EQ(session.mode(), GameplayMode::Intro);
    EXPECT_TRUE(session.frameImported());
    EXPECT_EQ(session.lastImportedSequence(), bridge.sequence);
    // Since construction has just restarted the mission, this is the counter value that a later
    // restart must return to.
    const std::uint64_t startCounter = bridge.guestFrameCounter;

    for (int step = 0; step < 3; ++step) {
        // The frames run directly on the bridge, not through the session's update, just to move
        // the guest away from its mission start.
        bridge.runFrame(session.lineOfSightCallback());
    }
    ASSERT_GT(bridge.guestFrameCounter, startCounter);
    const std::uint64_t sequenceBefore = bridge.sequence;
    Access::setCheckpointFlags(session, false, true);

    session.resynchronize();
    EXPECT_TRUE(bridge.running) << bridge.faultDetail;
    EXPECT_EQ(bridge.guestFrameCounter, startCounter);
    // The two counters behave differently: the guest's frame counter is rewound with its state,
    // while the bridge's sequence keeps rising, so the frame imported after a restart has a higher
    // number than those before it.
    EXPECT_GT(bridge.sequence, sequenceBefore);
    EXPECT_EQ(session.lastImportedSequence(), bridge.sequence);
    EXPECT_TRUE(session.frameImported());
    EXPECT_FALSE(session.faulted());
    EXPECT_FALSE(session.stopped());
    EXPECT_EQ(session.sessionFaultReason(), "none");
    EXPECT_EQ(session.mode(), GameplayMode::Intro);
    EXPECT_FALSE(session.checkpointPresent());
}

} // namespace
} // namespace cx::game
