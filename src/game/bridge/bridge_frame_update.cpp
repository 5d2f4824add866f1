/*
 * Advances the mission by one step and publishes what the guest then holds as a numbered
 * presentation frame. A step first settles a guest waiting in the sub state, then writes the pad,
 * runs an outer guest frame, applies the Agent rules, judges the outcome and refreshes the
 * presentation. Where the guest has no world to read, or its ending sequence has begun, the last
 * published frame is rebuilt under a new sequence instead. The outcome has to be updated before a
 * frame is built, because frame events are collected from the pending outcome bits. The steps
 * report failure as false, and the bridge then halts with a fault kind or detail text describing
 * the cause.
 */
#include "formats/campaign_catalogue.h"
#include "game/bridge/agent_snapshot_rules.h"
#include "game/bridge/guest_game_states.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/bridge/presentation/legacy_mission_status.h"
#include "game/bridge/snapshot/mission_snapshot_reader.h"
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/agent/agent_behaviour_hooks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// The bridge's per-step work: one guest update, and the operations that turn the guest's state into frames.
namespace cx::game {

namespace {

using namespace guest_game_state;

// The retail checkpoint: a flag byte and the word that changes at each checkpoint.
constexpr std::uint32_t kRetailCheckpointFlag = 0x801163b1;
constexpr std::uint32_t kRetailCheckpointWord = 0x80121950;
// Mission index 0 ends its intro movie with this bit of the first mission word: the mission is complete.
constexpr std::uint32_t kFirstMissionCompleteBit = 0x8;

// Saturates instead of wrapping: at the largest 64-bit value the same number comes back, so a
// reader never sees the sequence fall to 0.
std::uint64_t nextSequence(std::uint64_t sequence) {
    return sequence == std::numeric_limits<std::uint64_t>::max() ? sequence : sequence + 1;
}

// The Agent difficulty's shorter objectives: the retail objective of a mission, by its length and ending, and
// the ending that replaces it.
struct AgentObjective {
    std::int32_t missionIndex;
    // Size in bytes of the whole objective text, ending included; it keeps other texts with the
    // same ending from matching.
    std::size_t length;
    std::string_view retailEnding;
    std::string_view agentEnding;
};
// In both rows the two endings have equal length (19 and 23 characters), so a replaced text keeps
// its total size.
constexpr std::array<AgentObjective, 2> kAgentObjectives{{
    {3, 45, "in under 20 minutes", "in under 15 minutes"},
    {16, 51, "collapses in 15 minutes", "collapses in 12 minutes"},
}};

// Edits the strings in place, and running it twice is harmless: once "in under 20 minutes" has
// become "in under 15 minutes", the text no longer ends in the retail wording and is skipped.
// Missions without a row leave the list untouched.
void applyAgentObjectiveTexts(std::int32_t missionIndex, std::vector<std::string>& strings) {
    for (const AgentObjective& objective : kAgentObjectives) {
        if (objective.missionIndex != missionIndex) {
            continue;
        }
        for (std::string& text : strings) {
            if (text.size() == objective.length && text.ends_with(objective.retailEnding)) {
                text.replace(text.size() - objective.retailEnding.size(), objective.retailEnding.size(),
                             objective.agentEnding);
            }
        }
    }
}

} // namespace

// The noexcept boundary of a step: whatever the steps throw ends here as a halt, since an escaping
// exception would terminate the process.
void LegacyNativeMissionBridge::runFrame(LineOfSightCallback lineOfSight) noexcept {
    try {
        runFrameSteps(lineOfSight);
    } catch (...) {
        haltOnException("run-frame");
    }
}

// False means that an exception was thrown and the bridge has already been halted, so callers just
// return. A guest that stops badly still gives true; callers have to test result.succeeded() as
// well.
bool LegacyNativeMissionBridge::runOuterGuestFrame(LegacyGuestFrameResult& result,
                                                   LineOfSightCallback lineOfSight) {
    // The flame override and the line-of-sight callback belong to one guest frame. They are
    // cleared on the normal and the exception path alike, so that neither the override nor the
    // host's callback outlives the call.
    const auto disengage = [this] {
        vm->flameLosOverridePresent = false;
        vm->flameLosOverride = false;
    };
    disengage();
    vm->setLineOfSightCallback(std::move(lineOfSight));
    try {
        vm->runGuestFrame(LegacyGuestFrameProfile{}, LegacyFrameRoutines{}, result);
    } catch (...) {
        // Cleared before the halt, as on the normal path, so that a halted bridge keeps no
        // callback into the host.
        disengage();
        vm->setLineOfSightCallback({});
        haltOnException("outer-frame");
        return false;
    }
    disengage();
    vm->setLineOfSightCallback({});
    return true;
}

// Does the work of one step and may throw; runFrame catches. Each early return has either halted
// the bridge, published a frame, or found nothing to run.
void LegacyNativeMissionBridge::runFrameSteps(LineOfSightCallback& lineOfSight) {
    if (!running || ended || !vm) {
        return;
    }
    const LegacyGuestFrameProfile frameProfile;
    const LegacyNativeMissionBridgeProfile profile;
    std::uint32_t state = 0;
    if (!vm->cpu.readWord(frameProfile.gameState, state)) {
        halt();
        return;
    }

    // The sub state is settled before the ordinary frame: the mission has failed, or the guest's
    // loop runs until it leaves the state. Unless that leads straight into the ending sequence,
    // the step continues with the outer frame below.
    if (state == kSubState) {
        if (!readLegacyMissionStatus(*vm, profile, stepStatus)) {
            halt();
            return;
        }
        const LegacyMissionStatus& status = stepStatus;
        // A lost mission does not enter the loop. The outcome is raised from the status just read,
        // with the sub state as both before and after, and the refreshed frame carries the failure
        // event.
        if (!status.missionComplete && (status.missionFailed || status.playerDead())) {
            updateMissionOutcome(kSubState, kSubState, status);
            if (!refreshPresentation()) {
                halt();
            }
            return;
        }
        const LegacyGuestSubStateLoopResult loop = vm->runGuestSubStateLoop(LegacySubStateLoopProfile{});
        std::uint32_t after = 0;
        // The loop counts as done only if the state word could be read again, it no longer holds
        // the sub state, and each guest call returned to the host. Going on otherwise would run
        // the outer frame from a half-finished loop.
        if (loop.accessFailed || loop.roundsExhausted || !vm->cpu.readWord(frameProfile.gameState, after) ||
            after == kSubState ||
            !std::all_of(loop.calls.begin(), loop.calls.end(),
                         [](const LegacyGuestRunResult& call) { return call.returnedToHost(); })) {
            halt();
            return;
        }
        if (!applyPendingAudioVolumes()) {
            halt();
            return;
        }
        // The loop led directly into the ending sequence. The status was read before the loop ran,
        // and the picture is the last published one, so no outer frame runs in this step.
        if (isCompleteSequence(after) && status.statusFlagA && status.missionComplete) {
            const FramePointer frame = publishedFrame.load();
            if (!frame) {
                halt();
                return;
            }
            updateMissionOutcome(kSubState, after, status);
            // The condition above is the one that makes updateMissionOutcome set ended, so a false
            // ended here means the two have drifted apart, and the bridge halts.
            if (!ended || !republishFrame(frame)) {
                halt();
            }
            return;
        }
    }

    // Held buttons and one-shot extra buttons are merged for this update. The pad has to be
    // written before the outer frame, which runs the guest's input stage.
    if (!vm->writeGuestPad(static_cast<std::uint16_t>(padButtons | extraButtons), padAxes, profile)) {
        halt();
        return;
    }
    LegacyGuestFrameResult& result = guestFrameScratch;
    if (!runOuterGuestFrame(result, std::move(lineOfSight))) {
        return;
    }
    // The detail text is built before halting, while the result still describes the failing frame.
    if (!result.succeeded()) {
        describeOuterFrameFailure(result);
        halt();
        return;
    }
    if (!applyAgentMissionTimer()) {
        faultDetail.store("stage=agent-mission-timer stop=guest-write");
        halt();
        return;
    }
    if (agentMode && !vm->applyAgentMissionNpcOverrides(missionIndex, true, profile)) {
        faultDetail.store("stage=agent-mission-npc-overrides stop=guest-write");
        halt();
        return;
    }
    // The bomb meter advances only when the frame ended in play or in a state without a world; its
    // failure is reported as a failed guest callback.
    if ((isPlay(result.stateAfter) || isNoWorld(result.stateAfter)) && !updateAgentPark2BombMeter()) {
        faultDetail.store("stage=agent-park2-bomb-failure stop=guest-callback");
        halt();
        return;
    }
    // Extra buttons last for one successful update. A step that returned earlier, such as one that
    // ended in the sub state, leaves them set.
    extraButtons = 0;
    // Counts outer frames, not steps: the first one plus three extra movie frames moves
    // guestFrameCounter by 4.
    std::uint64_t framesRun = 1;
    std::uint32_t before = result.stateBefore;
    std::uint32_t after = result.stateAfter;

    // Without a world there is no fresh status to judge by, so the outcome uses the status of the
    // current frame. This call can also arm the movie, which the loop below depends on.
    if (isNoWorld(after)) {
        const FramePointer frame = publishedFrame.load();
        const FramePointer current = currentFrame();
        if (!frame || !current || !current->status) {
            halt();
            return;
        }
        updateMissionOutcome(before, after, current->status->status);
        // An armed movie is run on within the same step until the guest leaves the movie state or
        // the limit is reached. These extra frames get no line-of-sight callback, because the
        // host's was moved into the first one.
        for (std::uint32_t extra = 0; after == kMovie && movieArmed && extra < kMaxExtraMovieFrames; ++extra) {
            if (!runOuterGuestFrame(result, {})) {
                return;
            }
            if (!result.succeeded()) {
                describeOuterFrameFailure(result);
                halt();
                return;
            }
            ++framesRun;
            // Both states are taken from the latest frame, so the frame that goes from the movie
            // to play arrives at updateMissionOutcome further down with before equal to kMovie.
            // Keeping the first frame's before could lose that transition.
            before = result.stateBefore;
            after = result.stateAfter;
        }
        // The guest still has no world after the extra frames: the old picture is published again
        // with the advanced counter.
        if (isNoWorld(after)) {
            guestFrameCounter += framesRun;
            if (!republishFrame(frame)) {
                halt();
            }
            return;
        }
    }

    // An ending sequence is accepted only when the current frame's status already shows the
    // mission complete; any other way into this state halts the bridge.
    if (isCompleteSequence(after)) {
        const FramePointer frame = publishedFrame.load();
        const FramePointer current = currentFrame();
        if (!frame || !current || !current->status || !current->status->status.statusFlagA ||
            !current->status->status.missionComplete) {
            halt();
            return;
        }
        updateMissionOutcome(before, after, current->status->status);
        guestFrameCounter += framesRun;
        if (!ended || !republishFrame(frame)) {
            halt();
        }
        return;
    }

    // A normal update: the retail checkpoint, the status, the cheats, the outcome and a fresh frame.
    std::uint32_t checkpointWord = 0;
    // The mask turns the guest address into an index into the RAM array.
    const std::uint8_t checkpointFlag = vm->cpu.ramBytes()[kRetailCheckpointFlag & psx::R3000Cpu::kRamMask];
    if (!vm->cpu.readWord(kRetailCheckpointWord, checkpointWord)) {
        halt();
        return;
    }
    // A checkpoint counts once per value of the word. After a reset retailCheckpointWord is empty
    // and compares unequal to any number, so the first flagged value counts too: empty to 5
    // reports, 5 to 5 does not, 5 to 6 does.
    if (checkpointFlag != 0 && retailCheckpointWord != checkpointWord) {
        retailCheckpointWord = checkpointWord;
        retailCheckpointReached = true;
    }
    if (!readLegacyMissionStatus(*vm, profile, stepStatus) || !applyRetailCheats(stepStatus)) {
        halt();
        return;
    }
    // The outcome and the counter both go before the refresh, which writes them into the frame. In
    // the opposite order the events would miss this frame, and the frame's counter would lag
    // behind the bridge's.
    updateMissionOutcome(before, after, stepStatus);
    guestFrameCounter += framesRun;
    if (!refreshPresentation()) {
        halt();
        return;
    }
    // During updates the intro rule only ever turns control on.
    if (!playerControlReady) {
        const FramePointer frame = publishedFrame.load();
        playerControlReady = frame && frame->snapshot && playerControlRule(&frame->snapshot->snapshot);
    }
}

// Falls back on the last published frame when the snapshot cannot be read.
bool LegacyNativeMissionBridge::refreshPresentation() noexcept {
    return refreshPresentationOver(nullptr);
}

// Reads snapshot and status from the guest, applies the Agent rules and publishes. The status is
// mandatory, while a missing snapshot may be covered by an older one. It returns false with
// faultKind set and leaves halting to the caller.
bool LegacyNativeMissionBridge::refreshPresentationOver(const FramePointer* previousFrame) noexcept {
    if (!vm) {
        faultKind = LegacyFaultKind::GuestExecution;
        return false;
    }
    try {
        LegacyMissionSnapshotProfile snapshotProfile;
        snapshotProfile.scrimEnabled = missionIndex == 0 || missionIndex == 11 || missionIndex == 12;
        snapshotProfile.park2FlameEnabled = missionIndex == 4;
        // Both into the bridge's own records, whose lists keep their storage from frame to frame.
        const bool snapshotRead = readLegacyMissionSnapshot(*vm, snapshotProfile, snapshotScratch);
        // The status is read even when the snapshot failed, since a frame with a reused snapshot
        // still shows current health and texts.
        if (!readLegacyMissionStatus(*vm, LegacyNativeMissionBridgeProfile{}, statusScratch)) {
            faultKind = LegacyFaultKind::MissionBridge;
            return false;
        }
        LegacyMissionStatus& status = statusScratch;
        const LegacyMissionSnapshot* const snapshot = snapshotRead ? &snapshotScratch : nullptr;
        // The texts were just read from the guest again, so the replacement has to be repeated for
        // each refresh.
        if (agentMode) {
            applyAgentObjectiveTexts(missionIndex, status.stringsB);
        }
        // At zero health or below, the actor rule state and the bomb meter are dropped. The true
        // result keeps the rules from running for a dead player.
        const auto dropAgentStateWhenDead = [&] {
            if (status.health <= 0) {
                resetAgentActorRuleState();
                park2Meter = 0;
                return true;
            }
            return false;
        };
        if (snapshot) {
            // A good read ends a run of reuses, so the limit applies to consecutive failures.
            reuseCount = 0;
            if (!dropAgentStateWhenDead()) {
                applyAgentWeaponRule(*vm, *snapshot, LegacyAgentGrenadeAwarenessProfile{});
                // Actor rules that fail do not cost the frame: their state is reset and
                // publication goes on.
                if (!applyAgentActorRules(*vm, *snapshot, status.playerIndex,
                                          LegacyNativeMissionBridgeProfile{}, agentActorScratch)) {
                    resetAgentActorRuleState();
                }
            }
            if (!publishFrame(*snapshot, status)) {
                return false;
            }
            // The lists are cleared only once a frame has been published; a failed publication
            // returns before this.
            clearFrameLists();
            return true;
        }
        // A restore passes its saved frame here. The published one would still show the state that
        // was just abandoned.
        const FramePointer previous = previousFrame != nullptr ? *previousFrame : publishedFrame.load();
        // Only an invalid renderer snapshot is bridged by reuse, and only up to the limit. Any
        // other fault, a missing earlier snapshot or an exhausted limit ends as a renderer bridge
        // fault.
        if (vm->rendererFault.kind == static_cast<std::uint32_t>(LegacyRendererFaultKind::InvalidRendererSnapshot) &&
            previous && previous->snapshot && reuseCount < kMaxSnapshotReuse) {
            ++reuseCount;
            dropAgentStateWhenDead();
            if (!publishFrame(previous->snapshot->snapshot, status)) {
                return false;
            }
            clearFrameLists();
            return true;
        }
        faultKind = LegacyFaultKind::RendererBridge;
        return false;
    } catch (...) {
        faultKind = LegacyFaultKind::PresentationContract;
        return false;
    }
}

// Builds into a recycled frame and publishes it. The sequence member moves only after success, so
// a refused frame uses up no number.
bool LegacyNativeMissionBridge::publishFrame(const LegacyMissionSnapshot& snapshot,
                                             const LegacyMissionStatus& status) noexcept {
    try {
        const std::vector<LegacyFrameEventCode> codes = collectPresentationEvents();
        const std::uint64_t next = nextSequence(sequence);
        // A frame that its last reader let go is filled again: a publication allocates only its shared owner.
        std::unique_ptr<LegacyPresentationFrame> frame = frameRecycler.take();
        if (LegacyPresentationFrame::buildInto(*frame, next, guestFrameCounter, snapshot, status, codes)) {
            publishedFrame.store(frameRecycler.share(std::move(frame)));
            sequence = next;
            return true;
        }
    } catch (...) {
        // An allocation failure is a frame that could not be built, as a refused one.
    }
    faultKind = LegacyFaultKind::PresentationContract;
    return false;
}

// Publishes the previous picture again without reading the guest, with a new sequence, the current
// counter and the events now pending. A null or incomplete previous frame gives false and a
// presentation fault.
bool LegacyNativeMissionBridge::republishFrame(const FramePointer& previous) noexcept {
    try {
        if (vm && ended) {
            resetAgentActorRuleState();
        }
        const std::vector<LegacyFrameEventCode> codes = collectPresentationEvents();
        FramePointer frame = rebuildFrameFrom(previous, sequence, guestFrameCounter, codes);
        if (frame) {
            sequence = frame->sequence;
            publishedFrame.store(std::move(frame));
            if (vm) {
                clearFrameLists();
            }
            return true;
        }
    } catch (...) {
        // As a frame that could not be built.
    }
    faultKind = LegacyFaultKind::PresentationContract;
    return false;
}

LegacyNativeMissionBridge::FramePointer
LegacyNativeMissionBridge::rebuildFrameFrom(const FramePointer& previous, std::uint64_t lastSequence,
                                            std::uint64_t counter,
                                            std::span<const LegacyFrameEventCode> codes) noexcept {
    if (!previous || !previous->snapshot || !previous->status) {
        return nullptr;
    }
    try {
        // Works on a copy, because readers may still hold the previous frame.
        LegacyMissionSnapshot copy = previous->snapshot->snapshot;
        // The previous frame's shots and SCRIM copies were presented with it.
        copy.weaponEvents.clear();
        copy.scrim.copiesPending = false;
        return LegacyPresentationFrame::build(nextSequence(lastSequence), counter, copy,
                                              previous->status->status, codes);
    } catch (...) {
        return nullptr;
    }
}

// Reads the pending flags without clearing them, so a frame that cannot be built loses no event.
std::vector<LegacyFrameEventCode> LegacyNativeMissionBridge::collectPresentationEvents() const {
    std::vector<LegacyFrameEventCode> codes;
    if (retailCheckpointReached) {
        codes.push_back(LegacyFrameEventCode::RetailCheckpointReached);
    }
    if ((pendingOutcome & legacy_outcome::kMovieDue) != 0) {
        codes.push_back(LegacyFrameEventCode::MovieDue);
    }
    if ((pendingOutcome & legacy_outcome::kMissionComplete) != 0) {
        codes.push_back(LegacyFrameEventCode::MissionComplete);
    }
    if ((pendingOutcome & legacy_outcome::kMissionFailed) != 0) {
        codes.push_back(LegacyFrameEventCode::MissionFailed);
    }
    return codes;
}

// Turns one state transition and a status into outcome bits. Movies depend on the edge from before
// to after, while completion by the ending sequence and failure depend on after alone.
void LegacyNativeMissionBridge::updateMissionOutcome(std::uint32_t before, std::uint32_t after,
                                                     const LegacyMissionStatus& status) noexcept {
    bool armed = movieArmed;
    bool movieDue = false;
    bool complete = false;
    bool failed = false;
    if (!missionCutsceneMovies(static_cast<std::uint32_t>(missionIndex)).empty()) {
        // Being in the movie state with statusFlagA clear arms the movie; only an armed movie can
        // later count as finished.
        if (after == kMovie && !status.statusFlagA) {
            armed = true;
        }
        // The movie ends when the guest goes from kMovie to play. In mission 0 a first word of 0xA
        // has bit 0x8 set and completes the mission, whereas 0x2 makes a movie due.
        if (armed && before == kMovie && isPlay(after) && !status.statusFlagA) {
            armed = false;
            if (missionIndex == 0 && (status.missionWords[0] & kFirstMissionCompleteBit) != 0) {
                complete = true;
            } else {
                movieDue = true;
            }
        }
    }
    if (isCompleteSequence(after) && status.statusFlagA && status.missionComplete) {
        complete = true;
    }
    if (after == kSubState && !status.missionComplete && (status.missionFailed || status.playerDead())) {
        failed = true;
    }
    movieArmed = armed;
    if (movieDue) {
        // A movie gets its number only when none is pending: with movieCounter at 2, pendingMovie
        // becomes 2 and the counter 3. A second one due before the first is cleared shares that
        // number.
        if ((pendingOutcome & legacy_outcome::kMovieDue) == 0) {
            pendingMovie = movieCounter;
            ++movieCounter;
        }
        pendingOutcome |= legacy_outcome::kMovieDue;
    }
    // reportedOutcome remembers what was raised even after the pending bit is cleared, so a
    // lasting condition is not announced again.
    const auto raiseOnce = [this](bool raised, std::uint8_t bit) {
        if (raised && (reportedOutcome & bit) == 0) {
            reportedOutcome |= bit;
            pendingOutcome |= bit;
        }
    };
    raiseOnce(complete, legacy_outcome::kMissionComplete);
    raiseOnce(failed, legacy_outcome::kMissionFailed);
    // This method sets ended but never clears it; from then on runFrameSteps returns at once.
    if (complete || failed) {
        ended = true;
    }
}

void LegacyNativeMissionBridge::describeOuterFrameFailure(const LegacyGuestFrameResult& result) noexcept {
    std::string detail;
    describeFrameFailure(detail, result);
    faultDetail.store(std::move(detail));
}

// Looks for the first cause in a fixed order: guest calls, renderer, memory access, unknown state,
// then the fade step. If nothing matches, the detail is left as it was.
void LegacyNativeMissionBridge::describeFrameFailure(std::string& detail,
                                                     const LegacyGuestFrameResult& result) noexcept {
    constexpr std::array<std::string_view, 3> kCallStages{"input", "gameplay", "player"};
    for (std::size_t i = 0; i < result.calls.size(); ++i) {
        if (!result.calls[i].returnedToHost()) {
            // Calls beyond the three named stages, from index 3 on, are labelled "guest-call".
            formatGuestStopDetail(detail, i < kCallStages.size() ? kCallStages[i] : "guest-call", result.calls[i]);
            return;
        }
    }
    if (result.rendererCalled && !result.rendererCall.returnedToHost()) {
        formatGuestStopDetail(detail, "renderer", result.rendererCall);
        return;
    }
    try {
        if (result.accessFailed) {
            detail = "stage=outer-frame bridge-fault";
            if (!result.failedStage.empty()) {
                detail += " detail=";
                detail += result.failedStage;
            }
            return;
        }
    } catch (...) {
        return; // the text stays as far as it got
    }
    if (result.unknownState) {
        char text[128] = {};
        const int count = std::snprintf(text, sizeof(text), "stage=outer-frame unsupported-state before=%u after=%u",
                                        result.stateBefore, result.stateAfter);
        assignPrinted(detail, text, count, sizeof(text));
        return;
    }
    if (result.rendererCalled) {
        return;
    }
    // The retail frame's delayed callbacks are no call of their own here; a frame that ends without a
    // transition or a renderer call ends in the fade step.
    if (result.transitionDone) {
        return;
    }
    // The completion callback is examined only if the tick returned properly and the completion
    // was really called.
    if (!result.fadeStep.tick.returnedToHost()) {
        formatGuestStopDetail(detail, "fade-callback", result.fadeStep.tick);
    } else if (result.fadeStep.completionCalled && !result.fadeStep.completion.returnedToHost()) {
        formatGuestStopDetail(detail, "fade-callback", result.fadeStep.completion);
    }
}

} // namespace cx::game
