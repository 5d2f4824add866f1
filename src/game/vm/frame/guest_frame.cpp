/*
 * Runs the guest program one frame, one fade step or one level-transition loop at a time, by
 * calling guest routines and editing guest words between the calls. A frame advances its clock,
 * runs the routines chosen by the game-state word, then ends in one of three ways: a presented
 * state change, a fade step, or the renderer call. The order matters because guest calls can
 * change the words read after them. The first refused access or call that does not return ends the
 * work early, and the result records what had happened up to then.
 */
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/vm/core/guest_ram_view.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/hooks/pad_actuator_watch.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace cx::game {

namespace {

constexpr std::uint64_t kFrameBudget = 50'000'000; // per guest call of a frame
// The most plain calls one frame makes: the frame begin, the three of state 9 and the state-6 presentation.
constexpr std::size_t kMostFrameCalls = 5;
// A presented state change resets the player's display record: the word at +8 of the player's actor points at
// it; its byte at +10 holds the flags whose bit 0x02 is cleared, its word at +40 is set to 0.
constexpr std::uint32_t kTransitionDisplay = 8;
constexpr std::uint32_t kTransitionDisplayFlags = 10;
constexpr std::uint32_t kTransitionDisplayClearedWord = 40;

// Tested on the state after the frame's routines: these two states end in the renderer call, the
// other states in a fade step.
constexpr bool isGameplayState(std::uint32_t state) noexcept {
    return state == 0 || state == 5;
}

// The steps of one retail frame over a VM, recording into its result. A plain call appends its run result and
// is true when it returned; an access is true when the guest allowed it, else it names the refused stage.
class FrameDriver {
public:
    FrameDriver(LegacyGameplayVm& vm, LegacyGuestFrameResult& result)
        : vm_(vm)
        , cpu_(vm.cpu)
        , result_(result) {}

    // The run result is appended even when the call did not return; succeeded() relies on that,
    // since no other flag records it.
    bool call(std::uint32_t target, std::initializer_list<std::uint32_t> arguments) {
        result_.calls.push_back(
            vm_.callGuest(target, std::span(arguments.begin(), arguments.size()), kFrameBudget, false));
        return result_.calls.back().returnedToHost();
    }
    // The stage is kept as a view, not copied, so it must outlive the result; string literals do.
    bool access(bool allowed, std::string_view stage) {
        if (!allowed) {
            result_.accessFailed = true;
            result_.failedStage = stage;
        }
        return allowed;
    }
    bool readWord(std::uint32_t address, std::uint32_t& value, std::string_view stage) {
        return access(cpu_.readWord(address, value), stage);
    }
    bool writeWord(std::uint32_t address, std::uint32_t value, std::string_view stage) {
        return access(cpu_.writeWord(address, value), stage);
    }
    // One stage name covers both halves: a refused read skips the write. The count wraps from
    // 0xFFFFFFFF to 0.
    bool incrementWord(std::uint32_t address, std::string_view stage) {
        std::uint32_t value = 0;
        return access(cpu_.readWord(address, value) && cpu_.writeWord(address, value + 1), stage);
    }

private:
    LegacyGameplayVm& vm_;
    psx::R3000Cpu& cpu_;
    LegacyGuestFrameResult& result_;
};

} // namespace

// Failures are checked before the ending, because a frame that stopped early has no valid last
// step. A refused access inside the fade step does not set the frame's accessFailed; it is found
// through fadeStep.succeeded().
bool LegacyGuestFrameResult::succeeded() const noexcept {
    if (accessFailed || unknownState) {
        return false;
    }
    for (const LegacyGuestRunResult& call : calls) {
        if (!call.returnedToHost()) {
            return false;
        }
    }
    if (transitionDone) {
        return true;
    }
    if (rendererCalled) {
        return rendererCall.returnedToHost();
    }
    return fadeStep.succeeded();
}

// Runs the tick, then moves the level by the signed step, held between the floor and 255.
// Completion belongs to the step after the limit is reached: level 250 with step 10 is stored as
// 255, and the next call finds 255 with a positive step and runs the completion routine if armed.
// The armed word is not cleared here.
LegacyGuestFadeStepResult LegacyGameplayVm::runGuestFadeStep(const LegacyFrameRoutines& frame,
                                                             std::uint64_t budget) {
    sampleActuatorWatch(*this);
    LegacyGuestFadeStepResult result;
    const std::array<std::uint32_t, 1> tickArguments{0};
    result.tick = callGuest(frame.tickRoutine, tickArguments, budget, false);
    if (!result.tick.returnedToHost()) {
        return result;
    }

    std::uint8_t resetRequest = 0;
    std::uint8_t floor = 0;
    std::uint16_t level = 0;
    std::uint16_t stepBits = 0;
    std::uint32_t armed = 0;
    // Read after the tick, so its changes count. All five reads come before any write, so a
    // refused read leaves the fade words as the tick left them.
    if (!cpu.readByte(frame.fadeResetRequest, resetRequest) || !cpu.readByte(frame.fadeFloor, floor) ||
        !cpu.readHalf(frame.fadeLevel, level) || !cpu.readHalf(frame.fadeStep, stepBits) ||
        !cpu.readWord(frame.fadeCompletionArmed, armed)) {
        result.accessFailed = true;
        return result;
    }
    // The halfword holds a signed value: 0xFFF8 is -8, a fade towards the floor.
    const auto step = static_cast<std::int16_t>(stepBits);

    // A reset takes the place of this call's movement: the request is cleared first, then the
    // level drops to the floor.
    if (resetRequest != 0) {
        result.accessFailed = !cpu.writeByte(frame.fadeResetRequest, 0) || !cpu.writeHalf(frame.fadeLevel, floor);
        return result;
    }
    if ((level == 255 && step > 0) || (level == floor && step < 0)) {
        if (armed != 0) {
            result.completion = callGuest(frame.fadeCompletionRoutine, {}, budget, false);
            result.completionCalled = true;
        }
        return result;
    }
    // Summed in 32 bits so that neither end wraps. With level 20, step -8 and floor 16, the sum 12
    // is raised to 16.
    const std::int32_t sum = static_cast<std::int32_t>(level) + step;
    const std::int32_t next = sum > 255 ? 255 : std::max<std::int32_t>(sum, floor);
    result.accessFailed = !cpu.writeHalf(frame.fadeLevel, static_cast<std::uint16_t>(next));
    return result;
}

LegacyGuestFrameResult LegacyGameplayVm::runGuestFrame(const LegacyGuestFrameProfile& p,
                                                       const LegacyFrameRoutines& frame) {
    LegacyGuestFrameResult result;
    runGuestFrame(p, frame, result);
    return result;
}

void LegacyGameplayVm::runGuestFrame(const LegacyGuestFrameProfile& p, const LegacyFrameRoutines& frame,
                                     LegacyGuestFrameResult& result) {
    sampleActuatorWatch(*this);
    // A fresh result whose call list keeps the storage of the one passed in, so that a caller that keeps its
    // result allocates nothing here after the first frame.
    std::vector<LegacyGuestRunResult> calls = std::move(result.calls);
    calls.clear();
    result = LegacyGuestFrameResult{};
    result.calls = std::move(calls);
    result.calls.reserve(kMostFrameCalls);
    FrameDriver f(*this, result);

    // The state is read after the frame-begin routine, so a change made there already selects this
    // frame's branch.
    if (!f.incrementWord(p.systemClock, "system-clock") || !f.call(p.frameBeginRoutine, {}) ||
        !f.readWord(p.gameState, result.stateBefore, "state-before")) {
        return;
    }

    std::uint32_t player = 0;
    switch (result.stateBefore) {
    case 0:
    case 5:
        // The player pointer is read after the gameplay routine, so the player routine gets the
        // actor that is current then.
        if (!f.call(p.gameplayRoutine, {}) || !f.incrementWord(p.gameplayClock, "gameplay-clock") ||
            !f.readWord(p.playerActor, player, "player-pointer") || !f.call(p.playerRoutine, {player})) {
            return;
        }
        break;
    case 7: {
        std::uint32_t state = 0;
        if (!f.call(p.state7Routine, {}) || !f.readWord(p.gameState, state, "state7-updated-state")) {
            return;
        }
        // When the state-7 routine changed the state, the reset routine must run with the state
        // word at 0, and the new state is put back afterwards. A change from 7 to 5 thus reads 0
        // during the reset, then 5 again. If the reset does not return, the word is not restored.
        if (state == 7) {
            if (!f.call(p.settleRoutine, {0})) {
                return;
            }
        } else if (!f.writeWord(p.gameState, 0, "state7-temporary-state") || !f.call(p.state7ResetRoutine, {}) ||
                   !f.writeWord(p.gameState, state, "state7-restored-state")) {
            return;
        }
        break;
    }
    case 9: {
        std::uint16_t flags = 0;
        // The flags are taken before the player routine and written back after it without bit
        // 0x0002, so 0x0013 becomes 0x0011 and whatever the routine stored in that halfword is
        // replaced.
        if (!f.access(cpu.readWord(p.playerActor, player) && cpu.readHalf(p.displayFlags, flags),
                      "state9-player-display") ||
            !f.call(p.state9PlayerRoutine, {player}) ||
            !f.access(cpu.writeHalf(p.displayFlags, static_cast<std::uint16_t>(flags & ~0x0002u)),
                      "state9-display-flags") ||
            !f.call(p.settleRoutine, {0}) || !f.call(p.state9Routine, {})) {
            return;
        }
        break;
    }
    case 6:
        break;
    // The clock increment and the frame-begin call have already taken effect by now.
    default:
        result.unknownState = true;
        return;
    }

    std::uint32_t presented = 0;
    if (!f.readWord(p.gameState, result.stateAfter, "state-after") ||
        !f.readWord(p.presentedState, presented, "presented-state")) {
        return;
    }

    // Compared with the state last presented, not with stateBefore, so a change made between
    // frames is presented too.
    if (result.stateAfter != presented) {
        if (result.stateAfter == 6) {
            // The state-6 routine presents the change itself; its refused re-read has no stage of its own.
            if (!f.call(p.state6Routine, {}) || !f.readWord(p.gameState, result.stateAfter, {})) {
                return;
            }
        } else if (!f.writeWord(p.presentedState, result.stateAfter, "presented-state-update")) {
            return;
        }
        if (!f.readWord(p.playerActor, player, "transition-player")) {
            return;
        }
        // Without a player there is no display record to reset, and the transition still counts as
        // done.
        if (player == 0) {
            result.transitionDone = true;
            return;
        }
        // The player's display record is found through pointers in guest data, so it is reached only in RAM.
        const GuestRamView ram(cpu);
        std::uint32_t display = 0;
        // Offsets are added in 64 bits so that a bad pointer cannot wrap to a low address:
        // 0xFFFFFFFC + 8 stays 0x100000004.
        if (!f.access(ram.read(std::uint64_t{player} + kTransitionDisplay, display), "transition-display")) {
            return;
        }
        if (display != 0) {
            const std::uint64_t flags = std::uint64_t{display} + kTransitionDisplayFlags;
            const std::uint64_t cleared = std::uint64_t{display} + kTransitionDisplayClearedWord;
            std::uint8_t bits = 0;
            // Both fields are checked to lie in RAM before either is written, so a record that is
            // partly outside is left untouched.
            if (!f.access(ram.read(flags, bits) && isGuestRamRecord(cleared, 4) &&
                              cpu.writeWord(static_cast<std::uint32_t>(cleared), 0) &&
                              cpu.writeByte(static_cast<std::uint32_t>(flags),
                                            static_cast<std::uint8_t>(bits & ~0x02u)),
                          "transition-display-reset")) {
                return;
            }
        }
        result.transitionDone = true;
        return;
    }

    if (!isGameplayState(result.stateAfter)) {
        result.fadeStep = runGuestFadeStep(frame, kFrameBudget);
        return;
    }

    std::uint32_t frameCounter = 0;
    if (!f.access(dropDeadActorItems(LegacyMissionSnapshotProfile{}, kFrameBudget), "dead-actor-drops") ||
        !f.readWord(p.frameCounter, frameCounter, "gameplay-frame")) {
        return;
    }
    std::uint16_t stepBits = 0;
    std::uint32_t vblank = 0;
    const bool vblankRead = cpu.readHalf(p.vblankStep, stepBits) && cpu.readWord(p.vblankCounter, vblank);
    const auto step = static_cast<std::int16_t>(stepBits);
    // A zero or negative step fails under the same stage as a refused access, and the counter is
    // not written.
    if (!f.access(vblankRead && step > 0 &&
                      cpu.writeWord(p.vblankCounter, vblank + static_cast<std::uint32_t>(step)),
                  "renderer-vblank")) {
        return;
    }
    sampleActuatorWatch(*this);
    const std::array<std::uint32_t, 2> rendererArguments{1, frameCounter};
    result.rendererCall = callGuest(p.rendererRoutine, rendererArguments, kFrameBudget, false);
    // Set even when the renderer did not return, so that succeeded() judges the frame by that
    // call, which is kept apart from the plain calls.
    result.rendererCalled = true;
    if (result.rendererCall.returnedToHost()) {
        // The renderer can change the state as well; such a change is presented by a later frame.
        f.readWord(p.gameState, result.stateAfter, "renderer-state-after");
    }
}

// Repeats rounds until the game state leaves 2, an access is refused, a call does not return, or
// maxRounds is reached. A limit of 0 reports exhaustion without touching the guest.
LegacyGuestSubStateLoopResult LegacyGameplayVm::runGuestSubStateLoop(const LegacySubStateLoopProfile& s) {
    LegacyGuestSubStateLoopResult result;
    if (s.maxRounds == 0) {
        result.roundsExhausted = true;
        return result;
    }
    const auto call = [&](std::uint32_t target, std::initializer_list<std::uint32_t> arguments) {
        result.calls.push_back(
            callGuest(target, std::span(arguments.begin(), arguments.size()), kFrameBudget, false));
        return result.calls.back().returnedToHost();
    };
    while (true) {
        if (!cpu.readWord(s.gameState, result.gameState)) {
            result.accessFailed = true;
            return result;
        }
        if (result.gameState != 2) {
            return result;
        }
        std::uint8_t subState = 0;
        if (!cpu.readByte(s.subState, subState)) {
            result.accessFailed = true;
            return result;
        }
        // Sub-state 2 is turned into 4 with the mode word set to 1, and the update routine is
        // skipped for that round.
        if (subState == 2) {
            if (!cpu.writeWord(s.modeWord, 1) || !cpu.writeByte(s.subState, 4)) {
                result.accessFailed = true;
                return result;
            }
            subState = 4;
        } else if (!call(s.updateRoutine, {})) {
            return result;
        }
        // Uses the sub-state read before the update routine ran, so a change made by the update is
        // seen in the next round.
        const bool returned = subState == 5 ? call(s.resumeRoutine, {4}) : call(s.enterRoutine, {subState});
        // Counted before the return check, so a round whose last call failed is included, while
        // one whose update failed is not.
        ++result.rounds;
        if (!returned) {
            return result;
        }
        if (result.rounds >= s.maxRounds) {
            break;
        }
    }
    if (!cpu.readWord(s.gameState, result.gameState)) {
        result.accessFailed = true;
        return result;
    }
    // The last permitted round may itself have left state 2, which is a normal end, hence the
    // fresh read before deciding.
    result.roundsExhausted = result.gameState == 2;
    return result;
}

} // namespace cx::game
