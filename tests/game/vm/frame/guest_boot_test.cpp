/*
 * Boots a mission in a VM whose guest routines are stubs and checks the order, arguments and
 * timing of the calls, the words left in RAM and the stage reported. A complete boot ends at stage
 * 14. One that stops early reports the stage it had reached, with accessFailed set when a guest
 * word could not be read or written, or otherwise with the failed call in lastCall. Stage 6 runs
 * one fade step between the boot calls, and a first mission adds four calls at stage 13.
 */
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/routine_stubs.h"
#include "support/machine/timed_routines.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace cx::game {
namespace {

using psx::R3000Registers;
using psx::R3000RunState;
using test::ExpectedCall;
using test::TimedCall;

constexpr std::int32_t kMission = 7;
// The values differ from one another, so each can be recognised when it turns up as an argument in
// the call log.
constexpr std::uint32_t kPendingWordValue = 0x00012345;
constexpr std::uint8_t kPendingByteValue = 0x56;
constexpr std::uint32_t kWordRoutineResult = 0x1111;
constexpr std::uint32_t kSecondRoutineResult = 0x2222;

// A VM with a logging stub at every routine of the boot profiles and a
// fade in the middle of its run.
struct BootRig {
    BootRig()
        : vm(test::makeRoutineStubVm()),
          stubs(*vm) {
        // A stub placed this way returns its routine's own address in v0, which is how the tests
        // recognise the last call from lastCall.v0.
        stubs.placeAll({boot.modeRoutine, boot.stepRoutine, boot.missionRoutine, boot.wordResultRoutine,
                        boot.byteRoutine, boot.plainRoutine, boot.secondResultRoutine, frame.tickRoutine,
                        frame.fadeCompletionRoutine, calls.firstRoutine, calls.secondRoutine, calls.thirdRoutine,
                        calls.fourthRoutine});
        // These two get results of their own, because each result is handed on as the argument of
        // the result routine that follows.
        stubs.place(boot.wordRoutine, {}, kWordRoutineResult);
        stubs.place(boot.secondRoutine, {}, kSecondRoutineResult);
        // ASSERT cannot be used in a constructor, so a failed write is reported and the rig is
        // built all the same.
        EXPECT_TRUE(vm->cpu.writeWord(boot.pendingWord, kPendingWordValue));
        EXPECT_TRUE(vm->cpu.writeByte(boot.pendingByte, kPendingByteValue));
        EXPECT_TRUE(vm->cpu.writeWord(boot.clearedWord, 0xABCD));
        // One step leads from 100 to 110, short of the end at 255, so the completion is not called
        // although it is armed.
        fade(100, 10, 0, 1);
    }
    // The step is signed and stored as its bit pattern: -10 would be written as 0xFFF6.
    void fade(std::uint16_t level, std::int16_t step, std::uint8_t floor, std::uint32_t armed) {
        EXPECT_TRUE(vm->cpu.writeHalf(frame.fadeLevel, level));
        EXPECT_TRUE(vm->cpu.writeHalf(frame.fadeStep, static_cast<std::uint16_t>(step)));
        EXPECT_TRUE(vm->cpu.writeByte(frame.fadeFloor, floor));
        EXPECT_TRUE(vm->cpu.writeWord(frame.fadeCompletionArmed, armed));
    }
    // Reads the profiles as they stand at the time of the call. A test can therefore redirect an
    // address after the constructor has used the default one.
    LegacyBootResult run(bool firstMission) { return vm->bootToMission(kMission, firstMission, boot, frame, calls); }
    std::uint32_t word(std::uint32_t address) {
        std::uint32_t value = 0;
        EXPECT_TRUE(vm->cpu.readWord(address, value));
        return value;
    }
    std::uint8_t byte(std::uint32_t address) {
        std::uint8_t value = 0;
        EXPECT_TRUE(vm->cpu.readByte(address, value));
        return value;
    }

    LegacyBootProfile boot;
    LegacyFrameRoutines frame;
    LegacyBootCallProfile calls;
    // Has to come before stubs, which is built on it.
    std::unique_ptr<LegacyGameplayVm> vm;
    test::RoutineStubs stubs;
};

// The twelve boot calls and the fade tick of stage 6, in order, with their arguments.
std::vector<ExpectedCall> bootCalls(const BootRig& rig) {
    // Stage and call number agree up to the tick, the sixth call, and then part: the word routine
    // and its result routine are calls 7 and 8 but both belong to stage 7. The final step is call
    // 13, at stage 11.
    const LegacyBootProfile& b = rig.boot;
    return {{b.modeRoutine, {1}},
            {b.stepRoutine, {}},
            {b.missionRoutine, {static_cast<std::uint32_t>(kMission)}},
            {b.stepRoutine, {}},
            {b.modeRoutine, {4}},
            {rig.frame.tickRoutine, {0}},
            {b.wordRoutine, {kPendingWordValue, b.gp}},
            {b.wordResultRoutine, {kWordRoutineResult}},
            {b.byteRoutine, {kPendingByteValue}},
            {b.plainRoutine, {}},
            {b.secondRoutine, {}},
            {b.secondResultRoutine, {kSecondRoutineResult}},
            {b.stepRoutine, {}}};
}

TEST(GuestBoot, BootsAMissionThroughTwelveCallsAndOneFadeStep) {
    BootRig rig;
    // Leftovers of an earlier mission, which the boot has to clear.
    rig.vm->guestCallbackSlots[3] = 0x80020000;
    rig.vm->agentHitCount = 4;
    rig.vm->agentHitTickSeen = true;

    const LegacyBootResult result = rig.run(false);

    EXPECT_EQ(result.stage, 14);
    EXPECT_FALSE(result.accessFailed);
    EXPECT_TRUE(result.lastCall.returnedToHost());
    EXPECT_EQ(result.lastCall.v0, rig.boot.stepRoutine); // the last call was stage 11's
    rig.stubs.expectCalls(bootCalls(rig));
    // The words the boot leaves for the retail program.
    EXPECT_EQ(rig.word(rig.boot.pendingWord), 0xFFFFFFFFu);
    // The pending values are overwritten after use: the call log above still shows the old ones as
    // arguments.
    EXPECT_EQ(rig.byte(rig.boot.pendingByte), 0xFF);
    EXPECT_EQ(rig.word(rig.boot.clearedWord), 0u);
    EXPECT_EQ(rig.byte(rig.boot.readyByte), 1);
    // The fade stepped once, without reaching its end.
    std::uint16_t level = 0;
    ASSERT_TRUE(rig.vm->cpu.readHalf(rig.frame.fadeLevel, level));
    EXPECT_EQ(level, 110);
    // State that a previous mission left behind is gone, and the registers start from the entry's.
    EXPECT_EQ(rig.vm->guestCallbackSlots, (std::array<std::uint32_t, LegacyGameplayVm::kGuestCallbackSlotCount>{}));
    EXPECT_EQ(rig.vm->agentHitCount, 0u);
    EXPECT_FALSE(rig.vm->agentHitTickSeen);
    EXPECT_EQ(rig.vm->cpu.registers().words[R3000Registers::kGp], rig.boot.gp);
}

TEST(GuestBoot, TheFirstMissionMakesFourFurtherCalls) {
    BootRig rig;
    const LegacyBootResult result = rig.run(true);

    EXPECT_EQ(result.stage, 14);
    EXPECT_FALSE(result.accessFailed);
    EXPECT_EQ(result.lastCall.v0, rig.calls.fourthRoutine);
    // The further calls come after the whole ordinary sequence, so 13 + 4 = 17 are expected.
    std::vector<ExpectedCall> expected = bootCalls(rig);
    const LegacyBootCallProfile& c = rig.calls;
    expected.push_back({c.firstRoutine, {c.firstArgument, 0, 0}});
    expected.push_back({c.secondRoutine, {}});
    expected.push_back({c.thirdRoutine, {0xFFFFFFFF, 7, c.thirdArgument}});
    // By the MIPS calling convention 18, 5, 35 and 35 travel in registers a0 to a3.
    expected.push_back({c.fourthRoutine, {18, 5, 35, 35, 0, 0, 0, 0}}); // the last four on the guest stack
    rig.stubs.expectCalls(expected);
}

TEST(GuestBoot, ARoutineThatDoesNotReturnStopsTheBootAtItsStage) {
    struct Case {
        const char* name;
        // A pointer to a profile member lets the table name the routine, while each case applies
        // it to its own rig.
        std::uint32_t LegacyBootProfile::*routine;
        std::uint8_t stage;
        // Includes the call that failed, since the stub logs it as well.
        std::size_t callsMade;
    };
    // The count tells apart what the stage cannot: the word routine and its result routine both
    // stop the boot at stage 7, but after 7 and 8 calls.
    const Case cases[] = {
        {"mission routine", &LegacyBootProfile::missionRoutine, 3, 3},
        {"word routine", &LegacyBootProfile::wordRoutine, 7, 7},
        {"word result routine", &LegacyBootProfile::wordResultRoutine, 7, 8},
        {"second result routine", &LegacyBootProfile::secondResultRoutine, 10, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootRig rig;
        // The refused call ends in an unsupported instruction instead of a return, and the boot
        // must not go on to the next routine.
        rig.stubs.refuse(rig.boot.*c.routine);
        const LegacyBootResult result = rig.run(true);
        EXPECT_EQ(result.stage, c.stage);
        EXPECT_FALSE(result.accessFailed);
        EXPECT_EQ(result.lastCall.state, R3000RunState::UnsupportedInstruction);
        EXPECT_EQ(rig.stubs.calls().size(), c.callsMade);
    }
}

TEST(GuestBoot, AFirstMissionCallThatDoesNotReturnStopsAtStage13WithThatCall) {
    BootRig rig;
    rig.stubs.refuse(rig.calls.thirdRoutine);
    const LegacyBootResult result = rig.run(true);
    EXPECT_EQ(result.stage, 13);
    EXPECT_EQ(result.lastCall.state, R3000RunState::UnsupportedInstruction);
    EXPECT_EQ(rig.stubs.calls().size(), 13u + 3u); // the fourth call is not made

    // Called directly, the same four calls give a result each, where the boot reports just the
    // last one made. The third stub is still refused, so the array shows two returns, one failure
    // and one entry never filled.
    const std::array<LegacyGuestRunResult, 4> direct = rig.vm->runFirstMissionBootCalls(rig.calls, 1'000'000);
    EXPECT_TRUE(direct[0].returnedToHost());
    EXPECT_TRUE(direct[1].returnedToHost());
    EXPECT_EQ(direct[2].state, R3000RunState::UnsupportedInstruction);
    EXPECT_EQ(direct[3], LegacyGuestRunResult{}); // not made: left cleared
}

TEST(GuestBoot, TheFadeStepOfStage6DecidesWhetherTheBootGoesOn) {
    {
        SCOPED_TRACE("a fade at its end with completion armed calls the completion and goes on");
        BootRig rig;
        // A rising fade ends at 255. With the completion armed, stage 6 makes a second call right
        // after the tick.
        rig.fade(255, 10, 0, 1);
        const LegacyBootResult result = rig.run(false);
        EXPECT_EQ(result.stage, 14);
        // Guards the index below; entry 6 is the seventh call, the one after the tick.
        ASSERT_GE(rig.stubs.calls().size(), 7u);
        EXPECT_EQ(rig.stubs.calls()[6].routine, rig.frame.fadeCompletionRoutine);
    }
    {
        SCOPED_TRACE("a tick that does not return stops at stage 6 with the tick's result");
        BootRig rig;
        rig.stubs.refuse(rig.frame.tickRoutine);
        const LegacyBootResult result = rig.run(false);
        EXPECT_EQ(result.stage, 6);
        EXPECT_FALSE(result.accessFailed);
        EXPECT_EQ(result.lastCall.state, R3000RunState::UnsupportedInstruction);
    }
    {
        SCOPED_TRACE("a completion that does not return stops at stage 6 with the completion's result");
        BootRig rig;
        // From the rig's level of 100 the completion would not be reached, so the fade is first
        // put at its end.
        rig.fade(255, 10, 0, 1);
        rig.stubs.refuse(rig.frame.fadeCompletionRoutine);
        const LegacyBootResult result = rig.run(false);
        EXPECT_EQ(result.stage, 6);
        EXPECT_EQ(result.lastCall.state, R3000RunState::UnsupportedInstruction);
        EXPECT_EQ(rig.stubs.calls().size(), 7u);
    }
    {
        SCOPED_TRACE("a fade word that cannot be read is an access failure at stage 6");
        BootRig rig;
        rig.frame.fadeLevel = 0x80100001; // a halfword at an odd address
        const LegacyBootResult result = rig.run(false);
        EXPECT_EQ(result.stage, 6);
        EXPECT_TRUE(result.accessFailed);
        // The tick is the sixth call, so it has already run when the level is read.
        EXPECT_EQ(rig.stubs.calls().size(), 6u);
    }
}

TEST(GuestBoot, ARefusedBootWordStopsWithAnAccessFailure) {
    struct Case {
        const char* name;
        std::uint32_t LegacyBootProfile::*word;
        // Two ways to be refused: 0x80100002 is in RAM but not on a word boundary, which stops a
        // word access. A byte has no alignment to break, so it gets 0x60000000, where no memory is
        // mapped.
        std::uint32_t address;
        std::uint8_t stage;
        std::size_t callsMade;
    };
    // Stage and count show when each word is touched: the pending values after the tick and before
    // the word routine, the cleared word after the second result routine, the ready byte after the
    // last step.
    const Case cases[] = {
        {"pending word read", &LegacyBootProfile::pendingWord, 0x80100002, 6, 6},
        {"pending byte read", &LegacyBootProfile::pendingByte, 0x60000000, 6, 6},
        {"cleared word write", &LegacyBootProfile::clearedWord, 0x80100002, 10, 12},
        {"ready byte write", &LegacyBootProfile::readyByte, 0x60000000, 12, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootRig rig;
        rig.boot.*c.word = c.address;
        // Run as a first mission, so a boot that went on past a refused ready byte would show more
        // than 13 calls.
        const LegacyBootResult result = rig.run(true);
        EXPECT_EQ(result.stage, c.stage);
        EXPECT_TRUE(result.accessFailed);
        EXPECT_EQ(rig.stubs.calls().size(), c.callsMade);
    }
}

TEST(GuestBoot, TheBootAndFirstMissionCallsRunWithHardwareTimingAndTheFadeStepWithout) {
    BootRig rig;
    const LegacyBootProfile& b = rig.boot;
    const LegacyFrameRoutines& f = rig.frame;
    const LegacyBootCallProfile& c = rig.calls;
    // Takes the place of the logging stubs at the same addresses. Arguments and results do not
    // matter here, just whether timing was on during each call.
    test::TimedRoutines timed(*rig.vm);
    timed.placeAll({b.modeRoutine, b.stepRoutine, b.missionRoutine, b.wordRoutine, b.wordResultRoutine,
                    b.byteRoutine, b.plainRoutine, b.secondRoutine, b.secondResultRoutine, f.tickRoutine,
                    f.fadeCompletionRoutine, c.firstRoutine, c.secondRoutine, c.thirdRoutine, c.fourthRoutine});
    rig.fade(255, 10, 0, 1); // at its end and armed: stage 6 calls the completion too

    ASSERT_EQ(rig.run(true).stage, 14);
    // The ordinary 13, the completion and the four of the first mission make 18 calls. Timing is
    // off for the two calls of the fade step and must be on again for the word routine right after
    // them.
    timed.expectTiming({{b.modeRoutine, true},
                        {b.stepRoutine, true},
                        {b.missionRoutine, true},
                        {b.stepRoutine, true},
                        {b.modeRoutine, true},
                        {f.tickRoutine, false},
                        {f.fadeCompletionRoutine, false},
                        {b.wordRoutine, true},
                        {b.wordResultRoutine, true},
                        {b.byteRoutine, true},
                        {b.plainRoutine, true},
                        {b.secondRoutine, true},
                        {b.secondResultRoutine, true},
                        {b.stepRoutine, true},
                        {c.firstRoutine, true},
                        {c.secondRoutine, true},
                        {c.thirdRoutine, true},
                        {c.fourthRoutine, true}});
}

} // namespace
} // namespace cx::game
