#include "game/session/gameplay_session.h"
#include "support/bridge/stub_bridge.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/guest_step_rig.h"
#include "support/session/retail_shaped_session_fixture.h"
#include "support/session/session_test_access.h"

#include <cstddef>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string_view>
#include <tuple>
#include <vector>

// Quick saves, quick loads, checkpoints and restarts of the session on the retail-shaped mission: the guest
// half in the bridge's slots, the native half in the session's records, put back together.

namespace cx::game {
namespace {

using Access = GameplaySessionTestAccess;
using State = GameplaySessionState;

class SessionSaves : public test::RetailShapedSessionTest {
protected:
    // One step as the loop runs it on the calling thread, in any mode.
    static void step(GameplaySession& session) {
        if (session.update({})) {
            session.runGuestUpdate();
        }
        session.finishGuestUpdate();
    }

    // Steps until the program has run the gameplay frame.
    static void stepTo(GameplaySession& session, std::uint32_t frame) {
        for (int n = 0; n < kStepLimit && gameplayFrames(session) < frame && !session.faulted(); ++n) {
            step(session);
        }
        ASSERT_EQ(gameplayFrames(session), frame) << session.sessionFaultReason();
    }

    // A session past its intro, at the gameplay frame.
    static std::unique_ptr<GameplaySession> sessionAt(std::uint32_t frame) {
        auto session = startSession();
        stepTo(*session, frame);
        EXPECT_EQ(session->mode(), GameplayMode::Gameplay);
        return session;
    }

    static State captured(const GameplaySession& session) {
        State state;
        session.captureState(state);
        return state;
    }

    // The guest player's health, in its actor's life record.
    static void setGuestPlayerHealth(GameplaySession& session, std::int16_t health) {
        LegacyNativeMissionBridge& bridge = session.bridge();
        const std::uint32_t actor = test::readWord(bridge, kPlayerActorAddress);
        const std::uint32_t life = test::readWord(bridge, actor + kActorLifeOffset);
        test::writeHalf(bridge, life + kLifeHealthOffset, static_cast<std::uint16_t>(health));
    }

    static constexpr std::uint32_t kPlayerActorAddress = 0x80116b9c;
    static constexpr std::uint32_t kActorLifeOffset = 24;
    static constexpr std::uint32_t kLifeHealthOffset = 8;
    static constexpr std::uint32_t kRoomCountAddress = 0x801169b0;
    static constexpr std::uint32_t kSaveFrame = 30;
};

TEST_F(SessionSaves, ANewRecordHoldsTheSessionsDefaults) {
    const State state;
    EXPECT_EQ(state.player.locomotion.followCamera.distance, 672.0);
    EXPECT_EQ(state.player.locomotion.followCamera.eyeHeight, 300.0);
    EXPECT_EQ(state.player.locomotion.followCamera.targetHeight, 185.0);
    EXPECT_EQ(state.player.locomotion.aimCamera.targetRange, 1600.0);
    EXPECT_EQ(state.player.locomotion.inventory, PlayerInventoryState{});
    EXPECT_EQ(state.shots.nextShotNumber, 1u);
    EXPECT_EQ(state.mode.mode, GameplayMode::Gameplay);
    EXPECT_EQ(state.followCamera.pose.projectionDistance, 320);
    EXPECT_FALSE(state.shots.routeRecord.has_value());
}

TEST_F(SessionSaves, TheIntroEndTakesTheFirstCheckpoint) {
    const auto session = startSession();
    EXPECT_FALSE(session->checkpointPresent());
    for (int n = 0; n < kStepLimit && session->mode() == GameplayMode::Intro; ++n) {
        step(*session);
        EXPECT_EQ(session->checkpointPresent(), session->mode() == GameplayMode::Gameplay);
    }
    EXPECT_EQ(gameplayFrames(*session), RETAIL_MISSION_CONTROL_FRAME);
    EXPECT_TRUE(session->bridge().autoCheckpoint.has_value());
    EXPECT_FALSE(session->checkpointRequested());
    // Taken as the intro ended; the intro's last step then only ticked the inventory's gauges.
    const State now = captured(*session);
    const State& checkpoint = session->checkpointState();
    EXPECT_EQ(checkpoint.mode, now.mode);
    EXPECT_EQ(checkpoint.frame, now.frame);
    EXPECT_EQ(checkpoint.objects, now.objects);
    EXPECT_EQ(checkpoint.followCamera, now.followCamera);
    EXPECT_EQ(checkpoint.player.locomotion.x, now.player.locomotion.x);
    EXPECT_EQ(checkpoint.mode.mode, GameplayMode::Gameplay);
}

// Each row changes one group after a quick save, by play or through the group's operations; the quick load
// brings that group back, and with it the whole record. One session loads the same save for every row.
TEST_F(SessionSaves, AQuickLoadBringsEveryGroupBack) {
    const auto session = sessionAt(kSaveFrame);
    // More weapons than the pistol, so that a cycle queues steps; the guest's inventory is read again only
    // on its next frame.
    PlayerInventoryState& inventory = Access::locomotion(*session).inventory;
    for (const WeaponId id : {WeaponId{2}, WeaponId{3}, WeaponId{4}}) {
        inventory.slots[id].held = 1;
    }
    session->cycleWeapons(2);
    ASSERT_FALSE(session->weaponStepQueue().empty());
    ASSERT_TRUE(session->quickSave());
    EXPECT_TRUE(session->quickSavePresent());
    const State saved = session->quickSaveState();
    ASSERT_EQ(saved, captured(*session));
    // What the session shows through its own accessors, apart from the record: a member that capture and
    // restore both skipped would leave the records equal.
    const auto shown = [](const GameplaySession& s) {
        return std::tuple{s.locomotion(),
                          std::vector(s.roomModelList().begin(), s.roomModelList().end()),
                          std::vector(s.shotEvents().begin(), s.shotEvents().end()),
                          s.screenFadeLevel(),
                          s.followCameraPose(),
                          s.followCameraSmoothing(),
                          s.mode(),
                          s.modeTicks(),
                          s.weaponRequestQueue(),
                          s.weaponStepQueue(),
                          s.switchTarget(),
                          s.switchInProgress(),
                          std::vector(s.slotHealth().begin(), s.slotHealth().end()),
                          std::vector(s.runtimeStates().begin(), s.runtimeStates().end()),
                          std::vector(s.guestBindings().begin(), s.guestBindings().end()),
                          std::vector(s.guestObjectIndices().begin(), s.guestObjectIndices().end()),
                          s.playerSlot(),
                          s.movieRequest()};
    };
    const auto shownAtSave = shown(*session);
    const std::uint16_t enemy = session->definitionSlots()[RETAIL_MISSION_ENEMY_OBJECT];
    ASSERT_NE(enemy, kNoIndex);

    using Same = std::function<bool(const State&, const State&)>;
    struct Row {
        const char* group;
        std::function<void(GameplaySession&)> change;
        Same same;
    };
    const auto tenSteps = [](GameplaySession& s) {
        for (int n = 0; n < 10; ++n) {
            step(s);
        }
    };
    const Row rows[] = {
        {"player and inventory (the shot spends a round)", tenSteps,
         [](const State& a, const State& b) { return a.player == b.player; }},
        {"world",
         [](GameplaySession& s) {
             const Box16& room = s.worldModels()[RETAIL_MISSION_NEIGHBOUR_ROOM].bounds;
             s.updateCurrentRoom(RETAIL_MISSION_NEIGHBOUR_ROOM, (room.minX + room.maxX) / 2.0,
                                 (room.minZ + room.maxZ) / 2.0);
         },
         [](const State& a, const State& b) { return a.world == b.world; }},
        {"shots",
         [](GameplaySession& s) {
             s.addShotEvent({1.0, 2.0, 3.0}, {0.0, 0.0, 1.0}, 0.5);
         },
         [](const State& a, const State& b) { return a.shots == b.shots; }},
        {"screen fade", [](GameplaySession& s) { s.advanceTickCounters(); },
         [](const State& a, const State& b) { return a.screenFadeLevel == b.screenFadeLevel; }},
        {"follow camera",
         [](GameplaySession& s) {
             Access::placeBody(s, {500.0, 0.0, 900.0}, 1024, false, {}, {});
             s.updateFollowCameraPose();
         },
         [](const State& a, const State& b) { return a.followCamera == b.followCamera; }},
        {"mode", [](GameplaySession& s) { Access::setMode(s, GameplayMode::EndOrbit, 9); },
         [](const State& a, const State& b) { return a.mode == b.mode; }},
        {"weapon switch", [](GameplaySession& s) { s.cycleWeapons(-1); },
         [](const State& a, const State& b) { return a.weaponSwitch == b.weaponSwitch; }},
        {"objects", [enemy](GameplaySession& s) { Access::runtimeState(s, enemy).health = 3; },
         [](const State& a, const State& b) { return a.objects == b.objects; }},
        {"guest pairing", [enemy](GameplaySession& s) { Access::guestBinding(s, enemy).value = 77; },
         [](const State& a, const State& b) { return a.guestPairing == b.guestPairing; }},
        {"frame", tenSteps, [](const State& a, const State& b) { return a.frame == b.frame; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.group);
        row.change(*session);
        ASSERT_FALSE(row.same(captured(*session), saved)) << "the change left the group as saved";
        ASSERT_TRUE(session->quickLoad()) << session->sessionFaultReason();
        const State loaded = captured(*session);
        EXPECT_TRUE(row.same(loaded, saved));
        EXPECT_EQ(loaded, saved);
        EXPECT_TRUE(shown(*session) == shownAtSave);
        EXPECT_EQ(gameplayFrames(*session), kSaveFrame);
        EXPECT_FALSE(session->faulted());
    }
}

// A state of fewer slots than the session has (the session grows dynamic slots after a save, or the state
// comes from elsewhere) is padded: the slots it does not know are out of play.
TEST(SessionSaveStatePadding, AStateWithFewerSlotsIsPaddedWithRemovedDefaultStates) {
    GuestStepRig rig;
    GameplaySession& session = rig.session;
    rig.play();
    const std::size_t slots = session.objectSlots().size();
    ASSERT_GE(slots, 3u);
    const std::size_t kept = 1;
    State shorter;
    session.captureState(shorter);
    shorter.objects.health.resize(kept);
    shorter.objects.swapped.resize(kept);
    shorter.objects.removed.resize(kept);
    shorter.objects.runtimeStates.resize(kept);
    shorter.objects.enteredClear.resize(kept);
    shorter.guestPairing.bindings.resize(kept);
    shorter.guestPairing.guestObjectIndices.resize(kept);
    for (std::size_t slot = kept; slot < slots; ++slot) {
        Access::runtimeState(session, slot).active = 1;
        Access::runtimeState(session, slot).health = 9;
        Access::guestBinding(session, slot).value = 5;
    }

    // A frame whose guest has only the first object, so that its import leaves the other slots as the
    // restore made them.
    rig.publish([kept](LegacyMissionSnapshot& snapshot) { snapshot.actors.resize(kept); });
    ASSERT_TRUE(session.restoreState(shorter)) << session.sessionFaultReason();

    ASSERT_EQ(session.runtimeStates().size(), slots);
    ASSERT_EQ(session.slotHealth().size(), slots);
    ASSERT_EQ(session.guestBindings().size(), slots);
    ASSERT_EQ(session.guestObjectIndices().size(), slots);
    for (std::size_t slot = kept; slot < slots; ++slot) {
        SCOPED_TRACE(slot);
        MissionObjectRuntimeState expected;
        expected.slotIndex = static_cast<std::int16_t>(slot);
        expected.definitionIndex = static_cast<std::int16_t>(session.objectSlots()[slot].definitionIndex);
        EXPECT_EQ(session.runtimeStates()[slot], expected);
        EXPECT_TRUE(session.isSlotRemoved(slot));
        EXPECT_FALSE(session.isSlotSwapped(slot));
        EXPECT_EQ(session.slotHealth()[slot], 0);
        EXPECT_EQ(session.guestBindings()[slot], ObjectGuestBinding{});
        EXPECT_EQ(session.guestObjectIndices()[slot], -1);
    }
    // The slots the state knows are as saved.
    State now;
    session.captureState(now);
    EXPECT_EQ(now.objects.runtimeStates[0], shorter.objects.runtimeStates[0]);
}

TEST_F(SessionSaves, AQuickSaveIsRefusedWithoutChangingTheEarlierOne) {
    const auto session = sessionAt(10);
    EXPECT_FALSE(session->quickLoad()) << "nothing saved yet";
    ASSERT_TRUE(session->quickSave());
    const State first = session->quickSaveState();
    const auto firstFrame = session->bridge().quickSave->frame;
    stepTo(*session, 12);

    // The player is down: the guest reports health 0 from its next frame.
    setGuestPlayerHealth(*session, 0);
    step(*session);
    ASSERT_EQ(session->locomotion().inventory.health, 0);
    EXPECT_FALSE(session->quickSave());
    EXPECT_EQ(session->quickSaveState(), first);
    EXPECT_EQ(session->bridge().quickSave->frame, firstFrame);

    // Loading still gives the earlier save, the player alive.
    ASSERT_TRUE(session->quickLoad());
    EXPECT_EQ(captured(*session), first);
    EXPECT_EQ(session->locomotion().inventory.health, RETAIL_MISSION_HEALTH);
}

TEST_F(SessionSaves, AQuickSaveOutsideCalmPlayIsRefused) {
    auto session = startSession();
    // The program leaves play for its no-world state on gameplay frame 20.
    test::writeWord(session->bridge(), RETAIL_MISSION_SWITCH_ADDRESS, RETAIL_MISSION_DETOUR_NO_WORLD);
    stepTo(*session, RETAIL_MISSION_DETOUR_FRAME);
    ASSERT_TRUE(session->bridge().running);
    EXPECT_FALSE(session->quickSave());
    EXPECT_FALSE(session->quickSavePresent());
    EXPECT_FALSE(session->bridge().quickSave.has_value());
    EXPECT_FALSE(session->faulted());
}

TEST_F(SessionSaves, AQuickLoadClearsTheAimAndGrenadeLatches) {
    const auto session = sessionAt(kSaveFrame);
    ASSERT_TRUE(session->quickSave());
    Access::setAim(*session, true, 0.5);
    Access::setHostAim(*session, true, 100, 200);
    Access::setThrowHold(*session, true, true);
    Access::setCheckpointFlags(*session, true, session->checkpointPresent());

    ASSERT_TRUE(session->quickLoad());
    EXPECT_FALSE(session->aimRequested());
    EXPECT_EQ(session->aimStrafe(), 0.0);
    EXPECT_FALSE(session->hostAimActive());
    EXPECT_FALSE(session->hostAimEngaged());
    EXPECT_FALSE(session->restoredHeading().has_value());
    EXPECT_FALSE(session->throwHoldLatched());
    EXPECT_FALSE(session->throwHoldEngaged());
    EXPECT_FALSE(session->checkpointRequested());
}

// A checkpoint that the bridge refuses outside calm play is asked for again on later steps and taken once
// play is calm again.
TEST_F(SessionSaves, ARefusedCheckpointIsRetriedUntilTheBridgeTakesIt) {
    auto session = startSession();
    test::writeWord(session->bridge(), RETAIL_MISSION_SWITCH_ADDRESS, RETAIL_MISSION_DETOUR_NO_WORLD);
    stepTo(*session, RETAIL_MISSION_DETOUR_FRAME);
    const State first = session->checkpointState();
    Access::setCheckpointFlags(*session, true, true);
    int refused = 0;
    for (int n = 0; n < kStepLimit && session->checkpointRequested(); ++n) {
        step(*session);
        refused += session->checkpointRequested() ? 1 : 0;
    }
    EXPECT_GT(refused, 0);
    EXPECT_FALSE(session->checkpointRequested());
    EXPECT_TRUE(session->checkpointPresent());
    // Taken on the step that brought play back, on that step's frame.
    EXPECT_GT(session->checkpointState().frame.guestFrameCounter, first.frame.guestFrameCounter);
    EXPECT_EQ(session->checkpointState().frame, captured(*session).frame);
}

TEST_F(SessionSaves, ACheckpointRequestIsDroppedOnceTheBridgeHasStopped) {
    const auto session = sessionAt(10);
    const State first = session->checkpointState();
    Access::setCheckpointFlags(*session, true, true);
    session->bridge().stopped = true;
    session->captureCheckpoint();
    EXPECT_FALSE(session->checkpointRequested());
    EXPECT_EQ(session->checkpointState(), first);
}

TEST_F(SessionSaves, AfterARestartACheckpointRestartGoesToTheMissionStartAgain) {
    const auto session = sessionAt(kSaveFrame);
    ASSERT_TRUE(session->checkpointPresent());
    session->resynchronize();
    const State start = captured(*session);
    EXPECT_FALSE(session->checkpointPresent());
    EXPECT_FALSE(session->bridge().autoCheckpoint.has_value());
    // Without a checkpoint the checkpoint restart refuses, changing nothing; the loop restarts the mission.
    EXPECT_FALSE(session->restoreCheckpointState());
    EXPECT_EQ(captured(*session), start);

    stepTo(*session, RETAIL_MISSION_CONTROL_FRAME - 1);
    session->resynchronize();
    EXPECT_EQ(captured(*session), start);
    EXPECT_EQ(session->mode(), GameplayMode::Intro);
}

TEST_F(SessionSaves, TwoCheckpointRestartsGiveEqualStates) {
    const auto session = sessionAt(kSaveFrame);
    Access::setCheckpointFlags(*session, true, true);
    step(*session);
    ASSERT_FALSE(session->checkpointRequested());
    const std::uint32_t checkpointFrame = gameplayFrames(*session);
    session->cycleWeapons(1);

    ASSERT_TRUE(session->restoreCheckpointState());
    const State first = captured(*session);
    EXPECT_EQ(gameplayFrames(*session), checkpointFrame);
    EXPECT_TRUE(session->weaponStepQueue().empty());
    EXPECT_FALSE(session->switchInProgress());
    stepTo(*session, checkpointFrame + 15);
    ASSERT_TRUE(session->restoreCheckpointState());
    EXPECT_EQ(captured(*session), first);
    EXPECT_TRUE(session->checkpointPresent());
}

// The guest went back to the save, but its frame does not fit the level (its room count): the native half
// cannot follow, and the session faults instead of playing on beside a guest in another place.
TEST_F(SessionSaves, ARestoreTheSessionCannotFollowFaults) {
    struct Case {
        const char* name;
        std::optional<LegacyBridgeSaveState> LegacyNativeMissionBridge::*slot;
        bool (GameplaySession::*restore)();
        std::string_view reason;
    };
    const Case cases[] = {
        {"quick load", &LegacyNativeMissionBridge::quickSave, &GameplaySession::quickLoad,
         "quick-load-refused"},
        {"checkpoint restart", &LegacyNativeMissionBridge::autoCheckpoint,
         &GameplaySession::restoreCheckpointState, "checkpoint-restore-refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = sessionAt(kSaveFrame);
        ASSERT_TRUE(session->quickSave());
        stepTo(*session, kSaveFrame + 2);
        std::optional<LegacyBridgeSaveState>& slot = session->bridge().*c.slot;
        ASSERT_TRUE(slot.has_value());
        slot->checkpoint.ram[kRoomCountAddress & psx::R3000Cpu::kRamMask] = RETAIL_MISSION_ROOM_COUNT - 1;

        EXPECT_FALSE(((*session).*c.restore)());
        EXPECT_TRUE(session->faulted());
        EXPECT_TRUE(session->stopped());
        EXPECT_EQ(session->sessionFaultReason(), c.reason);
        EXPECT_TRUE(session->bridge().running); // the guest itself went back
    }
}

// A failed mission is retried from a save: the failure it latched belongs to the play that was undone, so the
// restored play is not stopped by it and goes on, frame after frame.
TEST_F(SessionSaves, ARestoreAfterALatchedFailurePlaysOn) {
    struct Case {
        const char* name;
        bool (GameplaySession::*restore)();
    };
    const Case cases[] = {
        {"checkpoint restart", &GameplaySession::restoreCheckpointState},
        {"quick load", &GameplaySession::quickLoad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto session = sessionAt(kSaveFrame);
        Access::setCheckpointFlags(*session, true, true);
        step(*session);
        ASSERT_FALSE(session->checkpointRequested());
        ASSERT_TRUE(session->quickSave());
        const std::uint32_t savedFrame = gameplayFrames(*session);

        session->bridge().pendingOutcome |= legacy_outcome::kMissionFailed;
        step(*session);
        ASSERT_TRUE(session->missionFailedLatched());
        ASSERT_TRUE(session->stopped());

        ASSERT_TRUE(((*session).*c.restore)()) << session->sessionFaultReason();
        EXPECT_FALSE(session->missionFailedLatched());
        EXPECT_FALSE(session->stopped());
        EXPECT_EQ(session->mode(), GameplayMode::Gameplay);
        EXPECT_EQ(gameplayFrames(*session), savedFrame);
        stepTo(*session, savedFrame + 5);
        EXPECT_FALSE(session->missionFailedLatched());
        EXPECT_FALSE(session->stopped());
        EXPECT_FALSE(session->faulted());
    }
}

// The game's own checkpoint reached while the player is down is taken on the first step with health again.
TEST_F(SessionSaves, ACheckpointReachedWhileThePlayerIsDownWaitsForHealth) {
    const auto session = sessionAt(RETAIL_MISSION_CHECKPOINT_FRAME - 3);
    const std::uint64_t introCheckpoint = session->checkpointState().frame.guestFrameCounter;
    setGuestPlayerHealth(*session, 0);
    stepTo(*session, RETAIL_MISSION_CHECKPOINT_FRAME + 2);
    ASSERT_EQ(session->locomotion().inventory.health, 0);
    EXPECT_TRUE(session->checkpointRequested());
    EXPECT_EQ(session->checkpointState().frame.guestFrameCounter, introCheckpoint);

    setGuestPlayerHealth(*session, RETAIL_MISSION_HEALTH);
    step(*session);
    EXPECT_FALSE(session->checkpointRequested());
    EXPECT_TRUE(session->checkpointPresent());
    EXPECT_EQ(session->checkpointState().player.locomotion.inventory.health, RETAIL_MISSION_HEALTH);
    EXPECT_EQ(session->checkpointState().frame, captured(*session).frame);
    EXPECT_GT(session->checkpointState().frame.guestFrameCounter, introCheckpoint);
}

// What a frame shows, without its sequence: two frames of the same guest moment compare equal.
auto frameContents(const GameplaySession& session) {
    const LegacyNativeMissionBridge::FramePointer frame = session.bridge().currentFrame();
    EXPECT_TRUE(frame && frame->snapshot && frame->status);
    std::vector<LegacyFrameEventCode> codes;
    for (const LegacyFrameEvent& event : frame->events) {
        codes.push_back(event.code);
    }
    return std::tuple{frame->guestFrameCounter, frame->snapshot->snapshot, frame->status->status, codes};
}

// The mission played from its disc through the session: the intro, the game's checkpoint, a quick save and
// load replayed, the end of the mission, a checkpoint restart and a restart from the mission start.
TEST_F(SessionSaves, TheRetailShapedMissionPlaysThroughSavesAndRestarts) {
    const auto session = startSession();
    const PlayerStart start = session->playerStart();
    stepTo(*session, RETAIL_MISSION_CONTROL_FRAME);
    ASSERT_EQ(session->mode(), GameplayMode::Gameplay);
    ASSERT_TRUE(session->checkpointPresent());
    const std::uint64_t introCheckpoint = session->checkpointState().frame.guestFrameCounter;

    stepTo(*session, RETAIL_MISSION_CHECKPOINT_FRAME);
    EXPECT_FALSE(session->checkpointRequested());
    const State checkpoint = session->checkpointState();
    EXPECT_GT(checkpoint.frame.guestFrameCounter, introCheckpoint);
    EXPECT_EQ(checkpoint.frame, captured(*session).frame);

    // A quick save, twenty steps, a quick load and the same twenty steps again.
    stepTo(*session, kSaveFrame);
    ASSERT_TRUE(session->quickSave());
    constexpr int kReplaySteps = 20;
    std::vector<State> states;
    std::vector<decltype(frameContents(*session))> shown;
    for (int n = 0; n < kReplaySteps; ++n) {
        step(*session);
        states.push_back(captured(*session));
        shown.push_back(frameContents(*session));
    }
    ASSERT_TRUE(session->quickLoad());
    for (int n = 0; n < kReplaySteps; ++n) {
        SCOPED_TRACE(n);
        step(*session);
        EXPECT_EQ(captured(*session), states[static_cast<std::size_t>(n)]);
        EXPECT_EQ(frameContents(*session), shown[static_cast<std::size_t>(n)]);
    }

    // The mission's end: its outcome frame, then its complete sequence, shown in the orbit shot.
    stepTo(*session, RETAIL_MISSION_COMPLETE_FRAME);
    EXPECT_EQ(session->mode(), GameplayMode::EndOrbit);

    // The restart at the checkpoint comes back to the game's own checkpoint.
    ASSERT_TRUE(session->restoreCheckpointState()) << session->sessionFaultReason();
    EXPECT_EQ(gameplayFrames(*session), RETAIL_MISSION_CHECKPOINT_FRAME);
    EXPECT_EQ(session->mode(), GameplayMode::Gameplay);
    EXPECT_EQ(captured(*session).player, checkpoint.player);
    EXPECT_EQ(captured(*session).frame, checkpoint.frame);

    // The restart from the mission start: the intro again, the player at its start, no checkpoint.
    session->resynchronize();
    EXPECT_EQ(session->mode(), GameplayMode::Intro);
    EXPECT_FALSE(session->checkpointPresent());
    EXPECT_FALSE(session->faulted());
    const std::uint32_t bootFrames = gameplayFrames(*session);
    EXPECT_LT(bootFrames, RETAIL_MISSION_CONTROL_FRAME);
    EXPECT_EQ(session->locomotion().x, start.x + RETAIL_MISSION_PLAYER_STEP * bootFrames);
    EXPECT_EQ(session->locomotion().z, start.z);
}

} // namespace
} // namespace cx::game
