#pragma once

#include "game/vm/core/legacy_guest_run_result.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// The guest routines and words through which the host boots the retail program to a mission and then drives
// it one retail frame at a time, and what each of those drives reports. The defaults are the supported build's
// (US release 1.1) addresses.
namespace cx::game {

// The routines called, and the words read and written, on the way from the executable's entry to a mission.
struct LegacyBootProfile {
    std::uint32_t gp = 0x80115c68;                  // gp of the register reset; second argument of wordRoutine
    std::uint32_t stackTop = 0x801fff00;            // sp of the register reset
    std::uint32_t modeRoutine = 0x80014d6c;         // stages 1 and 5
    std::uint32_t stepRoutine = 0x80016094;         // stages 2, 4 and 11
    std::uint32_t missionRoutine = 0x80014d24;      // stage 3, with the mission number
    std::uint32_t pendingWord = 0x8015469c;         // read before stage 7, 0xFFFFFFFF after stage 9
    std::uint32_t pendingByte = 0x80115f16;         // read before stage 7, 0xFF after stage 9
    std::uint32_t wordRoutine = 0x80086ea0;         // stage 7, first call
    std::uint32_t wordResultRoutine = 0x80086018;   // stage 7, second call
    std::uint32_t byteRoutine = 0x80084c30;         // stage 8
    std::uint32_t plainRoutine = 0x8003b030;        // stage 9
    std::uint32_t secondRoutine = 0x800de3fc;       // stage 10, first call
    std::uint32_t secondResultRoutine = 0x800cb000; // stage 10, second call
    std::uint32_t clearedWord = 0x801169c4;         // 0 after stage 10
    std::uint32_t readyByte = 0x80116962;           // 1 in stage 12
};

// The extra calls that bring the first mission of the campaign to its first gameplay state.
struct LegacyBootCallProfile {
    std::uint32_t firstRoutine = 0x800c8a9c;
    std::uint32_t firstArgument = 0x800173ec;
    std::uint32_t secondRoutine = 0x800ca718;
    std::uint32_t thirdRoutine = 0x800ca780;
    std::uint32_t thirdArgument = 0x8001625c;
    std::uint32_t fourthRoutine = 0x80015364;
    std::array<std::uint32_t, 3> fourthArguments{18, 5, 35};
};

// The screen fade that the retail vblank handler would step: its tick routine and its words.
struct LegacyFrameRoutines {
    std::uint32_t tickRoutine = 0x800c8bb0;           // called with 0
    std::uint32_t fadeStep = 0x801164d8;              // signed 16-bit
    std::uint32_t fadeLevel = 0x801164da;             // unsigned 16-bit
    std::uint32_t fadeCompletionArmed = 0x801164e0;   // 32-bit, non-zero = armed
    std::uint32_t fadeResetRequest = 0x801164ed;      // byte
    std::uint32_t fadeFloor = 0x800d37f4;             // byte
    std::uint32_t fadeCompletionRoutine = 0x800ca6ec; // no arguments
};

// The words and routines of one retail frame, chosen by the game-state word.
struct LegacyGuestFrameProfile {
    std::uint32_t systemClock = 0x801169a4;         // incremented at the start of every frame
    std::uint32_t gameState = 0x80115c78;           // the retail game-state word
    std::uint32_t presentedState = 0x80115c6c;      // the game state last presented
    std::uint32_t gameplayClock = 0x801163b4;       // incremented in states 0 and 5
    std::uint32_t frameCounter = 0x80116a88;        // passed to rendererRoutine
    std::uint32_t vblankCounter = 0x8010f378;       // advanced by vblankStep per gameplay frame
    std::uint32_t vblankStep = 0x80116484;          // signed 16-bit
    std::uint32_t playerActor = 0x80116b9c;         // word: the player's actor record
    std::uint32_t displayFlags = 0x8012d97a;        // 16-bit, bit 0x0002 cleared in state 9
    std::uint32_t frameBeginRoutine = 0x800d837c;   // first call of every frame
    std::uint32_t gameplayRoutine = 0x80014ff8;     // states 0 and 5
    std::uint32_t playerRoutine = 0x800489f8;       // states 0 and 5, with the player actor
    std::uint32_t state9PlayerRoutine = 0x80048a70; // state 9, with the player actor
    std::uint32_t settleRoutine = 0x8008294c;       // states 7 and 9, with 0
    std::uint32_t state9Routine = 0x80015dc8;       // state 9
    std::uint32_t state7Routine = 0x80145acc;       // state 7
    std::uint32_t state7ResetRoutine = 0x80082724;  // state 7 when the state changed
    std::uint32_t rendererRoutine = 0x800c973c;     // gameplay frames, with (1, frame counter)
    std::uint32_t state6Routine = 0x80016094;       // on a change to state 6
};

// The level-transition loop run while the game state is 2.
struct LegacySubStateLoopProfile {
    std::uint32_t gameState = 0x80115c78;
    std::uint32_t modeWord = 0x80115c74;
    std::uint32_t subState = 0x80115c7c; // byte
    std::uint32_t updateRoutine = 0x80016094;
    std::uint32_t resumeRoutine = 0x80016020;
    std::uint32_t enterRoutine = 0x80014d6c;
    std::uint32_t maxRounds = 10;
};

struct LegacyBootResult {
    std::uint8_t stage = 0; // the stage attempted last: 1..13, 14 = complete
    LegacyGuestRunResult lastCall;
    bool accessFailed = false; // a guest read or write of the boot was refused, or the fade step's was

    bool operator==(const LegacyBootResult&) const = default;
};

struct LegacyGuestFadeStepResult {
    LegacyGuestRunResult tick;
    LegacyGuestRunResult completion;
    bool completionCalled = false;
    bool accessFailed = false;

    // No refused access, the tick returned and so did the completion when it was called.
    bool succeeded() const noexcept {
        return !accessFailed && tick.returnedToHost() && (!completionCalled || completion.returnedToHost());
    }

    bool operator==(const LegacyGuestFadeStepResult&) const = default;
};

struct LegacyGuestFrameResult {
    std::vector<LegacyGuestRunResult> calls; // every plain guest call of the frame, in order
    LegacyGuestFadeStepResult fadeStep;
    LegacyGuestRunResult rendererCall;
    bool rendererCalled = false;
    std::uint32_t stateBefore = 0;
    std::uint32_t stateAfter = 0;
    bool accessFailed = false;
    bool unknownState = false;
    bool transitionDone = false;
    std::string_view failedStage; // the step whose guest read or write was refused; empty otherwise

    // No refused access, a known state, every plain call returned, and the frame's last step succeeded: the
    // transition, else the renderer call when made, else the fade step.
    bool succeeded() const noexcept;
};

struct LegacyGuestSubStateLoopResult {
    std::vector<LegacyGuestRunResult> calls;
    std::uint32_t rounds = 0;
    std::uint32_t gameState = 0; // the value read last
    bool accessFailed = false;
    bool roundsExhausted = false; // stopped at the round limit while the state was still 2, or the limit is 0
};

} // namespace cx::game
