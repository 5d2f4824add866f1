/*
 * Runs whole compiled guest programs on the interpreter and checks what they leave in registers
 * and memory. A test loads a program, steps it to a breakpoint, a return or an instruction budget
 * through the guest runner, then reads the register file through the core. The workload tests take
 * their expected values from the same C routines run on the host. The interrupt test steps by hand
 * to a chosen branch, changes Cause, and lets the runner finish. The end state is checked before
 * the results, because registers mean little after a fault.
 */
#include "psx/cpu/guest/workloads.h"
#include "psx/cpu/r3000_cpu.h"
#include "support/machine/guest_runner.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>

namespace cx::psx {
namespace {

using R = R3000Registers;
using S = R3000RunState;

// Bounds a run, so a guest that loops forever ends with a state the test can report instead of
// hanging.
constexpr std::uint64_t kInstructionCap = 20'000'000;

// A refused read is recorded as a failure but the test goes on; the fatal ASSERT forms cannot be
// used in a function that returns a value.
std::uint32_t readGuestWord(R3000Cpu& cpu, std::uint32_t address) {
    std::uint32_t value = 0;
    EXPECT_TRUE(cpu.readWord(address, value)) << std::hex << address;
    return value;
}

// The compiled workloads give the results the host computes from the same C source.
TEST(R3000StepGuest, CompiledWorkloadsMatchTheHost) {
    std::array<std::uint32_t, WORKLOAD_RESULT_COUNT> host{};
    runWorkloads(host.data());
    // Fatal, because a wrong host table would make the comparisons below meaningless.
    ASSERT_EQ(host[3], 1u); // the host's own sort worked

    R3000Cpu cpu;
    test::loadGuestProgram(cpu, CX_GUEST_WORKLOADS);
    const test::GuestRun run = test::runGuest(cpu, kInstructionCap);
    ASSERT_EQ(run.state, S::Breakpoint) << runStateName(run.state) << " at " << std::hex << run.last.pc;
    EXPECT_GT(run.instructions, 100'000u);

    // At the breakpoint V0 holds the guest address of the result table; entry i is the word at 4 *
    // i, so entry 3 is at offset 12.
    const std::uint32_t results = cpu.registers().words[R::kV0];
    for (std::uint32_t i = 0; i < WORKLOAD_RESULT_COUNT; ++i) {
        EXPECT_EQ(readGuestWord(cpu, results + 4 * i), host[i]) << "workload result " << i;
    }
}

// A guest routine called from the host returns to the sentinel, with its loads landed.
TEST(R3000StepGuest, HostCallReturnsToTheSentinel) {
    R3000Cpu cpu;
    test::loadGuestProgram(cpu, CX_GUEST_WORKLOADS);
    const std::uint32_t entry = cpu.registers().words[R::kPc];
    // crt0's start code calls main with a JAL; the same main called from the host returns instead of
    // breaking.
    const std::uint32_t jal = readGuestWord(cpu, entry);
    ASSERT_EQ(jal >> 26, 0x03u);
    // A JAL holds a word index of 26 bits, and the top four address bits come from where it sits:
    // at entry 0x80010000 the word 0x0C004010 gives 0x00010040, so main is at 0x80010040.
    const std::uint32_t mainAddress = (entry & 0xF0000000u) | ((jal & 0x03FFFFFFu) << 2);
    ASSERT_TRUE(cpu.prepareCall(mainAddress, {}));
    const test::GuestRun run = test::runGuest(cpu, kInstructionCap);
    EXPECT_EQ(run.state, S::Returned);

    std::array<std::uint32_t, WORKLOAD_RESULT_COUNT> host{};
    runWorkloads(host.data());
    const std::uint32_t results = cpu.registers().words[R::kV0];
    EXPECT_EQ(readGuestWord(cpu, results), host[0]);

    // The same call with a budget far too small for the workloads must end as out of budget, not
    // as a return.
    ASSERT_TRUE(cpu.prepareCall(mainAddress, {}));
    EXPECT_EQ(test::runGuest(cpu, 1000).state, S::InstructionBudget);
}

TEST(R3000StepGuest, LoadAndBranchDelaySlots) {
    R3000Cpu cpu;
    test::loadGuestProgram(cpu, CX_GUEST_DELAY_SLOTS);
    const test::GuestRun run = test::runGuest(cpu, 1000);
    ASSERT_EQ(run.state, S::Breakpoint) << runStateName(run.state) << " at " << std::hex << run.last.pc;

    const struct {
        const char* what;
        std::uint32_t reg;
        std::uint32_t value;
    } expectations[] = {
        {"the instruction after a load sees the old value", 16, 1},
        {"the one after that sees the loaded value", 17, 0x11111111},
        {"a write in the delay slot wins over the load", 18, 5},
        {"of two loads into one register the first never lands", 19, 7},
        {"the second load lands", 20, 0x44332211},
        {"LWL merges with the load still in flight", 21, 0x2211CCDD},
        {"an LWL/LWR pair reads an unaligned word", 22, 0xBBCCDD44},
        {"SWR stored the low half", 23, 0x56786655},
        {"SWL stored the high half", 15, 0x99991234},
        {"delay slots of taken and untaken branches run", 4, 7},
        {"the delay slot of JAL runs", 5, 9},
        {"JR returns to JAL + 8", 6, 11},
        {"the delay slot of JR runs", 7, 13},
        {"BLTZAL links when not taken", 24, 0},
        {"JALR jumps to its register's old value", 3, 5},
    };
    // Each behaviour has a register of its own, and the checks are not fatal, so one wrong rule
    // does not hide the others.
    for (const auto& e : expectations) {
        EXPECT_EQ(cpu.registers().words[e.reg], e.value) << e.what;
    }
}

// The test raises the hardware line while a branch's delay slot is next: the interrupt is taken before the
// delay slot runs, and the handler returns to the branch, which runs again and then its delay slot, once.
TEST(R3000StepGuest, InterruptInABranchDelaySlotReturnsToTheBranch) {
    R3000Cpu cpu;
    test::loadGuestProgram(cpu, CX_GUEST_INTERRUPT_PROBE);
    R& r = cpu.registers();

    std::uint32_t branchSite = 0;
    // Jumps set the delay-slot flag too, so the opcode at the recorded origin is compared with
    // 0x04 (BEQ). The limit of 100 steps keeps a missed branch from looping forever.
    for (int i = 0; i < 100 && branchSite == 0; ++i) {
        ASSERT_EQ(cpu.step().state, S::Running);
        if ((r.words[R::kBranchDelay] & 0xFF) != 0 &&
            readGuestWord(cpu, r.words[R::kBranchOrigin]) >> 26 == 0x04) {
            branchSite = r.words[R::kBranchOrigin];
        }
    }
    ASSERT_NE(branchSite, 0u) << "the branch was never reached";
    EXPECT_EQ(r.words[19], 0u) << "the delay slot has not run yet";
    // Bit 10 is a hardware line. It is ORed in between two steps, so the next step finds it
    // pending while the delay slot is still to run.
    r.words[R::kCause] |= 0x400;

    const test::GuestRun run = test::runGuest(cpu, 1000);
    ASSERT_EQ(run.state, S::Breakpoint) << runStateName(run.state) << " at " << std::hex << run.last.pc;
    EXPECT_EQ(r.words[22], 2u) << "handler entries";
    EXPECT_EQ(r.words[16], 1u) << "the code after the software interrupt ran once";
    EXPECT_EQ(r.words[17], 0u) << "the software interrupt's EPC is the instruction after the MTC0";
    EXPECT_EQ(r.words[18], 0x100u) << "Cause seen by the first entry";
    EXPECT_EQ(r.words[20], 0x80000400u) << "Cause seen in the delay slot: line 10 and the branch-delay bit";
    EXPECT_EQ(r.words[21], branchSite) << "EPC is the branch";
    EXPECT_EQ(r.words[19], 1u) << "the delay slot ran once, after the return";
    EXPECT_NE(r.words[3], 0xBADu) << "the branch was taken again";
}

} // namespace
} // namespace cx::psx
