// The run loop of the VM: runGuest and the guest call, driven by hand-placed routines and compiled ones.
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/guest_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/guest_image.h"
#include "support/machine/mips_code.h"
#include "support/vm/gameplay_vm_rig.h"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace cx::game {
namespace {

using psx::R3000Cpu;
using psx::R3000Registers;
using psx::R3000RunState;
namespace mips = test::mips;

// KSEG0 addresses at least 64 KB apart, so that a hand-placed caller, the routine it calls and the
// data they use do not overlap in the test images.
constexpr std::uint32_t kEntry = 0x80010000;
constexpr std::uint32_t kRoutine = 0x80020000;
constexpr std::uint32_t kData = 0x80100000;
// A prepared call starts with this value in RA. A routine that jumps through RA lands here, and
// the run loop takes that pc as the end of the run instead of executing from it.
constexpr std::uint32_t kSentinel = R3000Cpu::kReturnSentinel;
// Far above what the short hand-placed routines need, so running out of it points to a loop that
// did not end. Tests about the budget itself pass their own small value.
constexpr std::uint64_t kBudget = 1'000'000;

std::uint32_t reg(const LegacyGameplayVm& vm, std::size_t index) {
    return vm.cpu.registers().words[index];
}

// Sets up a guest call of target and runs it.
LegacyGuestRunResult call(LegacyGameplayVm& vm, std::uint32_t target,
                          std::vector<std::uint32_t> arguments = {}, bool hardwareTiming = false,
                          std::uint64_t budget = kBudget) {
    // callGuest takes the budget before the timing flag, the reverse of this helper's parameter
    // order, so keep the two apart when changing either list.
    return vm.callGuest(target, arguments, budget, hardwareTiming);
}

using Histogram = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Keeps the process-wide profile switched as a test wants it and puts it back afterwards.
class LoopProfileSwitch {
public:
    // The counters and the histogram are globals that outlive a test, so they are zeroed here.
    // Exact counts and sample positions hold only if this object is created before the guest runs.
    explicit LoopProfileSwitch(bool on) {
        guestProfilingEnabled = on;
        guestProfiledInstructions = 0;
        guestProfileSampleCounter = 0;
        guestPcHistogram.clear();
    }
    // Runs even when a fatal assertion or an exception leaves the test early. It switches
    // profiling off rather than restoring an earlier value; the two counters keep their numbers
    // until the next constructor zeroes them.
    ~LoopProfileSwitch() {
        guestProfilingEnabled = false;
        guestPcHistogram.clear();
    }
};

// Pins the order of the loop's first checks: the return sentinel is looked at before the budget,
// so a guest already at the sentinel counts as returned even with nothing left to spend.
TEST(GuestRunLoop, ABudgetOfZeroRunsNothing) {
    for (const bool atSentinel : {true, false}) {
        for (const bool timing : {false, true}) {
            const auto vm =
                test::makeGameplayVm(test::GuestImage().place(kEntry, {mips::jr(mips::ra), mips::nop}));
            // The call is prepared by hand because the run may have to start at the sentinel
            // itself, as if the routine had already returned.
            ASSERT_TRUE(vm->cpu.prepareCall(atSentinel ? kSentinel : kEntry, {}));
            const LegacyGuestRunResult result = vm->runGuest(std::nullopt, 0, timing);
            EXPECT_EQ(result.state, atSentinel ? R3000RunState::Returned : R3000RunState::InstructionBudget);
            EXPECT_EQ(result.instructions, 0u);
            EXPECT_EQ(result.pc, atSentinel ? kSentinel : kEntry);
            EXPECT_FALSE(result.stopAddress.has_value());
        }
    }
}

// The delay slot of jr runs before control reaches the sentinel, so the ori counts as the second
// instruction and its 0x55 is already in v0 when the result is taken.
TEST(GuestRunLoop, ARoutineThatReturnsAtOnceTakesTwoInstructions) {
    for (const bool timing : {false, true}) {
        const auto vm = test::makeGameplayVm(
            test::GuestImage().place(kEntry, {mips::jr(mips::ra), mips::ori(mips::v0, mips::zero, 0x55)}));
        const LegacyGuestRunResult result = call(*vm, kEntry, {}, timing);
        EXPECT_EQ(result.state, R3000RunState::Returned);
        EXPECT_TRUE(result.returnedToHost());
        EXPECT_EQ(result.instructions, 2u);
        EXPECT_EQ(result.v0, 0x55u);
        EXPECT_EQ(result.pc, kSentinel);
        // The instruction field stays zero after a normal return; the breakpoint case in the fault
        // test below shows it filled with the word that stopped the run.
        EXPECT_EQ(result.instruction, 0u);
        EXPECT_EQ(result.hostCalls, 0u);
    }
}

// A caller whose call of kRoutine loads 0x1234 into v0 in the delay slot, then returns what v0 holds.
test::GuestImage delaySlotLoadImage() {
    using namespace mips;
    test::GuestImage image;
    // RA is saved in s0 because jal overwrites it. The lw sits in the delay slot of jal, so its
    // value has not yet arrived when pc reaches kRoutine: on this CPU a loaded word lands one
    // instruction late.
    image.place(kEntry, {move(s0, ra), lui(t0, kData >> 16), ori(t0, t0, kData & 0xFFFF), jal(kRoutine),
                         lw(v0, 0, t0), jr(s0), nop});
    image.place(kRoutine, {breakpoint(), nop}); // never runs: replaced
    image.place(kData, {0x1234});
    return image;
}

// The host call runs while the caller's load is still pending. Its result must survive the moment
// that load would land, or the caller would return 0x1234 instead of 7.
TEST(GuestRunLoop, AReplacingCallsResultWinsOverAPendingLoadIntoV0) {
    for (const bool timing : {false, true}) {
        const auto vm = test::makeGameplayVm(delaySlotLoadImage());
        vm->bindHostCall(kRoutine, [](LegacyHostCallContext& context) {
            // The delay slot's load is still on its way into v0.
            EXPECT_TRUE(context.vm->cpu.registers().pendingLoad.valid);
            // writeGuestRegister also cancels a load pending for the same register. The next test
            // writes the register array directly and loses its value to that load.
            writeGuestRegister(context.vm->cpu, R3000Registers::kV0, 7);
        });
        // Elapsed time is the scheduler's clock plus the cycles not yet handed to it. Reading the
        // clock alone would miss cycles still waiting in the batch.
        const std::uint64_t timeBefore = vm->machine.scheduler.now + vm->machine.pendingCycles;
        const LegacyGuestRunResult result = call(*vm, kEntry, {}, timing);
        EXPECT_EQ(result.state, R3000RunState::Returned);
        EXPECT_EQ(result.v0, 7u);
        EXPECT_EQ(result.instructions, 7u); // the caller's seven; the replaced routine counts nothing
        EXPECT_EQ(result.hostCalls, 1u);
        // With timing each instruction is a cycle and the replaced routine one more; without, no time passes.
        EXPECT_EQ(vm->machine.scheduler.now + vm->machine.pendingCycles - timeBefore, timing ? 8u : 0u);
    }
}

TEST(GuestRunLoop, AReplacingCallWithoutTheCancelLosesToTheLoad) {
    // The contract's reason: the run loop retires the load delays before resuming at RA.
    const auto vm = test::makeGameplayVm(delaySlotLoadImage());
    vm->bindHostCall(kRoutine, [](LegacyHostCallContext& context) {
        // This changes only the register array and leaves the pending load valid. When the loop
        // retires the load, 0x1234 replaces the 7, which is why replacing calls return their
        // results through writeGuestRegister.
        context.vm->cpu.registers().words[R3000Registers::kV0] = 7;
    });
    EXPECT_EQ(call(*vm, kEntry).v0, 0x1234u);
}

TEST(GuestRunLoop, ReplacingAndObservingCallsOfACompiledCaller) {
    // callRoutine(n) sums kRoutine(i, 2i, 3i, 4i, 5i) for i = 1..n; the fifth argument is on the stack.
    constexpr std::uint32_t kRing = kData;
    test::GuestImage image;
    // The stub at kRoutine writes its arguments to a log at kRing and returns how often it was
    // called. The log therefore tells whether the guest routine ran or the host call took its
    // place.
    image.placeProgram(CX_GUEST_ROUTINE_CALLER).place(kRoutine, test::argumentLogStub(kRing));
    constexpr std::uint32_t kCallerEntry = 0x80030000;

    {
        // Replaced: the host does the routine's work from the guest's arguments.
        const auto vm = test::makeGameplayVm(image);
        // With runOriginal left unset the host call replaces the routine: the loop resumes at RA
        // and the stub at kRoutine is skipped.
        vm->bindHostCall(kRoutine, [](LegacyHostCallContext& context) {
            psx::R3000Cpu& cpu = context.vm->cpu;
            const auto& w = cpu.registers().words;
            std::uint32_t fifth = 0;
            // The MIPS calling convention reserves 16 bytes at sp for the four register arguments,
            // so the fifth is at sp + 16. The call runs before the routine's first instruction, so
            // sp is still the caller's.
            if (!cpu.readWord(w[R3000Registers::kSp] + 16, fifth)) {
                // Clearing ok ends the run, so an unreadable stack shows up as a wrong state
                // instead of as a sum built on a zero.
                context.ok = false;
                return;
            }
            writeGuestRegister(cpu, R3000Registers::kV0, w[4] + w[5] + w[6] + w[7] + fifth);
        });
        const LegacyGuestRunResult result = call(*vm, kCallerEntry, {3});
        EXPECT_EQ(result.state, R3000RunState::Returned);
        // One call returns i + 2i + 3i + 4i + 5i = 15i, so n = 3 gives 15 + 30 + 45 = 90.
        EXPECT_EQ(result.v0, 15u * (1 + 2 + 3));
        EXPECT_EQ(result.hostCalls, 3u);
        EXPECT_EQ(test::argumentLogCount(vm->cpu, kRing), 0u); // the guest routine never ran
    }
    {
        // Observed: the host sees the arguments, then the guest routine runs and returns its call count.
        const auto vm = test::makeGameplayVm(image);
        std::vector<std::uint32_t> seen;
        vm->bindHostCall(kRoutine, [&seen](LegacyHostCallContext& context) {
            seen.push_back(context.vm->cpu.registers().words[R3000Registers::kA0]);
            // With runOriginal set the loop goes on to execute the instruction at this pc, so the
            // call only watches and v0 comes from the guest routine.
            context.runOriginal = true;
        });
        const LegacyGuestRunResult result = call(*vm, kCallerEntry, {3});
        EXPECT_EQ(result.state, R3000RunState::Returned);
        // The stub returns 1, 2 and 3 on its three calls and the caller adds them up to 6, so this
        // sum differs from the 90 of the replaced case.
        EXPECT_EQ(result.v0, 1u + 2 + 3);
        EXPECT_EQ(result.hostCalls, 3u);
        EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 2, 3}));
        const std::vector<std::array<std::uint32_t, 4>> log = test::readArgumentLog(vm->cpu, kRing);
        ASSERT_EQ(log.size(), 3u);
        // The third call has i = 3, which gives 3, 6, 9 and 12 in a0 to a3. The log entry holds
        // the four register arguments and not the one on the stack.
        EXPECT_EQ(log[2], (std::array<std::uint32_t, 4>{3, 6, 9, 12}));
    }
}

// An interrupt and a host call compete for the same pc. With timing the interrupt goes first and
// EPC keeps kEntry, so the call stays due for when the handler resumes there.
TEST(GuestRunLoop, WithTimingAnInterruptDueIsEnteredBeforeAHostCallAtThePc) {
    using namespace mips;
    for (const bool timing : {true, false}) {
        const auto vm = test::makeGameplayVm(test::GuestImage().place(kEntry, {jr(ra), nop}));
        int calls = 0;
        vm->bindHostCall(kEntry, [&calls](LegacyHostCallContext&) { ++calls; });
        ASSERT_TRUE(vm->cpu.prepareCall(kEntry, {}));
        R3000Registers& r = vm->cpu.registers();
        r.words[R3000Registers::kSr] = 0x0101;    // software interrupt 0 unmasked, interrupts enabled
        r.words[R3000Registers::kCause] = 0x0100; // and pending
        // A budget of one is enough to show the order. With timing the interrupt entry uses it up,
        // since pc is still at the vector's first word; without timing the replaced routine
        // returns without needing an instruction.
        const LegacyGuestRunResult result = vm->runGuest(std::nullopt, 1, timing);
        if (timing) {
            EXPECT_EQ(result.state, R3000RunState::InstructionBudget);
            EXPECT_EQ(calls, 0);
            EXPECT_EQ(result.hostCalls, 0u);
            EXPECT_EQ(result.pc, 0x80000080u); // the general exception vector
            EXPECT_EQ(r.words[R3000Registers::kEpc], kEntry);
        } else {
            // Without timing no interrupt is looked for: the call replaced the routine, which returned.
            EXPECT_EQ(result.state, R3000RunState::Returned);
            EXPECT_EQ(calls, 1);
        }
    }
}

TEST(GuestRunLoop, WithoutTimingDmaIsCompleteWhenTheNextInstructionRuns) {
    constexpr std::uint32_t kTable = 0x80180000;
    constexpr std::uint32_t kEntries = 64;
    // Bit 24 of a DMA channel's control register is set while a transfer is under way. The probe
    // hands the register back in v0 right after starting the channel.
    constexpr std::uint32_t kChcrBusy = 1u << 24;
    for (const bool timing : {false, true}) {
        const auto vm = test::makeGameplayVm(test::GuestImage().placeProgram(CX_GUEST_DMA_START_PROBE));
        const std::uint64_t timeBefore = vm->machine.scheduler.now;
        const LegacyGuestRunResult result = call(*vm, 0x80040000, {kTable, kEntries}, timing);
        ASSERT_EQ(result.state, R3000RunState::Returned);
        std::uint32_t last = 0;
        // The ordering-table DMA fills from the highest address down, so the word at kTable is the
        // last one written. Finding the end marker there shows that the whole transfer is done.
        ASSERT_TRUE(vm->cpu.readWord(kTable, last));
        if (timing) {
            // The table's contents are not checked here, because with the busy bit still set the
            // transfer need not have reached kTable.
            EXPECT_NE(result.v0 & kChcrBusy, 0u); // the transfer takes its time
        } else {
            EXPECT_EQ(result.v0 & kChcrBusy, 0u);
            EXPECT_EQ(last, 0x00FFFFFFu); // the table's end marker is written
            // The transfer finishes without moving the clock: with timing off, DMA completes at
            // once and no emulated time is charged.
            EXPECT_EQ(vm->machine.scheduler.now, timeBefore);
        }
    }
}

// The length is two sampling intervals, so the second sample falls on the very last instruction
// and an error of one in the counting changes the histogram.
TEST(GuestRunLoop, ProfilingCountsUnhookedInstructionsAndSamplesEvery64th) {
    // 126 nops, then jr ra and its delay slot: 128 instructions.
    std::vector<std::uint32_t> code(126, mips::nop);
    code.push_back(mips::jr(mips::ra));
    code.push_back(mips::nop);
    struct Case {
        const char* name;
        bool profiling;
        bool observeOne; // an observing host call at the tenth instruction
        std::uint64_t expectedCount;
    };
    const Case cases[] = {
        {"profiling on", true, false, 128},
        {"hooked instruction not counted", true, true, 127},
        {"profiling off", false, false, 0},
    };
    for (const Case& c : cases) {
        const LoopProfileSwitch profile(c.profiling);
        const auto vm = test::makeGameplayVm(test::GuestImage().place(kEntry, code));
        if (c.observeOne) {
            // Offset 36 is word 9, the tenth instruction. The call lets it run, so the run result
            // still reports 128 instructions while the profile, which leaves out hooked ones,
            // reports 127.
            vm->bindHostCall(kEntry + 36, [](LegacyHostCallContext& context) { context.runOriginal = true; });
        }
        const LegacyGuestRunResult result = call(*vm, kEntry);
        EXPECT_EQ(result.state, R3000RunState::Returned) << c.name;
        EXPECT_EQ(result.instructions, 128u) << c.name;
        EXPECT_EQ(guestProfiledInstructions.load(), c.expectedCount) << c.name;
        EXPECT_EQ(guestProfileSampleCounter.load(), c.expectedCount) << c.name;
        Histogram expectedHistogram;
        if (c.profiling && !c.observeOne) {
            // Samples fall on the 64th and 128th counted instructions, which are words 63 and 127
            // of the routine. With profiling off the expected histogram stays empty.
            expectedHistogram = {{kEntry + 4 * 63, 1}, {kEntry + 4 * 127, 1}};
        } else if (c.profiling) {
            // The 64th counted instruction is one further on; the 127th is no sample.
            expectedHistogram = {{kEntry + 4 * 64, 1}};
        }
        EXPECT_EQ(guestPcHistogram.entries(), expectedHistogram) << c.name;
    }
}

// The profile counts attempts to execute, which differs from the instruction count of the run
// result: a faulting instruction counts here but not there, and an interrupt entry counts only
// when a step performs it.
TEST(GuestRunLoop, ProfilingCountsAttemptsNotInterruptEntries) {
    using namespace mips;
    struct Case {
        const char* name;
        bool timing;
        std::uint32_t routine; // at kEntry
        R3000RunState state;
        std::uint64_t expectedCount;
    };
    const Case cases[] = {
        // The interrupt is entered first; the handler at the vector returns through RA: jr ra, nop.
        {"with timing the entry is no attempt", true, nop, R3000RunState::Returned, 2},
        // Without timing nothing looks for the interrupt: the step that enters it is counted.
        {"without timing the step is counted", false, nop, R3000RunState::Returned, 3},
        // A faulting instruction was attempted.
        {"fault", false, breakpoint(), R3000RunState::Breakpoint, 1},
    };
    for (const Case& c : cases) {
        const LoopProfileSwitch profile(true);
        // The handler returns through the RA that prepareCall set, so it goes straight to the
        // sentinel and the code at kEntry is not resumed after the interrupt.
        const auto vm = test::makeGameplayVm(
            test::GuestImage().place(0x80000080, {jr(ra), nop}).place(kEntry, {c.routine, jr(ra), nop}));
        ASSERT_TRUE(vm->cpu.prepareCall(kEntry, {}));
        R3000Registers& r = vm->cpu.registers();
        // Only the nop cases get a pending interrupt. In the fault case it would be entered first
        // and the breakpoint would not be reached.
        if (c.routine == nop) {
            r.words[R3000Registers::kSr] = 0x0101;
            r.words[R3000Registers::kCause] = 0x0100;
        }
        const LegacyGuestRunResult result = vm->runGuest(std::nullopt, kBudget, c.timing);
        EXPECT_EQ(result.state, c.state) << c.name;
        EXPECT_EQ(guestProfiledInstructions.load(), c.expectedCount) << c.name;
    }
}

TEST(GuestRunLoop, ProfileCountersCanBeReadFromAnotherThreadWhileTheGuestRuns) {
    using namespace mips;
    const LoopProfileSwitch profile(true);
    // A loop of 3 instructions per pass: addiu, bne and its delay slot.
    const auto vm = test::makeGameplayVm(test::GuestImage().place(
        kEntry, {lui(t0, 2), addiu(t0, t0, -1), bne(t0, zero, -2), nop, jr(ra), nop}));
    std::atomic<bool> done{false};
    // Plain variables are enough: until the join only the reader touches them, and the join puts
    // its writes before the checks below.
    std::uint64_t lastSeen = 0;
    bool neverFell = true;
    std::thread reader([&] {
        while (!done.load()) {
            // Relaxed order is sufficient, because the test asks only that successive reads of
            // this one counter do not go backwards.
            const std::uint64_t seen = guestProfiledInstructions.load(std::memory_order_relaxed);
            neverFell = neverFell && seen >= lastSeen;
            lastSeen = seen;
        }
    });
    const LegacyGuestRunResult result = call(*vm, kEntry, {}, false, 10'000'000);
    done = true;
    reader.join();
    ASSERT_EQ(result.state, R3000RunState::Returned);
    EXPECT_TRUE(neverFell);
    // Read between steps, as the front end does: everything counted, the histogram consistent with it.
    EXPECT_EQ(guestProfiledInstructions.load(), result.instructions);
    std::uint64_t samples = 0;
    for (const auto& [pc, count] : guestPcHistogram.entries()) {
        samples += count;
    }
    // The division drops the unfinished interval at the end: with an interval of 64, 393219
    // instructions give 6144 samples and 3 instructions left over.
    EXPECT_EQ(samples, result.instructions / kGuestProfileSampleInterval);
}

// A failed host call leaves the guest where it was: pc stays on the hooked address and what the
// call wrote to v0 is kept, so a caller can see where and how it stopped.
TEST(GuestRunLoop, AHostCallThatClearsOkStopsTheRunAsItLeftTheGuest) {
    using namespace mips;
    const auto vm = test::makeGameplayVm(test::GuestImage()
                                             .place(kEntry, {move(s0, ra), jal(kRoutine), nop, jr(s0), nop})
                                             .place(kRoutine, {nop}));
    vm->bindHostCall(kRoutine, [](LegacyHostCallContext& context) {
        context.vm->cpu.registers().words[R3000Registers::kV0] = 0xDEAD;
        context.ok = false;
    });
    const LegacyGuestRunResult result = call(*vm, kEntry);
    EXPECT_EQ(result.state, R3000RunState::UnsupportedInstruction);
    EXPECT_EQ(result.pc, kRoutine);
    EXPECT_EQ(result.instruction, 0u);
    EXPECT_EQ(result.v0, 0xDEADu);
    // move, jal and the delay slot ran before the hooked address was reached. The call itself adds
    // to hostCalls and not to this count, even though it failed.
    EXPECT_EQ(result.instructions, 3u);
    EXPECT_EQ(result.hostCalls, 1u);
}

TEST(GuestRunLoop, AnExceptionFromAHostCallPropagatesAndLeavesTheVmUsable) {
    using namespace mips;
    const LoopProfileSwitch profile(true);
    const auto vm = test::makeGameplayVm(test::GuestImage()
                                             .place(kEntry, {move(s0, ra), jal(kRoutine), nop, jr(s0), nop})
                                             .place(kRoutine, test::returnValueStub(0x77)));
    vm->bindHostCall(kRoutine, [](LegacyHostCallContext&) { throw std::runtime_error("host call failed"); });
    EXPECT_THROW(call(*vm, kEntry), std::runtime_error);
    EXPECT_EQ(reg(*vm, R3000Registers::kPc), kRoutine); // the guest as the call left it
    // The global counter must be brought up to date even when an exception unwinds the loop;
    // otherwise the instructions before the call would be missing.
    EXPECT_EQ(guestProfiledInstructions.load(), 3u);    // counted up to the call

    // With the binding gone the second call executes the stub at kRoutine. It also shows that a
    // call can be prepared afresh although the first one did not reach the sentinel.
    EXPECT_TRUE(vm->unbindHostCall(kRoutine));
    const LegacyGuestRunResult result = call(*vm, kEntry);
    EXPECT_EQ(result.state, R3000RunState::Returned);
    EXPECT_EQ(result.v0, 0x77u);
}

// A stop address takes effect only where a host call is bound. There it is checked before both the
// call and the budget, and the run ends in the state Running because the routine has not returned.
TEST(GuestRunLoop, StopAddresses) {
    using namespace mips;
    // kEntry: nop, nop, jr ra, nop. Stop at the second nop.
    const std::uint32_t stop = kEntry + 4;
    struct Case {
        const char* name;
        bool bound;
        std::uint64_t budget;
        R3000RunState expected;
    };
    const Case cases[] = {
        {"bound: stops before calling", true, kBudget, R3000RunState::Running},
        {"bound: stops when the budget ends there", true, 1, R3000RunState::Running},
        {"not bound: never stops", false, kBudget, R3000RunState::Returned},
        {"not bound, budget ends there", false, 1, R3000RunState::InstructionBudget},
    };
    for (const Case& c : cases) {
        const auto vm = test::makeGameplayVm(test::GuestImage().place(kEntry, {nop, nop, jr(ra), nop}));
        int calls = 0;
        if (c.bound) {
            vm->bindHostCall(stop, [&calls](LegacyHostCallContext&) { ++calls; });
        }
        ASSERT_TRUE(vm->cpu.prepareCall(kEntry, {}));
        // runGuest is used directly because the call helper has no parameter for a stop address.
        const LegacyGuestRunResult result = vm->runGuest(stop, c.budget, false);
        EXPECT_EQ(result.state, c.expected) << c.name;
        EXPECT_EQ(calls, 0) << c.name;
        if (c.expected == R3000RunState::Running) {
            EXPECT_EQ(result.stopAddress, stop) << c.name;
            EXPECT_EQ(result.pc, stop) << c.name;
            EXPECT_EQ(result.instructions, 1u) << c.name;
        } else {
            EXPECT_FALSE(result.stopAddress.has_value()) << c.name;
        }
    }
}

// The count covers completed instructions, so a breakpoint is left out of it. The jump and its
// delay slot do count before the fetch at the target fails, and that fault has no instruction word
// to report.
TEST(GuestRunLoop, FaultsOfTheCoreAndTheBudget) {
    using namespace mips;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> code;
        std::uint64_t budget;
        R3000RunState state;
        std::uint32_t pc;
        std::uint32_t instruction;
        std::uint64_t instructions;
    };
    // The low 26 bits shifted left by two give 0x0FFFFFFC, and the top four bits come from the
    // address of the delay slot, here 0x8.
    const std::uint32_t jumpAway = 0x0BFFFFFF; // j 0x8FFFFFFC: nothing is mapped there
    // The endless loop is a branch back to itself plus its delay slot. A budget of 1000 covers
    // exactly 500 passes, so pc is back at kEntry when it runs out.
    const Case cases[] = {
        {"breakpoint", {nop, breakpoint()}, kBudget, R3000RunState::Breakpoint, kEntry + 4, breakpoint(), 1},
        {"fetch from unmapped memory",
         {jumpAway, nop},
         kBudget,
         R3000RunState::MemoryFault,
         0x8FFFFFFC,
         0,
         2},
        {"endless loop", {beq(zero, zero, -1), nop}, 1000, R3000RunState::InstructionBudget, kEntry, 0, 1000},
    };
    for (const Case& c : cases) {
        for (const bool timing : {false, true}) {
            const auto vm = test::makeGameplayVm(test::GuestImage().place(kEntry, c.code));
            const LegacyGuestRunResult result = call(*vm, kEntry, {}, timing, c.budget);
            EXPECT_EQ(result.state, c.state) << c.name;
            EXPECT_EQ(result.pc, c.pc) << c.name;
            EXPECT_EQ(result.instruction, c.instruction) << c.name;
            EXPECT_EQ(result.instructions, c.instructions) << c.name;
        }
    }
}

TEST(GuestRunLoop, AGuestCallThatCannotBePreparedRunsNothing) {
    const auto vm = test::makeGameplayVm(test::GuestImage().place(kEntry, {mips::jr(mips::ra), mips::nop}));
    R3000Registers& r = vm->cpu.registers();
    // Four arguments travel in registers, so the fifth is what forces a store to the stack and
    // makes the preparation fail.
    r.words[R3000Registers::kSp] = 0x80001002; // misaligned: the fifth argument cannot be stored
    r.words[R3000Registers::kV0] = 0x99;
    const std::uint32_t pcBefore = r.words[R3000Registers::kPc];
    const LegacyGuestRunResult result = call(*vm, kEntry, {1, 2, 3, 4, 5});
    // The result names the target as its pc and carries the v0 found in the registers, although
    // nothing ran.
    EXPECT_EQ(result,
              (LegacyGuestRunResult{R3000RunState::MemoryFault, 0, kEntry, 0, 0x99, 0, std::nullopt}));
    // The result's pc is only a report: the CPU's own pc must not have moved to the target.
    EXPECT_EQ(r.words[R3000Registers::kPc], pcBefore);
}

TEST(GuestRunLoop, WithTimingTheMachineAdvancesOneCyclePerInstruction) {
    std::vector<std::uint32_t> code(998, mips::nop);
    code.push_back(mips::jr(mips::ra));
    code.push_back(mips::nop);
    for (const bool timing : {false, true}) {
        const auto vm = test::makeGameplayVm(test::GuestImage().place(kEntry, code));
        // Cycles may still be pending when the run ends, so both readings add them to the clock.
        // The 998 nops, jr and its delay slot make the 1000 instructions expected below.
        const std::uint64_t before = vm->machine.scheduler.now + vm->machine.pendingCycles;
        ASSERT_EQ(call(*vm, kEntry, {}, timing).instructions, 1000u);
        const std::uint64_t after = vm->machine.scheduler.now + vm->machine.pendingCycles;
        EXPECT_EQ(after - before, timing ? 1000u : 0u);
        if (timing) {
            EXPECT_LE(vm->machine.pendingCycles,
                      psx::PsxMachine::kMaxPendingCycles); // handed over in batches
        }
    }
}

} // namespace
} // namespace cx::game
