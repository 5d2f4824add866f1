// Guest programs built with the mipsel cross compiler, run on the core with the machine on its bus.
#include "psx/machine/psx_machine.h"
#include "support/machine/guest_runner.h"
#include "support/machine/psx_machine_rig.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace cx::psx {
namespace {

TEST(PsxMachineGuest, RootCounterInterruptReachesTheHandler) {
    test::PsxMachineRig rig;
    test::loadGuestProgram(rig.core, CX_GUEST_ROOT_COUNTER_IRQ);
    const test::GuestRun run = test::runGuestWithMachine(rig.core, rig.machine, 1'000'000);
    ASSERT_EQ(run.state, R3000RunState::Breakpoint);
    const auto& w = rig.core.registers().words;
    // About 30,500 cycles with repeat on: a target every 1000 cycles gives 30 entries.
    EXPECT_EQ(w[2], 30u);
    EXPECT_EQ(w[3], 1u); // one-shot: one entry however long it runs
    // The handler reads the count within one batch of the target: at most 256 cycles, the interrupt entry and
    // the eight instructions before its read.
    EXPECT_GT(w[22], 0u);
    EXPECT_LE(w[22], 256u + 9u);
}

TEST(PsxMachineGuest, OrderingTableClearedByDmaWhileTheGuestPolls) {
    test::PsxMachineRig rig;
    test::loadGuestProgram(rig.core, CX_GUEST_DMA_ORDERING_TABLE);
    const test::GuestRun run = test::runGuestWithMachine(rig.core, rig.machine, 1'000'000);
    ASSERT_EQ(run.state, R3000RunState::Breakpoint);
    EXPECT_EQ(rig.core.registers().words[2], 0u); // no wrong entry
    const auto result = [&](unsigned i) { return rig.read32(0x80100000 + 4 * i); };
    EXPECT_GE(result(0), 32u);  // the transfer takes 256 cycles; a poll is at most 8 instructions
    EXPECT_GE(result(1), 256u); // cycles from the start to the flag
    EXPECT_LE(result(1), 256u + 8u);
    EXPECT_EQ(result(2), 0xC0C00000u); // DICR: flag 6, its enable, master enable, master flag
    EXPECT_EQ(result(3), 0u);          // CHCR: done
    EXPECT_EQ(result(4), 1u << 3);     // I_STAT: the DMA line rose
    EXPECT_EQ(rig.read32(0x801803FC), 0x1803F8u);
    EXPECT_EQ(rig.read32(0x80180000), 0x00FFFFFFu);
}

} // namespace
} // namespace cx::psx
