#pragma once

// A session of the synthetic mission on its real bridge, for the tests of the guest steps and the guest's
// audio: one guest frame run so that a snapshot and a status are at hand, the retail first-person aim routine
// stubbed so that aim may reach the guest, and frames published from the snapshot as a test edits it.

#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/session/gameplay_session.h"
#include "support/bridge/test_frames.h"
#include "support/machine/routine_stubs.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace cx::game {

struct GuestStepRig {
    explicit GuestStepRig(std::uint32_t missionIndex = 1)
        : package(test::SyntheticMission(missionIndex).package()),
          session(package, false),
          bridge(session.bridge()) {
        if (!bridge.vm || !bridge.running) {
            throw std::runtime_error("the synthetic mission did not boot");
        }
        bridge.runFrame({});
        const LegacyNativeMissionBridge::FramePointer frame = bridge.currentFrame();
        if (!frame || !frame->snapshot || !frame->status) {
            throw std::runtime_error("the synthetic mission's frame has no snapshot or status");
        }
        snapshot = frame->snapshot->snapshot;
        status = frame->status->status;
        stubs = std::make_unique<test::RoutineStubs>(*bridge.vm);
        stubs->place(LegacyNativeMissionBridgeProfile{}.firstPersonAimRoutine);
    }

    // The player has control: update hands each step to the caller.
    void play() { GameplaySessionTestAccess::setMode(session, GameplayMode::Gameplay, 0); }

    // Publishes the frame of the rig's snapshot, edited, under the next sequence.
    LegacyNativeMissionBridge::FramePointer publish(const std::function<void(LegacyMissionSnapshot&)>& edit = {}) {
        LegacyMissionSnapshot changed = snapshot;
        if (edit) {
            edit(changed);
        }
        return test::publishTestFrame(bridge, changed, status);
    }

    PlayerInventoryState& inventory() { return GameplaySessionTestAccess::locomotion(session).inventory; }

    MissionPackage package;
    GameplaySession session;
    LegacyNativeMissionBridge& bridge;
    LegacyMissionSnapshot snapshot;
    LegacyMissionStatus status;
    std::unique_ptr<test::RoutineStubs> stubs;
};

} // namespace cx::game
