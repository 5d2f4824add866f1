/*
 * Drives a session against a scripted guest mission whose gameplay frame counter serves as the
 * clock for the expectations. A step begins with update, whose result says whether the caller
 * still has a guest update to run. If so, it is either run on the calling thread and finished, or
 * launched on a worker, polled and collected; if not, the step is just finished. The tests compare
 * the session's mode, player body and object slots with the frame the guest has reached.
 */
#include "game/session/gameplay_session.h"
#include "support/bridge/stub_bridge.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/retail_shaped_session_fixture.h"
#include "support/temp_dir.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

// The session stepping the retail-shaped mission end to end: construction's restart and first frame, the
// intro the guest plays until it hands control over, gameplay steps on the calling thread and on a worker,
// and the mission's end.

namespace cx::game {
namespace {

// The helpers are static and take the session as an argument, so one test can drive two sessions
// side by side.
class SessionRetailStepping : public test::RetailShapedSessionTest {
protected:
    // Intro steps, as the loop runs them, until the player has control.
    static void playIntro(GameplaySession& session) {
        // The step limit keeps a guest that never hands over control from hanging the test; the
        // mode assertion after the loop then reports it.
        for (int step = 0; step < kStepLimit && session.mode() == GameplayMode::Intro; ++step) {
            // During the intro update returns false, so there is nothing for the caller to run,
            // but the step must still be finished.
            EXPECT_FALSE(session.update({}));
            session.finishGuestUpdate();
        }
        ASSERT_EQ(session.mode(), GameplayMode::Gameplay);
    }

    // One gameplay step on the calling thread.
    static void stepSynchronously(GameplaySession& session) {
        // True means a guest update is waiting for the caller. Finishing follows in both cases,
        // and after the run when there is one.
        if (session.update({})) {
            session.runGuestUpdate();
        }
        session.finishGuestUpdate();
    }

    // One gameplay step on a worker: launched, polled until ready, collected.
    static void stepAsynchronously(GameplaySession& session) {
        // With no guest update to launch, the step ends just as it does on the calling thread,
        // which keeps both kinds of stepping comparable.
        if (!session.update({})) {
            session.finishGuestUpdate();
            return;
        }
        ASSERT_TRUE(session.launchAsyncGuestUpdate());
        while (!session.isAsyncGuestUpdateReady()) {
            std::this_thread::yield();
        }
        // Collecting takes the place of finishGuestUpdate on this path and has to wait until the
        // update is ready. Afterwards no update may be pending, or the next step would start on
        // top of it.
        session.collectAsyncGuestUpdate();
        EXPECT_FALSE(session.guestUpdatePending());
    }

    // The guest's enemy record in the current frame.
    static const LegacyActorRecord& enemyRecord(const GameplaySession& session) {
        const LegacyNativeMissionBridge::FramePointer frame = session.bridge().currentFrame();
        // An EXPECT is used because ASSERT cannot return from a function with a result; the check
        // below handles the failed case.
        EXPECT_TRUE(frame && frame->snapshot);
        // Static so that the reference returned for a missing record outlives the call.
        static const LegacyActorRecord none{};
        if (!frame || !frame->snapshot ||
            frame->snapshot->snapshot.actors.size() <= RETAIL_MISSION_ENEMY_OBJECT) {
            return none;
        }
        return frame->snapshot->snapshot.actors[RETAIL_MISSION_ENEMY_OBJECT];
    }
};

// What a step leaves of the native state, for comparing two runs.
auto bodyState(const PlayerLocomotion& body) {
    // The tuple holds copies, and comparing two of them is exact, with no tolerance for the
    // coordinates: both runs must compute identical values.
    return std::tuple{body.x,          body.y,          body.z,           body.heading,
                      body.grounded,   body.aimHeading, body.currentRoom, body.movementCycleCounter,
                      body.cameraEyeX, body.cameraEyeY, body.cameraEyeZ,  body.inventory};
}

TEST_F(SessionRetailStepping, ConstructionPlacesThePlayerAndImportsTheFirstFrameInTheIntro) {
    const auto session = startSession();
    const LegacyNativeMissionBridge& bridge = session->bridge();
    EXPECT_EQ(session->mode(), GameplayMode::Intro);
    EXPECT_FALSE(session->faulted());
    EXPECT_FALSE(session->stopped());
    EXPECT_TRUE(session->frameImported());
    EXPECT_EQ(session->lastImportedSequence(), bridge.sequence);
    EXPECT_FALSE(bridge.playerControlReady); // the intro object lives
    // The mission starts after the boot's first gameplay frame; the body stands where the guest's player
    // does.
    const std::uint32_t frames = gameplayFrames(*session);
    // Being below the control frame confirms that the session is still inside the intro.
    EXPECT_LT(frames, RETAIL_MISSION_CONTROL_FRAME);
    const PlayerLocomotion& body = session->locomotion();
    EXPECT_EQ(session->playerStart().x, RETAIL_MISSION_PLAYER_START_X);
    // The guest's player advances by one step per gameplay frame, so the body is already past the
    // start by frames times the step, while playerStart keeps the authored position.
    EXPECT_EQ(body.x, RETAIL_MISSION_PLAYER_START_X + RETAIL_MISSION_PLAYER_STEP * frames);
    EXPECT_EQ(body.z, RETAIL_MISSION_PLAYER_Z);
    EXPECT_EQ(body.grounded, 1);
    EXPECT_EQ(session->currentRoom(), RETAIL_MISSION_PLAYER_ROOM);
    EXPECT_EQ(session->screenFadeLevel(), 240);
    const std::uint16_t enemy = session->definitionSlots()[RETAIL_MISSION_ENEMY_OBJECT];
    ASSERT_NE(enemy, kNoIndex);
    // The mapping is checked in both directions: from authored object to slot above, and from slot
    // back to guest object here.
    EXPECT_EQ(session->guestObjectIndices()[enemy], RETAIL_MISSION_ENEMY_OBJECT);
    // The enemy moves linearly like the player. The cast makes the frame count signed to match the
    // slot's signed translation.
    EXPECT_EQ(session->objectSlots()[enemy].pose.t[0],
              RETAIL_MISSION_ENEMY_START_X + RETAIL_MISSION_ENEMY_STEP * static_cast<std::int32_t>(frames));
}

TEST_F(SessionRetailStepping, IntroStepsRunTheGuestUntilItHandsControlOver) {
    const auto session = startSession();
    const std::uint32_t start = gameplayFrames(*session);
    ASSERT_LT(start, RETAIL_MISSION_CONTROL_FRAME);
    // Begins at the frame after the one construction reached; the assertion above guarantees at
    // least one pass.
    for (std::uint32_t frame = start + 1; frame <= RETAIL_MISSION_CONTROL_FRAME; ++frame) {
        SCOPED_TRACE(frame);
        const std::uint64_t sequence = session->lastImportedSequence();
        EXPECT_FALSE(session->update({}));
        session->finishGuestUpdate();
        EXPECT_EQ(gameplayFrames(*session), frame); // one guest frame a step
        EXPECT_GT(session->lastImportedSequence(), sequence);
        // The mode must change on exactly the control frame, neither a step earlier nor later.
        EXPECT_EQ(session->mode(),
                  frame < RETAIL_MISSION_CONTROL_FRAME ? GameplayMode::Intro : GameplayMode::Gameplay);
    }
    // The tick count belongs to the current mode, so it reads zero right after the switch to
    // gameplay.
    EXPECT_EQ(session->modeTicks(), 0u);
    EXPECT_FALSE(session->faulted());

    // Gameplay: the caller runs the step.
    ASSERT_TRUE(session->update({}));
    session->runGuestUpdate();
    session->finishGuestUpdate();
    EXPECT_EQ(gameplayFrames(*session), RETAIL_MISSION_CONTROL_FRAME + 1);
}

TEST_F(SessionRetailStepping, StepsOnAWorkerEndInTheStateOfStepsOnTheCallingThread) {
    // Each session has its own bridge and guest state, so the two runs can be interleaved step by
    // step.
    const auto synchronous = startSession();
    const auto asynchronous = startSession();
    playIntro(*synchronous);
    playIntro(*asynchronous);
    for (int step = 0; step < 100; ++step) {
        stepSynchronously(*synchronous);
        stepAsynchronously(*asynchronous);
    }
    ASSERT_FALSE(synchronous->faulted()) << synchronous->faultReason();
    EXPECT_EQ(gameplayFrames(*asynchronous), gameplayFrames(*synchronous));
    // Guards against a hollow match: two sessions that had both stalled early would also agree
    // with each other.
    EXPECT_GT(gameplayFrames(*synchronous), 100u);
    EXPECT_EQ(asynchronous->mode(), synchronous->mode());
    EXPECT_EQ(asynchronous->stopped(), synchronous->stopped());
    EXPECT_EQ(asynchronous->lastImportedSequence(), synchronous->lastImportedSequence());
    EXPECT_EQ(asynchronous->bridge().sequence, synchronous->bridge().sequence);
    EXPECT_EQ(bodyState(asynchronous->locomotion()), bodyState(synchronous->locomotion()));
    // The form with four iterators also compares lengths, so spans of different size count as
    // unequal and are not read past their end.
    const auto sameSpan = [](auto a, auto b) { return std::equal(a.begin(), a.end(), b.begin(), b.end()); };
    EXPECT_TRUE(sameSpan(asynchronous->objectSlots(), synchronous->objectSlots()));
    EXPECT_TRUE(sameSpan(asynchronous->runtimeStates(), synchronous->runtimeStates()));
    EXPECT_TRUE(sameSpan(asynchronous->slotHealth(), synchronous->slotHealth()));
    EXPECT_TRUE(sameSpan(asynchronous->activeObjects(), synchronous->activeObjects()));
    EXPECT_EQ(asynchronous->missionCompleteLatched(), synchronous->missionCompleteLatched());
}

TEST_F(SessionRetailStepping, TheEnemysSlotFollowsItAndTheCompleteMissionEndsInTheOrbitShot) {
    const auto session = startSession();
    playIntro(*session);
    const std::uint16_t enemy = session->definitionSlots()[RETAIL_MISSION_ENEMY_OBJECT];
    ASSERT_NE(enemy, kNoIndex);
    // Taken after the intro, so the comparison at the end shows movement during gameplay.
    const std::int32_t startX = session->objectSlots()[enemy].pose.t[0];

    // The loop stops on the complete frame or at the step limit. The frame assertion after it
    // tells the two apart.
    for (int step = 0; step < kStepLimit && gameplayFrames(*session) < RETAIL_MISSION_COMPLETE_FRAME;
         ++step) {
        stepSynchronously(*session);
        const std::uint32_t frame = gameplayFrames(*session);
        SCOPED_TRACE(frame);
        ASSERT_FALSE(session->faulted()) << session->faultReason();
        const LegacyActorRecord& record = enemyRecord(*session);
        // Slot and record are read after the same step, so a slot lagging one frame behind the
        // guest would fail here.
        EXPECT_EQ(session->objectSlots()[enemy].pose.t[0], record.position[0]);
        EXPECT_EQ(session->guestObjectIndices()[enemy], RETAIL_MISSION_ENEMY_OBJECT);
        // The flag is checked as clear only before the outcome frame, and as set once the complete
        // frame is reached.
        if (frame < RETAIL_MISSION_OUTCOME_FRAME) {
            EXPECT_EQ(session->statusFlags().ending, 0);
        }
        if (frame < RETAIL_MISSION_COMPLETE_FRAME) {
            // The status says complete from the outcome frame, but the mission ends only with the sequence.
            EXPECT_EQ(session->mode(), GameplayMode::Gameplay);
            EXPECT_FALSE(session->missionCompleteLatched());
        }
    }
    ASSERT_EQ(gameplayFrames(*session), RETAIL_MISSION_COMPLETE_FRAME);
    EXPECT_GT(session->objectSlots()[enemy].pose.t[0], startX);
    EXPECT_EQ(session->statusFlags().ending, 1);
    EXPECT_TRUE(session->missionCompleteLatched());
    EXPECT_EQ(session->mode(), GameplayMode::EndOrbit);
    // Completing the mission switches the mode but does not stop the session.
    EXPECT_FALSE(session->stopped());
}

} // namespace
} // namespace cx::game
