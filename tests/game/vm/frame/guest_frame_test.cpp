/*
 * Checks the host's version of the guest frame, its fade step and its sub-state loop against
 * logging stubs. A frame calls the begin routine, dispatches on the game state word and compares
 * the resulting state with the presented one; a difference leads to a transition, and otherwise
 * the frame ends with the renderer or the fade step. FrameRig, FadeRig and LoopRig each hold a VM,
 * its stubs and the profile that gives the guest addresses. Tests change guest memory or the
 * profile first, run one operation, then compare the result, the logged calls and the memory.
 */
#include "game/profiles/legacy_mission_snapshot_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/machine/io_registers.h"
#include "support/machine/routine_stubs.h"
#include "support/machine/timed_routines.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace cx::game {
namespace {

namespace io_reg = psx::io_reg;
using psx::R3000RunState;
using test::ExpectedCall;
using test::TimedCall;

constexpr std::uint32_t kPlayer = 0x80150000;  // the player's actor record
constexpr std::uint32_t kDisplay = 0x80150100; // the record at player + 8
constexpr std::uint32_t kFrameCounter = 77;
// Addresses that the guest CPU refuses: a word needs a multiple of 4 and a halfword a multiple of
// 2, and nothing is mapped at 0x60000000.
constexpr std::uint32_t kMisalignedWord = 0x80100002;
constexpr std::uint32_t kOddHalf = 0x80100001;
constexpr std::uint32_t kUnmapped = 0x60000000;

// The routines, each expected to have run without hardware timing.
std::vector<TimedCall> untimed(std::initializer_list<std::uint32_t> routines) {
    std::vector<TimedCall> calls;
    for (const std::uint32_t routine : routines) {
        calls.push_back({routine, false});
    }
    return calls;
}

// A VM with a logging stub at every routine of the frame profiles and the retail frame's words set for a
// frame in the given state that was already presented.
struct FrameRig {
    // With the presented state equal to the game state, a frame makes no transition unless a test
    // changes one of them.
    explicit FrameRig(std::uint32_t state)
        : vm(test::makeRoutineStubVm()),
          stubs(*vm) {
        stubs.placeAll({p.frameBeginRoutine, p.gameplayRoutine, p.playerRoutine, p.state9PlayerRoutine,
                        p.settleRoutine, p.state9Routine, p.state7Routine, p.state7ResetRoutine, p.rendererRoutine,
                        p.state6Routine, f.tickRoutine, f.fadeCompletionRoutine});
        write(p.gameState, state);
        write(p.presentedState, state);
        write(p.playerActor, kPlayer);
        write(p.frameCounter, kFrameCounter);
        write(p.vblankCounter, 1000);
        // The step is added to the vblank counter when a gameplay frame is rendered: 1000 becomes
        // 1002.
        EXPECT_TRUE(vm->cpu.writeHalf(p.vblankStep, 2));
        EXPECT_TRUE(vm->cpu.writeHalf(p.displayFlags, 0x0007));
        write(kPlayer + 8, kDisplay);
        // Marker values for the display reset, which clears this word and one bit of the byte at
        // +10. Both start nonzero so that a reset, or the lack of one, can be seen.
        write(kDisplay + 40, 0x12345678);
        EXPECT_TRUE(vm->cpu.writeByte(kDisplay + 10, 0xFF));
        // A fade halfway up: 100 + 5 stays short of 255, so the fade step ticks without
        // completing.
        EXPECT_TRUE(vm->cpu.writeHalf(f.fadeLevel, 100));
        EXPECT_TRUE(vm->cpu.writeHalf(f.fadeStep, 5));
    }
    void write(std::uint32_t address, std::uint32_t value) { EXPECT_TRUE(vm->cpu.writeWord(address, value)); }
    std::uint32_t word(std::uint32_t address) {
        std::uint32_t value = 0;
        EXPECT_TRUE(vm->cpu.readWord(address, value));
        return value;
    }
    // A stub at address that sets the game state when called.
    void setsState(std::uint32_t address, std::uint32_t state) {
        // Replaces the plain stub placed by the constructor, and the call is still logged. The
        // stub keeps a pointer to this rig, so the rig must not be copied or moved afterwards.
        stubs.place(address, [this, state](LegacyGameplayVm& v) { EXPECT_TRUE(v.cpu.writeWord(p.gameState, state)); });
    }
    LegacyGuestFrameResult run() { return vm->runGuestFrame(p, f); }

    // run() passes these very objects, and the frame looks up its addresses in them as it goes. A
    // stub that changes p during a frame therefore redirects the accesses that follow it.
    LegacyGuestFrameProfile p;
    LegacyFrameRoutines f;
    std::unique_ptr<LegacyGameplayVm> vm;
    test::RoutineStubs stubs;
};

TEST(GuestFrame, EachGameStateTakesItsDispatchPath) {
    const LegacyGuestFrameProfile p;
    const LegacyFrameRoutines f;
    struct Case {
        std::uint32_t state;
        std::vector<ExpectedCall> calls; // every routine reached, the renderer and the fade tick included
        bool rendererCalled;
        bool fadeStepped;
    };
    // States 0 and 5 share the gameplay path, which ends in the renderer with the frame counter as
    // second argument. States 7, 9 and 6 end in the fade tick instead, and the order of the settle
    // call differs: after the state's routine in 7, before it in 9.
    const std::vector<Case> cases = {
        {0, {{p.frameBeginRoutine, {}}, {p.gameplayRoutine, {}}, {p.playerRoutine, {kPlayer}},
             {p.rendererRoutine, {1, kFrameCounter}}}, true, false},
        {5, {{p.frameBeginRoutine, {}}, {p.gameplayRoutine, {}}, {p.playerRoutine, {kPlayer}},
             {p.rendererRoutine, {1, kFrameCounter}}}, true, false},
        {7, {{p.frameBeginRoutine, {}}, {p.state7Routine, {}}, {p.settleRoutine, {0}}, {f.tickRoutine, {0}}},
         false, true},
        {9, {{p.frameBeginRoutine, {}}, {p.state9PlayerRoutine, {kPlayer}}, {p.settleRoutine, {0}},
             {p.state9Routine, {}}, {f.tickRoutine, {0}}}, false, true},
        // State 6 already presented: the fade step, not a transition.
        {6, {{p.frameBeginRoutine, {}}, {f.tickRoutine, {0}}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        FrameRig rig(c.state);
        const std::uint32_t clock = rig.word(p.systemClock);
        const std::uint32_t gameplayClock = rig.word(p.gameplayClock);
        const LegacyGuestFrameResult result = rig.run();

        EXPECT_TRUE(result.succeeded());
        rig.stubs.expectCalls(c.calls);
        EXPECT_EQ(result.stateBefore, c.state);
        EXPECT_EQ(result.stateAfter, c.state);
        EXPECT_EQ(result.rendererCalled, c.rendererCalled);
        EXPECT_EQ(result.fadeStep.tick.returnedToHost(), c.fadeStepped);
        EXPECT_FALSE(result.transitionDone);
        // The system clock counts each of these frames, while the gameplay clock and the vblank
        // counter move only in states 0 and 5.
        EXPECT_EQ(rig.word(p.systemClock), clock + 1);
        const bool gameplay = c.state == 0 || c.state == 5;
        EXPECT_EQ(rig.word(p.gameplayClock), gameplayClock + (gameplay ? 1 : 0));
        EXPECT_EQ(rig.word(p.vblankCounter), gameplay ? 1002u : 1000u);
        std::uint16_t flags = 0;
        ASSERT_TRUE(rig.vm->cpu.readHalf(p.displayFlags, flags));
        // State 9 clears bit 1 of the display flags: 0x0007 becomes 0x0005.
        EXPECT_EQ(flags, c.state == 9 ? 0x0005 : 0x0007);
        // Plain calls exclude the renderer and the fade step.
        EXPECT_EQ(result.calls.size(), c.calls.size() - 1);
    }
}

TEST(GuestFrame, AnUnknownStateStopsAfterTheFrameBegins) {
    FrameRig rig(42);
    // The begin routine runs before the state is dispatched, so it is logged even though 42 has no
    // path.
    const LegacyGuestFrameResult result = rig.run();
    EXPECT_TRUE(result.unknownState);
    EXPECT_FALSE(result.succeeded());
    rig.stubs.expectCalls({{rig.p.frameBeginRoutine, {}}});
}

TEST(GuestFrame, AStateChangeIsPresentedAndResetsTheTransitionDisplay) {
    {
        SCOPED_TRACE("state 5 to 7 during the frame");
        FrameRig rig(5);
        // The state changes after the dispatch has already chosen the gameplay path. The frame
        // then finds 7 against a presented 5, and makes the transition in place of the render.
        rig.setsState(rig.p.gameplayRoutine, 7);
        const LegacyGuestFrameResult result = rig.run();
        EXPECT_TRUE(result.succeeded());
        EXPECT_TRUE(result.transitionDone);
        EXPECT_FALSE(result.rendererCalled);
        EXPECT_EQ(result.stateAfter, 7u);
        EXPECT_EQ(rig.word(rig.p.presentedState), 7u);
        EXPECT_EQ(rig.word(kDisplay + 40), 0u);
        std::uint8_t bits = 0;
        ASSERT_TRUE(rig.vm->cpu.readByte(kDisplay + 10, bits));
        // Only bit 1 is cleared: 0xFF becomes 0xFD.
        EXPECT_EQ(bits, 0xFD);
    }
    {
        SCOPED_TRACE("state 7 that moves on: reset with the state 0 for its duration, then restored");
        FrameRig rig(7);
        rig.setsState(rig.p.state7Routine, 3);
        // 99 is a value the frame does not write, so a reset stub that was never called could not
        // pass for one that read 0.
        std::uint32_t stateDuringReset = 99;
        rig.stubs.place(rig.p.state7ResetRoutine,
                        [&](LegacyGameplayVm& v) { v.cpu.readWord(rig.p.gameState, stateDuringReset); });
        const LegacyGuestFrameResult result = rig.run();
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(stateDuringReset, 0u);
        EXPECT_EQ(result.stateAfter, 3u);
        EXPECT_EQ(rig.word(rig.p.presentedState), 3u);
        EXPECT_TRUE(result.transitionDone);
        // The settle routine is missing because state 7 did not stay, and the fade tick is missing
        // because the transition took its place.
        rig.stubs.expectCalls(
            {{rig.p.frameBeginRoutine, {}}, {rig.p.state7Routine, {}}, {rig.p.state7ResetRoutine, {}}});
    }
    {
        SCOPED_TRACE("a change to state 6 calls its routine and leaves the presented state alone");
        FrameRig rig(6);
        // Game state 6 against a presented state of 5 makes this frame a transition; with both at
        // 6 it would be a fade step.
        rig.write(rig.p.presentedState, 5);
        const LegacyGuestFrameResult result = rig.run();
        EXPECT_TRUE(result.succeeded());
        EXPECT_TRUE(result.transitionDone);
        EXPECT_EQ(rig.word(rig.p.presentedState), 5u);
        rig.stubs.expectCalls({{rig.p.frameBeginRoutine, {}}, {rig.p.state6Routine, {}}});
    }
    {
        SCOPED_TRACE("no player actor: the transition is done without a display reset");
        FrameRig rig(6);
        rig.write(rig.p.presentedState, 5);
        rig.write(rig.p.playerActor, 0);
        const LegacyGuestFrameResult result = rig.run();
        EXPECT_TRUE(result.transitionDone);
        // With a null player pointer there is no display record to follow, so the marker word
        // keeps its value and the transition still counts as done.
        EXPECT_EQ(rig.word(kDisplay + 40), 0x12345678u);
    }
}

TEST(GuestFrame, ACallThatDoesNotReturnFailsTheFrameWithoutAStageName) {
    FrameRig rig(0);
    // Stage names belong to refused memory accesses. A routine that does not return is reported
    // through the run state of the last entry in calls, here the third after the begin and
    // gameplay routines.
    rig.stubs.refuse(rig.p.playerRoutine);
    const LegacyGuestFrameResult result = rig.run();
    EXPECT_FALSE(result.succeeded());
    EXPECT_FALSE(result.accessFailed);
    EXPECT_TRUE(result.failedStage.empty());
    ASSERT_EQ(result.calls.size(), 3u);
    EXPECT_EQ(result.calls.back().state, R3000RunState::UnsupportedInstruction);
    EXPECT_FALSE(result.rendererCalled);

    FrameRig renderer(0);
    renderer.stubs.refuse(renderer.p.rendererRoutine);
    const LegacyGuestFrameResult rendered = renderer.run();
    // The flag says that the renderer was entered, not that it came back, so it has to be read
    // together with succeeded().
    EXPECT_TRUE(rendered.rendererCalled);
    EXPECT_FALSE(rendered.succeeded());
}

// Every stage name that a refused guest access can produce. Accesses that repeat an address the frame has just
// used are refused by a stub that moves the profile's word away at that moment. Two names are left out: the
// writes of "state7-temporary-state" and "presented-state-update" follow a read of the same word with no guest
// code between, and guest memory that can be read can also be written.
TEST(GuestFrame, ARefusedAccessNamesItsStage) {
    struct Case {
        std::string_view stage;
        std::uint32_t state;
        std::function<void(FrameRig&)> arrange;
    };
    using P = LegacyGuestFrameProfile;
    // A stub at routine that, when called, moves field of the rig's profile to address.
    const auto moveWhenCalled = [](std::uint32_t P::*routine, std::uint32_t P::*field, std::uint32_t address) {
        // The move has to wait for the call, because an earlier access in the same frame needs the
        // right address. For "state-after", the dispatch reads the state correctly, then the
        // player routine moves the word away and the second read fails.
        return [=](FrameRig& rig) {
            rig.stubs.place(rig.p.*routine, [&rig, field, address](LegacyGameplayVm&) { rig.p.*field = address; });
        };
    };
    // For words whose first use in the frame is the access under test, so the address can be wrong
    // from the start.
    const auto set = [](std::uint32_t P::*field, std::uint32_t address) {
        return [=](FrameRig& rig) { rig.p.*field = address; };
    };
    const std::vector<Case> cases = {
        {"system-clock", 0, set(&P::systemClock, kMisalignedWord)},
        {"state-before", 0, set(&P::gameState, kUnmapped)},
        {"gameplay-clock", 0, set(&P::gameplayClock, kMisalignedWord)},
        {"player-pointer", 5, set(&P::playerActor, kMisalignedWord)},
        {"state7-updated-state", 7, moveWhenCalled(&P::state7Routine, &P::gameState, kMisalignedWord)},
        {"state7-restored-state", 7,
         [](FrameRig& rig) {
             // The state has to leave 7 for the reset routine to be called at all. Its stub then
             // moves the state word away, just before the frame puts the saved state back.
             rig.setsState(rig.p.state7Routine, 3);
             rig.stubs.place(rig.p.state7ResetRoutine, [&rig](LegacyGameplayVm&) { rig.p.gameState = kUnmapped; });
         }},
        {"state9-player-display", 9, set(&P::displayFlags, kOddHalf)},
        {"state9-display-flags", 9, moveWhenCalled(&P::state9PlayerRoutine, &P::displayFlags, kOddHalf)},
        {"state-after", 0, moveWhenCalled(&P::playerRoutine, &P::gameState, kUnmapped)},
        {"presented-state", 6, set(&P::presentedState, kMisalignedWord)},
        {"transition-player", 6,
         [](FrameRig& rig) {
             // A presented state other than 6 is what sends the frame into the transition, where
             // the player pointer is read.
             rig.write(rig.p.presentedState, 5);
             rig.p.playerActor = kMisalignedWord;
         }},
        {"transition-display", 6,
         [](FrameRig& rig) {
             rig.write(rig.p.presentedState, 5);
             // 0x80150002 + 8 = 0x8015000A is not a multiple of 4. The pointer itself is read
             // without trouble, so the failure falls on the next stage.
             rig.write(rig.p.playerActor, kPlayer + 2); // its +8 word is misaligned
         }},
        {"transition-display-reset", 6,
         [](FrameRig& rig) {
             rig.write(rig.p.presentedState, 5);
             // 0x80150102 + 40 = 0x8015012A is not a multiple of 4, while the pointer to the
             // record is still readable.
             rig.write(kPlayer + 8, kDisplay + 2); // its +40 word is misaligned
         }},
        {"dead-actor-drops", 0,
         [](FrameRig& rig) { rig.write(LegacyMissionSnapshotProfile{}.actorCountAddress, 0xFFFFFFFF); }},
        {"gameplay-frame", 0, set(&P::frameCounter, kMisalignedWord)},
        {"renderer-vblank", 0, set(&P::vblankCounter, kMisalignedWord)},
        {"renderer-state-after", 0, moveWhenCalled(&P::rendererRoutine, &P::gameState, kUnmapped)},
    };
    // Keeps the table complete: a row that is dropped or added without updating this count stops
    // the test.
    ASSERT_EQ(cases.size(), 17u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        FrameRig rig(c.state);
        c.arrange(rig);
        const LegacyGuestFrameResult result = rig.run();
        EXPECT_TRUE(result.accessFailed);
        EXPECT_EQ(result.failedStage, c.stage);
        EXPECT_FALSE(result.succeeded());
    }
}

TEST(GuestFrame, AVblankStepOfZeroFailsBeforeTheRenderer) {
    FrameRig rig(0);
    // A step of 0 fails under the same stage name as a refused vblank access, and the counter must
    // not have been written by then.
    ASSERT_TRUE(rig.vm->cpu.writeHalf(rig.p.vblankStep, 0));
    const LegacyGuestFrameResult result = rig.run();
    EXPECT_EQ(result.failedStage, "renderer-vblank");
    EXPECT_FALSE(result.rendererCalled);
    EXPECT_EQ(rig.word(rig.p.vblankCounter), 1000u);
}

TEST(GuestFrame, TheTransitionDisplayIsReachedOnlyInRam) {
    // Pointers in guest data that lead into the I/O window. The display record below has its flags byte on
    // I_STAT and the word that the reset clears on DMA channel 1's address register; the player pointer has its
    // display word on I_STAT. Every device access hands the waiting cycles to the machine first, so they show
    // that none happened.
    struct Case {
        const char* name;
        std::uint32_t player;
        std::uint32_t display;
        std::string_view stage;
    };
    // In the first case +40 is the address register of channel 1, and +10 is 0x1F801072, inside
    // the word of I_STAT. In the second the player's +8 word is I_STAT itself, so the frame has to
    // stop one stage earlier.
    const Case cases[] = {
        {"a display record in the I/O window", kPlayer, io_reg::dmaMadr(1) - 40, "transition-display-reset"},
        {"a player whose display word is I_STAT", io_reg::kIStat - 8, kDisplay, "transition-display"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig(6);
        rig.write(rig.p.presentedState, 5);
        rig.write(rig.p.playerActor, c.player);
        rig.write(kPlayer + 8, c.display);
        // Nonzero device values, so that a stray write which cleared or acknowledged something
        // would show in the checks below.
        rig.vm->machine.interruptStatus = 0x0004;
        rig.vm->machine.dma.channels[1].madr = 0x123450;
        rig.vm->machine.addExecutedCycles(10);

        const LegacyGuestFrameResult result = rig.run();
        EXPECT_TRUE(result.accessFailed);
        EXPECT_EQ(result.failedStage, c.stage);
        EXPECT_FALSE(result.transitionDone);
        EXPECT_EQ(rig.vm->machine.pendingCycles, 10u);
        EXPECT_EQ(rig.vm->machine.interruptStatus, 0x0004);
        EXPECT_EQ(rig.vm->machine.dma.channels[1].madr, 0x123450u);
    }
}

TEST(GuestFrame, EveryGuestCallOfAFrameRunsWithoutHardwareTiming) {
    const LegacyGuestFrameProfile p;
    const LegacyFrameRoutines f;
    struct Case {
        const char* name;
        std::uint32_t state;
        std::function<void(FrameRig&, test::TimedRoutines&)> arrange;
        std::vector<TimedCall> calls;
    };
    const std::vector<Case> cases = {
        {"gameplay, with the renderer", 5, {},
         untimed({p.frameBeginRoutine, p.gameplayRoutine, p.playerRoutine, p.rendererRoutine})},
        {"state 7 that stays, with the fade step", 7, {},
         untimed({p.frameBeginRoutine, p.state7Routine, p.settleRoutine, f.tickRoutine})},
        {"state 7 that moves on",
         7,
         [](FrameRig& rig, test::TimedRoutines& timed) {
             timed.place(rig.p.state7Routine,
                         [&rig](LegacyGameplayVm& vm) { EXPECT_TRUE(vm.cpu.writeWord(rig.p.gameState, 3)); });
         },
         untimed({p.frameBeginRoutine, p.state7Routine, p.state7ResetRoutine})},
        {"state 9", 9, {},
         untimed({p.frameBeginRoutine, p.state9PlayerRoutine, p.settleRoutine, p.state9Routine, f.tickRoutine})},
        {"a change to state 6", 6, [](FrameRig& rig, test::TimedRoutines&) { rig.write(rig.p.presentedState, 5); },
         untimed({p.frameBeginRoutine, p.state6Routine})},
        {"a fade that completes",
         6,
         [](FrameRig& rig, test::TimedRoutines&) {
             // A fade that goes up by 5 and already stands at 255 is at its end. Once armed, it
             // calls the completion routine after the tick.
             EXPECT_TRUE(rig.vm->cpu.writeHalf(rig.f.fadeLevel, 255));
             rig.write(rig.f.fadeCompletionArmed, 1);
         },
         untimed({p.frameBeginRoutine, f.tickRoutine, f.fadeCompletionRoutine})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameRig rig(c.state);
        // Built after the rig, so its routines take the place of the rig's logging stubs at the
        // same addresses.
        test::TimedRoutines timed(*rig.vm);
        timed.placeAll({p.frameBeginRoutine, p.gameplayRoutine, p.playerRoutine, p.state9PlayerRoutine,
                        p.settleRoutine, p.state9Routine, p.state7Routine, p.state7ResetRoutine,
                        p.rendererRoutine, p.state6Routine, f.tickRoutine, f.fadeCompletionRoutine});
        // Runs after placeAll, which would otherwise overwrite the routine that a case places
        // itself. Cases with nothing to arrange hold an empty function, and calling one would
        // throw.
        if (c.arrange) {
            c.arrange(rig, timed);
        }
        EXPECT_TRUE(rig.run().succeeded());
        timed.expectTiming(c.calls);
    }
}

struct FadeRig {
    FadeRig()
        : vm(test::makeRoutineStubVm()),
          stubs(*vm) {
        stubs.placeAll({f.tickRoutine, f.fadeCompletionRoutine});
    }
    // The step is signed but stored in a halfword: -10 goes in as 0xFFF6.
    void set(std::uint16_t level, std::int16_t step, std::uint8_t floor, std::uint32_t armed,
             std::uint8_t reset = 0) {
        EXPECT_TRUE(vm->cpu.writeHalf(f.fadeLevel, level));
        EXPECT_TRUE(vm->cpu.writeHalf(f.fadeStep, static_cast<std::uint16_t>(step)));
        EXPECT_TRUE(vm->cpu.writeByte(f.fadeFloor, floor));
        EXPECT_TRUE(vm->cpu.writeWord(f.fadeCompletionArmed, armed));
        EXPECT_TRUE(vm->cpu.writeByte(f.fadeResetRequest, reset));
    }
    std::uint16_t level() {
        std::uint16_t value = 0;
        EXPECT_TRUE(vm->cpu.readHalf(f.fadeLevel, value));
        return value;
    }
    LegacyGuestFadeStepResult step() { return vm->runGuestFadeStep(f, 1'000'000); }

    LegacyFrameRoutines f;
    std::unique_ptr<LegacyGameplayVm> vm;
    test::RoutineStubs stubs;
};

TEST(GuestFadeStep, AFadeUpEndsAt255AndCompletesOnlyWhenArmed) {
    for (const std::uint32_t armed : {0u, 1u}) {
        SCOPED_TRACE(armed);
        FadeRig rig;
        // 250 + 10 would be 260, so the first step stops at 255. Reaching the end does not
        // complete the fade; completion needs a step that starts there.
        rig.set(250, 10, 0, armed);
        LegacyGuestFadeStepResult result = rig.step();
        EXPECT_TRUE(result.succeeded());
        EXPECT_FALSE(result.completionCalled);
        EXPECT_EQ(rig.level(), 255);

        result = rig.step();
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(result.completionCalled, armed != 0);
        EXPECT_EQ(rig.level(), 255);
        // Two ticks, and one completion call when armed. Without arming, the level simply rests at
        // 255.
        EXPECT_EQ(rig.stubs.calls().size(), armed != 0 ? 3u : 2u);
    }
}

TEST(GuestFadeStep, StepsDownToTheFloorAndHonoursAResetRequest) {
    struct Case {
        const char* name;
        std::uint16_t level;
        std::int16_t step;
        std::uint8_t floor;
        std::uint8_t reset;
        std::uint16_t levelAfter;
        bool completionCalled;
    };
    // The end depends on the direction: 25 - 10 = 15 is raised to the floor of 20, and a step that
    // starts at 20 completes, while 255 is an ordinary level on the way down. A reset request
    // gives the floor itself, 30, with neither the step added nor a completion call, although the
    // fade is armed in all four cases.
    const Case cases[] = {
        {"down, limited by the floor", 25, -10, 20, 0, 20, false},
        {"at the floor going down: the end", 20, -10, 20, 0, 20, true},
        {"at 255 going down is no end", 255, -10, 20, 0, 245, false},
        {"a reset request sets the floor", 200, 10, 30, 1, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FadeRig rig;
        rig.set(c.level, c.step, c.floor, 1, c.reset);
        const LegacyGuestFadeStepResult result = rig.step();
        EXPECT_TRUE(result.succeeded());
        EXPECT_EQ(rig.level(), c.levelAfter);
        EXPECT_EQ(result.completionCalled, c.completionCalled);
        // Starts at a value other than 0, so that a read which stored nothing could not pass the
        // check. The request byte ends at 0 whether or not it was set.
        std::uint8_t reset = 0xAA;
        ASSERT_TRUE(rig.vm->cpu.readByte(rig.f.fadeResetRequest, reset));
        EXPECT_EQ(reset, 0);
    }
}

struct LoopRig {
    explicit LoopRig(std::uint8_t subState)
        : vm(test::makeRoutineStubVm()),
          stubs(*vm) {
        stubs.placeAll({s.updateRoutine, s.resumeRoutine, s.enterRoutine});
        // The loop runs for as long as the game state stays 2. The plain stubs do not change it,
        // so a test must limit the rounds or place a stub that does.
        EXPECT_TRUE(vm->cpu.writeWord(s.gameState, 2));
        EXPECT_TRUE(vm->cpu.writeByte(s.subState, subState));
    }
    LegacySubStateLoopProfile s;
    std::unique_ptr<LegacyGameplayVm> vm;
    test::RoutineStubs stubs;
};

TEST(GuestSubStateLoop, SubState2EntersWithMode4AndSubState5Resumes) {
    {
        SCOPED_TRACE("sub-state 2: no update call, the mode word set and the game entered with 4");
        LoopRig rig(2);
        // One round is enough: sub-state 2 is replaced by 4 in memory, and a second round would
        // already act on the new value.
        rig.s.maxRounds = 1;
        const LegacyGuestSubStateLoopResult result = rig.vm->runGuestSubStateLoop(rig.s);
        rig.stubs.expectCalls({{rig.s.enterRoutine, {4}}});
        std::uint32_t mode = 0;
        std::uint8_t subState = 0;
        ASSERT_TRUE(rig.vm->cpu.readWord(rig.s.modeWord, mode));
        ASSERT_TRUE(rig.vm->cpu.readByte(rig.s.subState, subState));
        EXPECT_EQ(mode, 1u);
        EXPECT_EQ(subState, 4);
        EXPECT_EQ(result.rounds, 1u);
        EXPECT_TRUE(result.roundsExhausted); // the state is still 2 at the limit
    }
    {
        SCOPED_TRACE("sub-state 5: the update call, then resume with 4, until the state leaves 2");
        LoopRig rig(5);
        // Taking the game state away from 2 inside the call is what ends the loop, so the round
        // limit is not reached.
        rig.stubs.place(rig.s.resumeRoutine,
                        [&rig](LegacyGameplayVm& v) { EXPECT_TRUE(v.cpu.writeWord(rig.s.gameState, 0)); });
        const LegacyGuestSubStateLoopResult result = rig.vm->runGuestSubStateLoop(rig.s);
        rig.stubs.expectCalls({{rig.s.updateRoutine, {}}, {rig.s.resumeRoutine, {4}}});
        EXPECT_EQ(result.rounds, 1u);
        EXPECT_EQ(result.gameState, 0u);
        EXPECT_FALSE(result.roundsExhausted);
        EXPECT_EQ(result.calls.size(), 2u);
    }
    {
        SCOPED_TRACE("another sub-state is entered as it is, up to the round limit");
        LoopRig rig(3);
        const LegacyGuestSubStateLoopResult result = rig.vm->runGuestSubStateLoop(rig.s);
        EXPECT_EQ(result.rounds, 10u);
        EXPECT_TRUE(result.roundsExhausted);
        // Ten rounds of two calls each, an update and then an enter. Entry 1 of the log is
        // therefore the enter call of the first round, with the sub-state 3 passed on unchanged.
        EXPECT_EQ(rig.stubs.calls().size(), 20u);
        EXPECT_EQ(rig.stubs.calls()[1].routine, rig.s.enterRoutine);
        EXPECT_EQ(rig.stubs.calls()[1].arguments[0], 3u);
    }
    {
        SCOPED_TRACE("a limit of 0 is exhausted at once");
        LoopRig rig(3);
        // The limit is checked before the first round, so not even the update routine is called.
        rig.s.maxRounds = 0;
        const LegacyGuestSubStateLoopResult result = rig.vm->runGuestSubStateLoop(rig.s);
        EXPECT_TRUE(result.roundsExhausted);
        EXPECT_TRUE(rig.stubs.calls().empty());
    }
    {
        SCOPED_TRACE("an enter call that does not return ends the loop");
        LoopRig rig(3);
        rig.stubs.refuse(rig.s.enterRoutine);
        const LegacyGuestSubStateLoopResult result = rig.vm->runGuestSubStateLoop(rig.s);
        // The failed round is counted, but the loop does not report its limit as reached: that
        // flag is kept for running out of rounds.
        EXPECT_EQ(result.rounds, 1u);
        EXPECT_FALSE(result.roundsExhausted);
        EXPECT_EQ(result.calls.back().state, R3000RunState::UnsupportedInstruction);
    }
}

TEST(GuestSubStateLoop, ItsCallsRunWithoutHardwareTiming) {
    const LegacySubStateLoopProfile s;
    struct Case {
        std::uint8_t subState;
        std::vector<TimedCall> calls;
    };
    const Case cases[] = {
        {2, untimed({s.enterRoutine})},
        {3, untimed({s.updateRoutine, s.enterRoutine})},
        {5, untimed({s.updateRoutine, s.resumeRoutine})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.subState});
        LoopRig rig(c.subState);
        test::TimedRoutines timed(*rig.vm);
        timed.placeAll({s.updateRoutine, s.resumeRoutine, s.enterRoutine});
        // The timed routines leave the game state at 2, so a single round keeps the log to the
        // calls of one pass.
        rig.s.maxRounds = 1;
        EXPECT_EQ(rig.vm->runGuestSubStateLoop(rig.s).rounds, 1u);
        timed.expectTiming(c.calls);
    }
}

} // namespace
} // namespace cx::game
