// Quick save, quick load and checkpoints: the guest half in one of the bridge's save-state slots, the native
// half in a GameplaySessionState, taken and put back together, guest first. A restore puts the state back
// over the frame the bridge publishes for the restored guest and imports that frame, so that the two halves
// meet in one frame.

#include "game/session/gameplay_session.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace cx::game {

template <typename State, typename Session, typename Visit>
void GameplaySession::forEachSavedMember(State& state, Session& session, Visit&& visit) {
    visit(state.player.locomotion, session.locomotion_);

    visit(state.world.roomModelList, session.roomModelList_);
    visit(state.world.activeWorldModels, session.activeWorldModels_);
    visit(state.world.lookaheadModels, session.lookaheadModels_);
    visit(state.world.vertexColours, session.worldVertexColours_);

    visit(state.shots.shotResult, session.playerShotResult_);
    visit(state.shots.events, session.shotEvents_);
    visit(state.shots.nextShotNumber, session.shotSequence_);
    visit(state.shots.statusEntries, session.statusEntries_);
    visit(state.shots.routeRecord, session.routeRecord_);

    visit(state.screenFadeLevel, session.screenFadeLevel_);

    visit(state.followCamera.pose, session.followPose_);
    visit(state.followCamera.smoothing, session.followSmoothing_);

    visit(state.mode.cameraFlags, session.cameraFlags_);
    visit(state.mode.stopped, session.stopped_);
    visit(state.mode.mode, session.mode_);
    visit(state.mode.ticks, session.modeTicks_);
    visit(state.mode.word, session.modeWord_);
    visit(state.mode.byte, session.modeByte_);

    visit(state.weaponSwitch.directSelection, session.directSelection_);
    visit(state.weaponSwitch.requestQueue, session.weaponRequestQueue_);
    visit(state.weaponSwitch.target, session.switchTarget_);
    visit(state.weaponSwitch.inProgress, session.switchInProgress_);
    visit(state.weaponSwitch.stepQueue, session.weaponStepQueue_);
    visit(state.weaponSwitch.activeStepDirection, session.activeStepDirection_);
    visit(state.weaponSwitch.expectedWeapon, session.expectedWeapon_);
    visit(state.weaponSwitch.stepInFlight, session.stepInFlight_);
    visit(state.weaponSwitch.unconfirmedReadySteps, session.unconfirmedReadySteps_);
    visit(state.weaponSwitch.activeStepFrom, session.activeStepFrom_);
    visit(state.weaponSwitch.fromCycle, session.switchFromCycle_);
    visit(state.weaponSwitch.quickSwitchPending, session.quickSwitchPending_);

    // A slot the state does not know is out of play: removed, no health, a state of its own that is not
    // active, no guest actor.
    visit(state.objects.health, session.slotHealth_, [](std::size_t) { return std::int16_t{0}; });
    visit(state.objects.swapped, session.swapped_, [](std::size_t) { return false; });
    visit(state.objects.removed, session.removed_, [](std::size_t) { return true; });
    visit(state.objects.runtimeStates, session.runtimeStates_, [&session](std::size_t slot) {
        MissionObjectRuntimeState fresh;
        fresh.slotIndex = static_cast<std::int16_t>(slot);
        fresh.definitionIndex = static_cast<std::int16_t>(session.objectSlots_[slot].definitionIndex);
        return fresh;
    });
    visit(state.objects.enteredClear, session.enteredClear_, [](std::size_t) { return false; });

    visit(state.guestPairing.bindings, session.guestBindings_,
          [](std::size_t) { return ObjectGuestBinding{}; });
    visit(state.guestPairing.effectLights, session.effectLights_);
    visit(state.guestPairing.authoredCount, session.lastAuthoredCount_);
    visit(state.guestPairing.authoredCountValid, session.lastAuthoredCountValid_);
    visit(state.guestPairing.guestObjectIndices, session.guestObjectIndices_,
          [](std::size_t) { return std::int32_t{-1}; });
    visit(state.guestPairing.recordSlots, session.recordSlots_);
    visit(state.guestPairing.recordHashes, session.recordHashes_);
    visit(state.guestPairing.specialActors, session.specialActors_.kinds);

    visit(state.frame.playerSlot, session.playerSlot_);
    visit(state.frame.guestFrameCounter, session.lastGuestFrameCounter_);
    visit(state.frame.guestFrameCounterEngaged, session.lastGuestFrameCounterEngaged_);
    visit(state.frame.movieRequest, session.movieRequest_);
    visit(state.frame.missionCompleteLatched, session.missionCompleteLatched_);
}

void GameplaySession::captureState(GameplaySessionState& out) const {
    waitForGuestUpdate();
    // Copy assignment keeps the record's storage when it is large enough, which every capture after the first
    // into the same record finds.
    forEachSavedMember(out, *this, [](auto& field, const auto& member, const auto&...) { field = member; });
}

bool GameplaySession::restoreState(const GameplaySessionState& state) {
    waitForGuestUpdate();

    // 1. The frame the state is put back over: held for the whole restore, and one the import will take.
    const LegacyNativeMissionBridge::FramePointer frame = bridge_ ? bridge_->currentFrame() : nullptr;
    const auto worldModelCount = static_cast<std::uint32_t>(
        std::min<std::size_t>(worldModels_.size(), std::numeric_limits<std::uint32_t>::max()));
    if (!frame || !frame->isUsable(lastImportedSequence_) ||
        !frame->snapshot->snapshot.hasValidIndexLists(worldModelCount)) {
        return false;
    }

    // 2. Every saved member, per-slot tables fitted to the slots the session has now.
    const std::size_t slotCount = objectSlots_.size();
    forEachSavedMember(state, *this, [slotCount](const auto& field, auto& member, const auto&... fill) {
        member = field;
        if constexpr (sizeof...(fill) != 0) {
            const std::size_t held = std::min(member.size(), slotCount);
            member.resize(slotCount);
            for (std::size_t slot = held; slot < slotCount; ++slot) {
                member[slot] = (fill(slot), ...);
            }
        }
    });
    reviseWorldVertexColours();
    missionFailedLatched_ = false;
    for (MissionObjectSlot& slot : objectSlots_) {
        slot.swapped = 0;
    }

    // 3. The poses of the objects in play.
    for (std::size_t slot = 0; slot < slotCount; ++slot) {
        if (runtimeStates_[slot].active != 0) {
            rebuildSlotPose(slot);
        }
    }

    // 4. Nothing of the HUD, the pad's latches or the first-person aim carries over from before the restore.
    clearHud(HudClearing::Restore);
    checkpointRequested_ = false;
    throwHoldLatched_ = false;
    throwHoldEngaged_ = false;
    aimRequested_ = false;
    targetLockOutsideAim_ = false;
    hostAimActive_ = false;
    aimStrafe_ = 0.0;
    aimLockCountdown_ = 0;
    aimBlocked_ = false;
    hostAimEngaged_ = false;
    savedBodyHeading_ = 0;
    restoredHeading_.reset();
    aimAnchor_ = {};
    aimAnchorEngaged_ = false;

    // 5. The lists of the restored room, then the restored guest's frame.
    try {
        updateWorldModelSets(true);
        rebuildActiveObjects();
    } catch (const core::Error&) {
        enterFaultState("active-world-models");
        return false;
    }
    importPresentationFrame();

    // 6. The follow camera as saved: the import's own camera update must not replace it.
    if (faulted_) {
        return false;
    }
    followPose_ = state.followCamera.pose;
    followSmoothing_ = state.followCamera.smoothing;
    return true;
}

bool GameplaySession::quickSave() {
    waitForGuestUpdate();
    if (!bridge_ || !bridge_->running || bridge_->ended || bridge_->stopped || faulted_ || stopped_ != 0 ||
        locomotion_.inventory.health == 0) {
        return false;
    }
    if (!bridge_->captureSaveState(bridge_->quickSave)) {
        return false;
    }
    captureState(quickSaveState_);
    quickSaveStored_ = true;
    return true;
}

bool GameplaySession::quickLoad() {
    waitForGuestUpdate();
    if (!quickSaveStored_ || !bridge_ || faulted_ || !bridge_->quickSave ||
        !bridge_->restoreSaveState(*bridge_->quickSave, false)) {
        return false;
    }
    // The guest is back at the save. A native state that cannot follow it must not be played on beside it;
    // an import that faulted has already said why.
    if (!restoreState(quickSaveState_)) {
        if (!faulted_) {
            enterFaultState("quick-load-refused");
        }
        return false;
    }
    return true;
}

void GameplaySession::captureCheckpoint() {
    waitForGuestUpdate();
    if (!bridge_ || !bridge_->running || bridge_->ended || bridge_->stopped || faulted_) {
        checkpointRequested_ = false;
        return;
    }
    if (bridge_->captureSaveState(bridge_->autoCheckpoint)) {
        captureState(checkpointState_);
        checkpointRequested_ = false;
        checkpointPresent_ = true;
    } else if (bridge_->stopped) {
        checkpointRequested_ = false;
    }
    // Refused while still running: the guest was not in a calm moment; a later step asks again.
}

bool GameplaySession::restoreCheckpointState() {
    waitForGuestUpdate();
    if (!checkpointPresent_ || !bridge_ || !bridge_->autoCheckpoint ||
        !bridge_->restoreSaveState(*bridge_->autoCheckpoint, true)) {
        return false;
    }
    if (!restoreState(checkpointState_)) {
        if (!faulted_) {
            enterFaultState("checkpoint-restore-refused");
        }
        return false;
    }
    // A restart at the checkpoint starts without a weapon change under way.
    clearWeaponSwitch();
    return true;
}

} // namespace cx::game
