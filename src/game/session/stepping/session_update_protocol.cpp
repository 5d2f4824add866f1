// The guest update protocol: one fixed step of the mission. `update` gates the input and hands it to the
// guest; the step then runs on the calling thread (runGuestUpdate) or as a task on a worker
// (launchAsyncGuestUpdate), and the finished step is imported (finishGuestUpdate, or collect for a task).
//
// While a task runs, the bridge's held slot keeps the frame of launch time for the launching thread, so that
// its readers see the state the session's members mirror; every other thread reads the published slot. No
// lock is taken: the task's future orders the two threads, and everything the main thread hands the worker
// (the step flags, the held frame, the launching thread's id) is written before the task starts.

#include "core/thread_id.h"
#include "game/session/gameplay_session.h"
#include "game/session/guest_fields.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>

namespace cx::game {
namespace {

// A roll with aim held locks aim for at least this many steps, or for the roll's samples when longer.
constexpr std::uint32_t kMinimumAimLock = 10;
// The scoped weapons (Dragunov, Super-G): rolling with one of them aimed keeps the aim.
constexpr WeaponId kScopedRifle = 12;
constexpr WeaponId kScopedPistol = 13;
// The park2 mission, whose Agent bomb meter the renderers read during a step.
constexpr std::int32_t kPark2MissionIndex = 4;

// The process-wide totals. The "vm" total is added on the stepping thread and read on the main thread after
// the task's future has ordered the two; relaxed atomics keep any other reader (a statistics line printed
// while a step runs) well-defined.
std::atomic<double> vmTotal{0.0};
std::atomic<double> bridgeTotal{0.0};

using Clock = std::chrono::steady_clock;

void addElapsed(std::atomic<double>& total, Clock::time_point start) noexcept {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    total.fetch_add(static_cast<double>(nanoseconds) / 1'000'000.0, std::memory_order_relaxed);
}

// Every event but the kind that the session never ages loses a step of life; the events left without life
// go, the others keep their order.
void ageShotEvents(std::vector<ShotEvent>& events) noexcept {
    constexpr std::uint8_t kUnaged = 4;
    for (ShotEvent& event : events) {
        if (event.kind != kUnaged && event.life > 0) {
            --event.life;
        }
    }
    std::erase_if(events, [](const ShotEvent& event) { return event.life == 0; });
}

// What the aim gate reads besides the input.
struct AimGateState {
    WeaponId weapon = kNoWeapon;
    std::size_t rollSamples = 0;
    std::uint8_t actionState = PlayerLocomotion::NoAction;
    bool interruptibleAudio = false;
};

// The input as the step uses it: a roll locks first-person aim for a while (not with a scoped weapon aimed),
// aim stays held off until it is released, a busy body or interruptible cinematic audio takes it away, and
// the body stands still while aiming.
GameplayInput gateAim(const GameplayInput& input, const AimGateState& state, std::uint32_t& countdown,
                      bool& blocked) noexcept {
    GameplayInput gated = input;
    const bool scopedRoll =
        input.rollHeld && input.aim && (state.weapon == kScopedRifle || state.weapon == kScopedPistol);
    const bool lockingRoll = input.rollHeld && !scopedRoll;
    if (lockingRoll) {
        const std::uint64_t longest =
            std::max<std::uint64_t>({countdown, kMinimumAimLock, state.rollSamples});
        countdown = static_cast<std::uint32_t>(std::min<std::uint64_t>(longest, UINT32_MAX));
    }
    blocked = input.aim && (lockingRoll || countdown != 0 || blocked || state.interruptibleAudio);
    const bool busy = state.actionState == PlayerLocomotion::Roll ||
                      state.actionState == PlayerLocomotion::QuickTurn ||
                      state.actionState == PlayerLocomotion::Interact;
    if (countdown != 0 || busy || state.interruptibleAudio || blocked) {
        gated.aimStrafeAxis = 0.0;
        gated.aim = false;
    }
    if (gated.aim) {
        gated.forwardAxis = 0.0;
        gated.lateralAxis = 0.0;
        gated.strafeAxis = 0.0;
        gated.run = false;
    }
    if (countdown != 0) {
        --countdown;
    }
    return gated;
}

// Lets go of the frame held for a task, so that the launching thread reads the published slot again.
void releaseHeldFrame(LegacyNativeMissionBridge* bridge) noexcept {
    if (bridge != nullptr) {
        bridge->heldFrameActive = false;
        bridge->heldFrame.store(nullptr);
    }
}

} // namespace

GuestUpdateTotals guestUpdateTotals() noexcept {
    return {vmTotal.load(std::memory_order_relaxed), bridgeTotal.load(std::memory_order_relaxed)};
}

void resetGuestUpdateTotals() noexcept {
    vmTotal.store(0.0, std::memory_order_relaxed);
    bridgeTotal.store(0.0, std::memory_order_relaxed);
}

bool GameplaySession::update(const GameplayInput& input) {
    waitForGuestUpdate();
    stepDue_ = false;
    stepPending_ = false;
    pollGuestAudioState();
    ageShotEvents(shotEvents_);
    // A highlight lasts until the update after its count runs out.
    if (hud_.highlighted != 0 && --hud_.highlighted == 0) {
        hud_.highlightedFound = false;
    }
    playerShotResult_ = {};
    if (!bridge_) {
        faulted_ = true;
        stopped_ = 1;
        return false;
    }

    weaponAtStepStart_ = locomotion_.inventory.currentWeapon;
    weaponChangeInput_ =
        input.weaponCycleDelta != 0 || input.nextWeaponPressed != input.previousWeaponPressed;
    const AimGateState gate{locomotion_.inventory.currentWeapon, locomotion_.rollTable().size(),
                            locomotion_.actionState, interruptibleAudio_ != 0};
    const GameplayInput gated = gateAim(input, gate, aimLockCountdown_, aimBlocked_);
    updateFirstPersonMovement(gated);
    applyInputToGuest(gated);

    if (mode_ != GameplayMode::Intro) {
        stepPending_ = true;
        stepDue_ = bridge_->running && !bridge_->ended;
        return stepDue_;
    }
    updateCinematic();
    return false;
}

void GameplaySession::updateCinematic() {
    waitForGuestUpdate();
    ++modeTicks_;
    if (!bridge_) {
        faulted_ = true;
        stopped_ = 1;
    } else if (mode_ == GameplayMode::Intro) {
        if (bridge_->running && !bridge_->ended) {
            bridge_->runFrame(lineOfSightCallback());
            importPresentationFrame();
        }
        if (bridge_->running && bridge_->playerControlReady) {
            mode_ = GameplayMode::Gameplay;
            modeTicks_ = 0;
            followSmoothing_.valid = 0;
            updateFollowCameraPose();
            // The mission's first checkpoint: a failure before the guest's own first one restarts here.
            captureCheckpoint();
        }
    }
    clearHud(HudClearing::Intro);
    playerShotResult_ = {};
    locomotion_.inventory.tick(false);
}

void GameplaySession::runGuestUpdate() {
    if (!stepDue_ || !bridge_) {
        return;
    }
    const Clock::time_point start = Clock::now();
    bridge_->runFrame(lineOfSightCallback());
    addElapsed(vmTotal, start);
}

void GameplaySession::finishGuestUpdate() {
    if (bridge_ && bridge_->stopped && !faulted_ && !stepDue_) {
        // The guest was halted outside a step (a refused weapon step inside update, say): no step is due, so
        // without this import nothing would ever report the halt and the mission would stand still unnoticed.
        importPresentationFrame();
    }
    if (!stepPending_) {
        return;
    }
    stepPending_ = false;
    if (stepDue_) {
        stepDue_ = false;
        const Clock::time_point start = Clock::now();
        importPresentationFrame();
        pollGuestAudioState();
        addElapsed(bridgeTotal, start);
    }
    // A checkpoint the guest reached while the player was down waits for the first step with health.
    if (bridge_ && bridge_->running && !bridge_->ended && checkpointRequested_ &&
        locomotion_.inventory.health != 0) {
        captureCheckpoint();
    }
    PlayerInventoryState& inventory = locomotion_.inventory;
    inventory.tick(isFirstPersonAimActive() == 1);
    // The carousel stays up while a switch made by cycling plays, one step a frame.
    if (weaponChangeInput_ || switchFromCycle_) {
        inventory.cycleDisplayTimer = PlayerInventoryState::kDisplayTicks;
    }
    if (inventory.currentWeapon != weaponAtStepStart_) {
        inventory.switchDisplayTimer = PlayerInventoryState::kDisplayTicks;
    }
}

bool GameplaySession::launchAsyncGuestUpdate() {
    if (!stepPending_ || !stepDue_ || guestUpdate_.valid()) {
        return false;
    }
    prepareAsyncGuestUpdate();
    launchingThreadId_ = core::currentThreadId();
    try {
        guestUpdate_ = std::async(std::launch::async, [this] { runGuestUpdate(); });
    } catch (...) {
        // No worker: the step was not started, and nothing may keep the frame of launch time.
        asyncPrepared_ = false;
        releaseHeldFrame(bridge_.get());
        throw;
    }
    guestUpdateTaken_ = false;
    return true;
}

void GameplaySession::prepareAsyncGuestUpdate() {
    if (!asyncPrepared_) {
        // The guest's Agent target word has no reader here; its bit 15 counts as clear.
        headPointAvailable_ = bridge_ && bridge_->running && !bridge_->stopped && bridge_->vm;
        park2MeterWord_ = {};
        if (bridge_ && bridge_->running && !bridge_->ended && !bridge_->stopped && bridge_->agentMode &&
            bridge_->missionIndex == kPark2MissionIndex) {
            const std::shared_ptr<const LegacyMissionStatus> status = bridge_->currentStatus();
            if (status && guest_fields::health(*status) > 0 && !guest_fields::completionFlagB(*status) &&
                !guest_fields::failureFlagA(*status)) {
                park2MeterWord_ = {bridge_->park2Meter, 1};
            }
        }
    }
    if (bridge_) {
        bridge_->heldFrame.store(bridge_->publishedFrame.load());
        bridge_->launchingThreadId = core::currentThreadId();
        bridge_->heldFrameActive = true;
    }
    asyncPrepared_ = true;
}

bool GameplaySession::isAsyncGuestUpdateReady() const {
    // Launched with std::launch::async, the task is never deferred.
    return guestUpdate_.valid() &&
           guestUpdate_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void GameplaySession::collectAsyncGuestUpdate() {
    if (!guestUpdate_.valid()) {
        return;
    }
    {
        // Also when the task threw: the held frame and the prepared copies go before the exception does, so
        // that no later reader keeps the frame of launch time.
        struct Release {
            GameplaySession& session;
            ~Release() {
                session.asyncPrepared_ = false;
                releaseHeldFrame(session.bridge_.get());
            }
        } release{*this};
        guestUpdateTaken_ = true;
        guestUpdate_.get();
    }
    finishGuestUpdate();
}

void GameplaySession::waitForGuestUpdate() const {
    // The thread id first: the worker, whose id differs, never looks at the future the launching thread may
    // be storing while the task starts.
    if (core::currentThreadId() != launchingThreadId_ || !guestUpdate_.valid()) {
        return;
    }
    guestUpdate_.wait();
}

} // namespace cx::game
