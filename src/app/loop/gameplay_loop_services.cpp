// The gameplay loop's services: what the start-up, the step follow-up, the post-step handling and the resume
// sequences call on the session, the guest and the platform. Each waits for an asynchronous step launched on
// this thread before it touches the guest.

#include "app/loop/gameplay_loop_class.h"
#include "app/loop/loop_guest_layout.h"
#include "app/loop/loop_queries.h"
#include "app/loop/loop_rules.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/pad/hal_pad.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace cx::platform {
namespace {

// A 50 ms guest step at 20 Hz is worth six of these slices.
constexpr double kAudioSlice = 1.0 / 120.0;
// Repeated subtraction of 1/120 leaves rounding error; without this margin a backlog a hair under
// one slice would wait for the next pump.
constexpr double kAudioTolerance = 1e-9;
constexpr int kMostAudioSlices = 30; // 0.25 s of backlog: one pump always catches up
constexpr std::uint32_t kVibrationMilliseconds = 1000;

bool cheatOn(const GameplayLoopConfig& config, RetailCheat cheat) {
    return config.cheatFlags != nullptr && (*config.cheatFlags)[cheat] != 0;
}

// The usable check comes first because it guards the dereference of the bridge's vm; an unusable
// bridge reports false just as a refused write does.
bool writeGuestFlag(game::GameplaySession& session, std::uint32_t address, std::uint8_t value) {
    return bridgeUsable(session) && session.bridge().vm->cpu.writeByte(address, value);
}

// The bridge can still be restored into: it runs, has not stopped, and the session has not faulted.
bool restorable(const game::GameplaySession& session) {
    const game::LegacyNativeMissionBridge& bridge = session.bridge();
    return bridge.running && !bridge.stopped && !session.faulted();
}

// Infinities and NaN become 0, negatives are raised to 0. Finiteness is tested first because
// std::max(NaN, 0.0) would hand the NaN back.
double sanitisedFactor(double value) {
    return std::isfinite(value) ? std::max(value, 0.0) : 0.0;
}

} // namespace

// Each rule is tried on its own: a refusal is logged and the next one still runs. The wait comes
// first because everything below writes guest or bridge state that a step on the worker may be
// using.
void GameplayLoop::applyCampaignRules() {
    game::GameplaySession& session = *session_;
    session.waitForGuestUpdate();
    game::LegacyNativeMissionBridge& bridge = session.bridge();
    const LoopGuestLayout& layout = kLoopGuestLayout;

    // Agent also counts as hard mode: difficulty 2 writes 1 here and turns the Agent policy on
    // below, 1 writes 1 with the policy off, and 0 clears both, so values left by a restore are
    // overwritten either way.
    if (!writeGuestFlag(session, layout.hardModeFlag, config_.difficulty != 0 ? 1 : 0)) {
        Hal_Log_Error("Campaign difficulty hard-mode state failed\n");
    }
    if (!bridge.setAgentDifficulty(config_.difficulty == 2)) {
        Hal_Log_Error("Campaign Agent policy failed\n");
    }
    // The host's flags switch the cheats as the loop's own switch does, the flags staying as they are.
    if (cheatOn(config_, RetailCheat::AllWeaponsInfiniteAmmo) &&
        !toggleCheat(static_cast<std::uint64_t>(RetailCheat::AllWeaponsInfiniteAmmo), true)) {
        Hal_Log_Error("Retail all-weapons cheat activation failed\n");
    }
    // Written off as well as on: a restore brings back the guest's byte as it was saved, maybe from before
    // the cheat was switched off, and the host's flag is what holds.
    const bool oneShotKills = cheatOn(config_, RetailCheat::OneShotKills);
    // A refusal is logged only when the cheat was wanted on.
    if (!toggleCheat(static_cast<std::uint64_t>(RetailCheat::OneShotKills), oneShotKills) && oneShotKills) {
        Hal_Log_Error("Retail one-shot cheat activation failed\n");
    }
    // Set directly instead of through toggleCheat: there a refusal puts the bridge's earlier value
    // back, while here weakEnemies stays set, in line with the host's flag, which is still on.
    if (cheatOn(config_, RetailCheat::WeakEnemies)) {
        bool applied = false;
        if (bridgeUsable(session)) {
            bridge.weakEnemies = true;
            const auto status = bridge.currentStatus();
            applied = status && bridge.applyRetailCheats(*status);
        }
        if (!applied) {
            Hal_Log_Error("Retail weak-enemies cheat activation failed\n");
        }
    }
}

bool GameplayLoop::restoreCheckpoint() {
    // The step in flight is collected first, since its follow-up refreshes the carry copied below.
    // True here means a demo has ended, and then nothing is restored.
    if (finishInFlightStep()) {
        return false;
    }
    game::GameplaySession& session = *session_;
    // A copy, taken before the guest goes back, so that the inventory written after the restore is
    // the one held until now and not the checkpoint's.
    const std::optional<game::CampaignCarryState> carry = carry_;
    if (!restorable(session)) {
        return false;
    }
    if (!session.checkpointPresent()) {
        // No checkpoint yet: the restart goes back to the mission start.
        session.resynchronize();
        // The resynchronisation's outcome is not returned here, so the same check is made again to
        // catch a bridge that stopped or a session that faulted meanwhile.
        if (!restorable(session)) {
            return false;
        }
    } else if (!session.bridge().autoCheckpoint.has_value()) {
        // The session's half without the guest's half cannot be restored alone.
        session.bridge().halt();
        return false;
    } else if (!session.restoreCheckpointState()) {
        // A guest that went back while the native state could not follow has faulted the session.
        return false;
    }
    if (carry) {
        if (!game::isValidCampaignCarryState(*carry) || !session.bridge().restoreInventory(*carry)) {
            return false;
        }
        // The inventory has just been replaced beneath the session, so the weapon switch is
        // cleared and the presentation frame imported anew. A failed import shows only as a
        // session fault, hence the check after it.
        session.clearWeaponSwitch();
        session.importPresentationFrame();
        if (session.faulted()) {
            return false;
        }
    }
    refreshCarry();
    return true;
}

bool GameplayLoop::completeGuestStep() {
    // The newest snapshot becomes the previous one without a copy, and the older buffer is
    // overwritten by the capture below. When a demo is over the function returns before that
    // capture, so such a step is not counted as completed.
    std::swap(previous_, current_);
    if (demo_ &&
        (!bridgeUsable(*session_) || !session_->isDemoPlaybackActive() || session_->missionFailedLatched())) {
        return true;
    }
    driveVibration();
    refreshCarry();
    ++figures_.snapshotSerial;
    renderer_->captureSnapshot(*session_, current_, figures_.snapshotSerial);
    itemCache_.merge(current_.serial, current_.itemSlotMask, current_.itemRecords);
    clock_.completeStep();
    ++figures_.stepsCompleted;
    return false;
}

// False covers both no step pending and a step followed up normally; callers that get true must
// not go on with the session's next step.
bool GameplayLoop::finishInFlightStep() {
    if (!session_->guestUpdatePending()) {
        return false;
    }
    session_->collectAsyncGuestUpdate();
    return completeGuestStep();
}

// All three snapshots are made equal so that no frame blends positions from before the restore
// with those after it. The item cache is emptied before the merge for the same reason: records of
// the abandoned timeline must not survive.
void GameplayLoop::resyncAfterRestore() {
    itemCache_.reset();
    ++figures_.snapshotSerial;
    renderer_->captureSnapshot(*session_, current_, figures_.snapshotSerial);
    itemCache_.merge(current_.serial, current_.itemSlotMask, current_.itemRecords);
    previous_ = current_;
    interpolated_ = current_;
    renderer_->resynchronise(current_);
    clock_.reset();
}

// Works off audioAccumulator_ in whole slices and keeps the remainder: 0.02 s runs two slices and
// leaves about 0.0033 s for a later pump.
bool GameplayLoop::stepRealtimeAudio() {
    if (session_->guestUpdatePending()) {
        // Not a failure, so true; the accumulator is untouched and the time stays owed.
        return true; // the guest belongs to the worker
    }
    const std::span<std::uint32_t> buffer(pcm_);
    for (int slice = 0; slice < kMostAudioSlices && audioAccumulator_ + kAudioTolerance >= kAudioSlice;
         ++slice) {
        if (!session_->advanceGuestAudio()) {
            return false;
        }
        ++figures_.audioSlices;
        // The tolerance can admit a slice slightly early, which would leave a tiny negative
        // balance without the clamp.
        audioAccumulator_ = std::max(audioAccumulator_ - kAudioSlice, 0.0);
        // Empties the ring after each slice. A short read means nothing is left, so 5000 waiting
        // frames take two reads, 4096 and 904; only an exactly full read needs another try.
        for (;;) {
            const std::size_t frames = session_->drainGuestAudio(buffer);
            if (frames == 0) {
                break;
            }
            audioOverflow_.submit(*audio_, buffer.first(frames));
            ++figures_.audioReads;
            figures_.audioFrames += frames;
            if (frames < buffer.size()) {
                break;
            }
        }
    }
    return true;
}

// The host output, the guest's output and the accumulator are cleared together, so neither old
// samples nor old owed time carry over. The wait must precede the guest's reset, as the worker may
// be producing audio.
void GameplayLoop::resetGuestAudio(std::string_view reason) {
    audio_->reset(reason);
    session_->waitForGuestUpdate();
    if (game::LegacyGameplayVm* vm = session_->bridge().vm.get()) {
        vm->resetGuestAudioOutput();
    }
    ++figures_.audioResets;
    audioAccumulator_ = 0.0;
}

void GameplayLoop::stopRumble() {
    Hal_Pad_StopVibration();
    figures_.vibrationActive = false;
    // Marks the current actuator value as seen; otherwise driveVibration would take it for a new
    // change and stop the motors again after every step.
    actuatorCounter_ = session_->padActuatorWatch().changeCount;
    ++figures_.rumbleStops;
}

// Runs after each completed step. While the motors are on, the command is sent again even without
// a change, because each one lasts only 1000 ms; an effect held longer would otherwise die away.
void GameplayLoop::driveVibration() {
    const game::GameplaySession::PadActuatorWatch watch = session_->padActuatorWatch();
    const bool changed = watch.changeCount != actuatorCounter_;
    // Changes made while vibration is off or the loop is paused are consumed by stopRumble, so
    // they do not start the motors later.
    if (config_.options.vibration == 0 || paused_) {
        if (figures_.vibrationActive || changed) {
            stopRumble();
        }
        return;
    }
    if (!changed && !figures_.vibrationActive) {
        return;
    }
    // The low byte drives the small motor, which is only on or off; the high byte is the large
    // motor's strength. Multiplying by 257 spreads it over 16 bits: 0x8001 gives 0x8080 for the
    // large motor and 0xFFFF for the small one, and 255 gives exactly 65535.
    const std::uint8_t smallMotor = watch.value & 0xFF;
    const std::uint8_t largeMotor = watch.value >> 8;
    if (smallMotor == 0 && largeMotor == 0) {
        stopRumble();
        return;
    }
    if (!Hal_Pad_Vibrate(0, static_cast<std::uint16_t>(largeMotor * 257), smallMotor != 0 ? 0xFFFF : 0,
                         kVibrationMilliseconds)) {
        if (!vibrationWarned_) {
            Hal_Log_Warning("Controller rejected gameplay vibration output\n");
            vibrationWarned_ = true;
        }
        // actuatorCounter_ is left alone, so the change still counts as new and the next step
        // tries again; the warning is not repeated until a command has succeeded.
        figures_.vibrationActive = false;
        return;
    }
    vibrationWarned_ = false;
    figures_.vibrationActive = true;
    actuatorCounter_ = watch.changeCount;
}

// The host's screen offset and input tuning are set before the guest is asked, so they stay
// applied even when this returns false.
bool GameplayLoop::applySettings(const game::InGameMenuOptions& options) {
    Hal_GteSetScreenOffset(kScreenCentreX + options.centerX, kScreenCentreY + options.centerY);

    inputMapper_.moveDeadzone = clampDeadzone(inputMapper_.moveDeadzone);
    inputMapper_.lookDeadzone = clampDeadzone(inputMapper_.lookDeadzone);
    inputMapper_.mouseSensitivityX = sanitisedFactor(inputMapper_.mouseSensitivityX);
    inputMapper_.mouseSensitivityY = sanitisedFactor(inputMapper_.mouseSensitivityY);
    inputMapper_.stickLookFactorX = sanitisedFactor(inputMapper_.stickLookFactorX);
    inputMapper_.stickLookFactorY = sanitisedFactor(inputMapper_.stickLookFactorY);
    inputMapper_.invertLook = options.invertAim != 0;

    game::GameplaySession& session = *session_;
    session.waitForGuestUpdate();
    game::LegacyNativeMissionBridge& bridge = session.bridge();
    // The guest's order: sound effects, music, voice-over.
    const std::optional<std::uint8_t> levels[] = {retailVolumeByte(options.soundFxVolume),
                                                  retailVolumeByte(options.musicVolume),
                                                  retailVolumeByte(options.voiceVolume)};
    // One volume without a retail byte refuses all three, and the levels are dereferenced only
    // after this check.
    bool applied = bridgeUsable(session) && std::all_of(std::begin(levels), std::end(levels),
                                                        [](const auto& level) { return level.has_value(); });
    std::array<std::uint8_t, 3> volumes{};
    if (applied) {
        volumes = {*levels[0], *levels[1], *levels[2]};
        applied = bridge.vm->applyRetailAudioVolumes(volumes, kLoopGuestLayout.volumeRoutine);
        if (!applied) {
            // The volumes go through a guest routine; after a failed call the bridge is stopped,
            // as runMovieTheatre does.
            bridge.halt();
        }
    }
    if (!applied) {
        Hal_Log_Error("Cannot apply retail gameplay audio volumes\n");
        return false;
    }
    // Recorded only once the guest has taken the volumes.
    bridge.audioVolumes = {volumes, true};
    if (!bridge.vm->setGuestVibrationMode(options.vibration != 0 ? 1 : 0)) {
        Hal_Log_Error("Cannot apply retail gameplay vibration mode\n");
        return false;
    }
    menuAudio_->setUiVolume(options.soundFxVolume);
    menuAudio_->setVoicePreviewVolume(options.voiceVolume);
    return true;
}

void GameplayLoop::persistControllerSettings() {
    const game::ControllerButtonBindings& bindings = config_.options.buttons;
    if (!game::ControllerButtonBindings::isValid(bindings)) {
        Hal_Log_Warning("Rejected invalid committed controller bindings\n");
        return;
    }
    const bool vibration = config_.options.vibration != 0;
    if (bindings == config_.committedBindings && vibration == config_.committedVibration) {
        return;
    }
    // Updated before the store is tried, so a failed save is logged once and not tried again until
    // the bindings or the vibration switch change.
    config_.committedBindings = bindings;
    config_.committedVibration = vibration;
    if (config_.persist && !config_.persist(bindings, vibration)) {
        Hal_Log_Warning("Cannot persist controller settings to launcher settings\n");
    }
}

void GameplayLoop::resetRenderer(bool residencyReset) {
    renderer_->reset(residencyReset);
}

} // namespace cx::platform
