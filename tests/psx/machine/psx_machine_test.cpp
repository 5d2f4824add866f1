/*
 * Checks that the machine ties the CPU core to its devices: it converts CPU cycles to device
 * cycles, routes register accesses by address and width, and turns device events into interrupt
 * status and then into the core's Cause register. Apart from the first test, each builds fresh
 * PsxMachineRig objects, so no state passes between tests. Rig reads and writes go through the
 * core, while direct readIo and writeIo calls show whether the machine accepts an access. Tests
 * also set device state by hand; such a change reaches the interrupt status only when a later
 * register access evaluates the line.
 */
#include "psx/machine/io_registers.h"
#include "psx/machine/psx_machine.h"
#include "psx/spu/spu_registers.h"
#include "support/expect_error.h"
#include "support/machine/psx_machine_rig.h"
#include "support/writers/xa_sector_writer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace cx::psx {
namespace {

using io_reg::kCdRomStatus;
using io_reg::kIMask;
using io_reg::kIStat;
// After reset counter 0 counts once per device cycle, so its count register doubles as a readout
// of the device time delivered so far.
constexpr std::uint32_t kCounter0Count = io_reg::counterCount(0);
constexpr std::uint32_t kCounter0Mode = io_reg::counterMode(0);
constexpr std::uint32_t kCounter0Target = io_reg::counterTarget(0);

TEST(PsxMachine, ClockScaleIsCheckedAndReduced) {
    struct Case {
        PsxClockScale scale;
        std::optional<PsxClockScale> stored; // none: refused
    };
    // A zero on either side is refused. Other pairs are divided by their greatest common divisor,
    // so 6/4 is stored as 3/2 and 5/5 as 1/1.
    const Case cases[] = {
        {{0, 1}, std::nullopt},        {{1, 0}, std::nullopt},        {{0, 0}, std::nullopt},
        {{6, 4}, PsxClockScale{3, 2}}, {{5, 5}, PsxClockScale{1, 1}}, {{1, 1}, PsxClockScale{1, 1}},
    };
    for (const Case& c : cases) {
        R3000Cpu core;
        if (!c.stored) {
            EXPECT_TRUE(test::throwsError([&] { PsxMachine machine(core, c.scale); },
                                          core::ErrorKind::InvalidArgument, "Invalid PSX CPU clock scale"));
            EXPECT_EQ(core.mmioBus(), nullptr); // nothing of the machine remains
            continue;
        }
        {
            // The inner block ends the machine's life before the core's, so the detached bus
            // pointer can still be inspected afterwards.
            PsxMachine machine(core, c.scale);
            EXPECT_EQ(machine.clockNumerator, c.stored->numerator);
            EXPECT_EQ(machine.clockDenominator, c.stored->denominator);
            EXPECT_EQ(core.mmioBus(), &machine);
        }
        EXPECT_EQ(core.mmioBus(), nullptr); // the destructor detaches the machine
    }
}

TEST(PsxMachine, ClockScaleCarriesTheRemainder) {
    test::PsxMachineRig rig({3, 2}); // the CPU runs 1.5 times as fast as the devices
    // Device cycles are (CPU cycles * 2 + remainder) / 3. Three cycles give 6 / 3 = 2 with nothing
    // left; one more gives 2 / 3 = 0 and leaves 2; the next two give (4 + 2) / 3 = 2, which brings
    // the count to 4.
    rig.machine.advance(3);
    EXPECT_EQ(rig.read16(kCounter0Count), 2);
    rig.machine.advance(1);
    EXPECT_EQ(rig.read16(kCounter0Count), 2);
    rig.machine.advance(2);
    EXPECT_EQ(rig.read16(kCounter0Count), 4);
    EXPECT_EQ(rig.machine.clockRemainder, 0u);
    rig.machine.advance(1);
    EXPECT_EQ(rig.machine.clockRemainder, 2u);
    // The scheduler runs on unscaled CPU cycles: 3 + 1 + 2 + 1 = 7, although the devices have
    // received only 4.
    EXPECT_EQ(rig.machine.scheduler.now, 7u);

    // A span whose conversion overflows gives the devices the longest span there is.
    rig.machine.advance(UINT64_MAX / 2 + 5);
    // The span is 2^63 + 4, and twice that no longer fits in 64 bits. The 2 carried from the step
    // before is dropped too; exact arithmetic would have left 2 here, not 0.
    EXPECT_EQ(rig.machine.clockRemainder, 0u);
}

TEST(PsxMachine, InterruptStatusIsAcknowledgedByWritingZeros) {
    struct Case {
        std::uint32_t address;
        std::uint8_t width;
        std::uint32_t value;
        std::uint16_t after;
    };
    // A write ANDs the status with the value, and lanes outside the access count as ones. Writing
    // byte 0x03 at kIStat + 1 therefore clears only bit 10, giving 0x3FF, and writes to the upper
    // half change nothing.
    const Case cases[] = {
        {kIStat, 4, 0xFFFB, 0x7FB},     {kIStat, 4, 0, 0},         {kIStat, 4, 0xFFFF, 0x7FF},
        {kIStat, 2, 0xFDFF, 0x5FF},     {kIStat, 1, 0xEF, 0x7EF},  {kIStat + 1, 1, 0x03, 0x3FF},
        {kIStat + 2, 2, 0x0000, 0x7FF}, {kIStat + 3, 1, 0, 0x7FF},
    };
    for (const Case& c : cases) {
        test::PsxMachineRig rig;
        // All eleven implemented bits start set, so any bit cleared by mistake shows up in the
        // result.
        rig.machine.interruptStatus = 0x7FF;
        std::uint32_t ignored = 0;
        ASSERT_TRUE(rig.machine.writeIo(c.address, c.width, c.value));
        EXPECT_EQ(rig.machine.interruptStatus, c.after) << std::hex << c.address << " " << c.value;
        // Rounding the address down to the word reads the full register whichever lane was
        // written.
        ASSERT_TRUE(rig.machine.readIo(c.address & ~3u, 4, ignored));
        EXPECT_EQ(ignored, c.after);
    }
}

TEST(PsxMachine, InterruptMaskMergesByteLanes) {
    test::PsxMachineRig rig;
    rig.write32(kIMask, 0xFFFFFFFF);
    EXPECT_EQ(rig.read32(kIMask), 0x7FFu);
    // Unlike the status, the mask takes the written byte as it is: 0x7FF becomes 0x704, and 0x02
    // in the next lane then makes it 0x204.
    rig.write8(kIMask, 0x04);
    EXPECT_EQ(rig.read32(kIMask), 0x704u);
    rig.write8(kIMask + 1, 0x02);
    EXPECT_EQ(rig.read32(kIMask), 0x204u);
    EXPECT_EQ(rig.read8(kIMask + 1), 0x02);
    EXPECT_EQ(rig.read16(kIMask + 2), 0);
    rig.write16(kIMask + 2, 0xFFFF); // lanes above bit 10 hold nothing
    EXPECT_EQ(rig.read32(kIMask), 0x204u);
}

TEST(PsxMachine, CauseFollowsStatusAndMask) {
    test::PsxMachineRig rig;
    // Counter 0 raises I_STAT bit 4 at its target.
    rig.write32(kCounter0Mode, 0x0058);
    // Mode 0x0058 is reset at target, interrupt at target and repeat. The count restarts at 100
    // cycles, so a further 100 cycles raise the interrupt again.
    rig.write32(kCounter0Target, 100);
    rig.machine.advance(99);
    EXPECT_EQ(rig.read32(kIStat), 0u);
    rig.machine.advance(1);
    EXPECT_EQ(rig.read32(kIStat), 0x10u);
    EXPECT_FALSE(rig.interruptRequested()); // masked
    // Unmasking a status bit that is already pending must raise the request at once, without any
    // device time passing.
    rig.write32(kIMask, 0x10);
    EXPECT_TRUE(rig.interruptRequested());
    rig.write32(kIStat, ~0x10u);
    EXPECT_FALSE(rig.interruptRequested());
    rig.machine.advance(100);
    EXPECT_TRUE(rig.interruptRequested()); // set by advance
    rig.write32(kIMask, 0);
    EXPECT_FALSE(rig.interruptRequested());

    // Other Cause bits are left alone.
    rig.core.registers().words[R3000Registers::kCause] = 0x300;
    // Status bit 4 is still set from the second hit, because only the mask was cleared. Unmasking
    // it adds the request bit 0x400 to the 0x300 already there.
    rig.write32(kIMask, 0x10);
    EXPECT_EQ(rig.core.registers().words[R3000Registers::kCause], 0x700u);
}

TEST(PsxMachine, RegisterAccessHandsOverPendingCycles) {
    test::PsxMachineRig rig;
    // 200 cycles stay below the hand-over limit and no event is due, so they wait until the
    // counter read below forces them through.
    rig.machine.addExecutedCycles(200);
    ASSERT_EQ(rig.machine.pendingCycles, 200u);
    EXPECT_EQ(rig.read16(kCounter0Count), 200); // the devices are at the current instruction
    EXPECT_EQ(rig.machine.pendingCycles, 0u);
    EXPECT_EQ(rig.machine.scheduler.now, 200u);

    rig.machine.addExecutedCycles(50);
    // An explicit advance delivers the waiting cycles as well: 200 + 50 + 10 = 260.
    rig.machine.advance(10);
    EXPECT_EQ(rig.machine.scheduler.now, 260u);
    EXPECT_EQ(rig.machine.pendingCycles, 0u);
}

TEST(PsxMachine, ExecutedCyclesAreHandedOverPast255OrWhenAnEventFallsDue) {
    test::PsxMachineRig rig;
    for (int i = 0; i < 255; ++i) {
        rig.machine.addExecutedCycles(1);
    }
    EXPECT_EQ(rig.machine.pendingCycles, 255u);
    EXPECT_EQ(rig.machine.scheduler.now, 0u);
    rig.machine.addExecutedCycles(1);
    EXPECT_EQ(rig.machine.pendingCycles, 0u);
    EXPECT_EQ(rig.machine.scheduler.now, 256u);

    // An event due within the waiting cycles is run at once, however few they are.
    rig.machine.scheduler.schedule(10, psx::ScheduledEventKind::DmaComplete, 4, 0);
    // The delay of 10 counts from the current time 256, so the event is due at 266. Nine waiting
    // cycles reach only 265 and stay pending; the tenth triggers the hand-over.
    rig.machine.addExecutedCycles(9);
    EXPECT_EQ(rig.machine.pendingCycles, 9u);
    rig.machine.addExecutedCycles(1);
    EXPECT_EQ(rig.machine.pendingCycles, 0u);
    EXPECT_EQ(rig.machine.scheduler.now, 266u);
    EXPECT_EQ(rig.machine.scheduler.count, 0u);
}

TEST(PsxMachine, RoutesAndRefusesByAddress) {
    test::PsxMachineRig rig;
    struct Case {
        std::uint32_t address;
        std::uint8_t width;
        bool reads;
        bool writes;
    };
    // The whole access must fit its window, not just its first byte: four bytes at 0x1F801E5C end
    // exactly at 0x1F801E60 and pass, while four at 0x1F801E5E cross that end and are refused.
    const Case cases[] = {
        {0x1F801800, 4, true, true},   // the four CD-ROM registers
        {0x1F801801, 2, true, true},   //
        {0x1F801802, 2, true, true},   // two parameter bytes
        {0x1F801802, 4, false, true},  // the parameter FIFO takes every byte
        {0x1F801803, 2, false, false}, // beyond the four registers
        {0x1F801803, 1, true, true},   //
        {0x1F801C00, 4, true, true},   // SPU
        {0x1F801E5C, 4, true, true},   //
        {0x1F801E5E, 4, false, false}, // beyond the SPU window
        {0x1F801C01, 2, true, false},  // a halfword write needs an even address
        {0x1F801C01, 1, true, true},   //
        {0x1F801E60, 2, false, false}, // nothing there
        {0x1F801070, 4, true, true},   //
        {0x1F801078, 4, false, false}, //
        {0x1F80108C, 4, false, false}, // DMA channel 0's fourth word
        {0x1F8010F6, 2, true, true},   // DICR's upper half
        {0x1F8010F8, 4, false, false}, //
        {0x1F80110C, 4, false, false}, // counter 0's fourth word
        {0x1F801124, 2, true, true},   // counter 2's mode
        {0x1F801130, 4, false, false}, //
        {0x1F801810, 4, false, false}, // GPU: no device in this machine
        {0x1F801070, 3, false, false}, // no such width
    };
    for (const Case& c : cases) {
        std::uint32_t value = 0;
        // Only acceptance is compared here, so one rig can serve all cases even though the writes
        // change its registers.
        EXPECT_EQ(rig.machine.readIo(c.address, c.width, value), c.reads) << std::hex << c.address;
        EXPECT_EQ(rig.machine.writeIo(c.address, c.width, 0), c.writes) << std::hex << c.address;
    }

    // What the machine refuses, the core keeps in its I/O backing array.
    rig.write32(0x1F801810, 0x12345678);
    EXPECT_EQ(rig.read32(0x1F801810), 0x12345678u);
}

TEST(PsxMachine, ThirtyTwoBitRegistersReadThroughByteLanes) {
    test::PsxMachineRig rig;
    using io_reg::kDpcr;
    EXPECT_EQ(rig.read32(kDpcr), 0x07654321u); // DPCR after reset
    // Lanes are little-endian: offset 1 of 0x07654321 is 0x43, and the halfword at offset 2 is
    // 0x0765.
    EXPECT_EQ(rig.read8(kDpcr + 1), 0x43);
    EXPECT_EQ(rig.read8(kDpcr + 3), 0x07);
    EXPECT_EQ(rig.read16(kDpcr + 2), 0x0765);
    rig.write8(kDpcr + 2, 0xAB);
    EXPECT_EQ(rig.read32(kDpcr), 0x07AB4321u);
    // Partial writes must keep the other lanes: 0xBEEF in the low half and then 0x12 in byte 2
    // combine to 0x12BEEF.
    rig.write16(io_reg::dmaMadr(0), 0xBEEF); // channel 0 MADR, low half
    rig.write8(io_reg::dmaMadr(0) + 2, 0x12);
    EXPECT_EQ(rig.read32(io_reg::dmaMadr(0)), 0x12BEEFu);
    // Bit 10 is the counter's request bit, which is high while no interrupt is requested.
    EXPECT_EQ(rig.read16(kCounter0Mode), 0x0400);
}

TEST(PsxMachine, CdRomLineSetsStatusOnRisingEdgesOnly) {
    test::PsxMachineRig rig;
    CdRomControllerState& cd = rig.machine.cdrom.state;
    cd.interruptEnable = 0x1F;
    cd.interruptFlags = 3;
    rig.read8(kCdRomStatus); // every CD-ROM access evaluates the line
    EXPECT_EQ(rig.read32(kIStat), 0x4u);
    rig.write32(kIStat, ~0x4u);
    rig.read8(kCdRomStatus);
    EXPECT_EQ(rig.read32(kIStat), 0u); // still high: no new edge
    cd.interruptFlags = 0;
    // This access lets the machine see the line low. Without it the flags would go from 3 straight
    // to 5 with the line still high, and no new edge would be found.
    rig.read8(kCdRomStatus);
    cd.interruptFlags = 5;
    rig.write8(kCdRomStatus, 0);
    EXPECT_EQ(rig.read32(kIStat), 0x4u);

    // A flag whose enable bit is clear, or a number outside 1..5, keeps the line low.
    for (std::uint8_t flags : {6, 7}) {
        test::PsxMachineRig other;
        other.machine.cdrom.state.interruptEnable = 0x1F;
        other.machine.cdrom.state.interruptFlags = flags;
        other.read8(kCdRomStatus);
        EXPECT_EQ(other.read32(kIStat), 0u) << int{flags};
    }
    test::PsxMachineRig disabled;
    // The flags hold a number, not a bit set: number 3 is enabled by bit 2, the one bit that 0x1B
    // lacks among the lower five. A plain AND of 3 and 0x1B would be nonzero and wrongly raise the
    // line.
    disabled.machine.cdrom.state.interruptEnable = 0x1B;
    disabled.machine.cdrom.state.interruptFlags = 3;
    disabled.read8(kCdRomStatus);
    EXPECT_EQ(disabled.read32(kIStat), 0u);
}

TEST(PsxMachine, SpuLineRisesWithItsFlagAndEnable) {
    test::PsxMachineRig rig;
    SpuState& spu = *rig.machine.spu.state;
    constexpr std::uint32_t kSpuStatus = io_reg::kSpuBase + spu_reg::kStatus;
    spu.irqFlag = true;
    rig.read16(kSpuStatus);
    EXPECT_EQ(rig.read32(kIStat), 0u); // SPUCNT bit 6 clear
    // The flag stays set from before, so enabling bit 6 is enough for the next access to raise
    // status bit 9.
    spu.registers[spu_reg::index(spu_reg::kControl)] = 0x0040;
    rig.read16(kSpuStatus);
    EXPECT_EQ(rig.read32(kIStat), 0x200u);
}

TEST(PsxMachine, AttachingMediaStoresIt) {
    // The machine keeps the bare pointer, so a medium must outlive its attachment; the disc is
    // declared before the rig and is destroyed after it.
    struct NoDisc final : CdRomMedia {
        std::uint32_t sectorCount() override { return 0; }
        bool readSector(std::uint32_t, std::uint8_t*) override { return false; }
        bool readRawSector(std::uint32_t, std::uint8_t*) override { return false; }
    } disc;
    test::PsxMachineRig rig;
    rig.machine.attachCdRomMedia(&disc);
    EXPECT_EQ(rig.machine.cdrom.media, &disc);
    rig.machine.attachCdRomMedia(nullptr);
    EXPECT_EQ(rig.machine.cdrom.media, nullptr);
}

TEST(PsxMachine, XaSinkDecodesUnlessTheQueueIsFullOrTheSectorIsBad) {
    test::XaSectorSpec fixture;
    fixture.groups = test::randomXaSoundGroups(3);
    const std::vector<std::uint8_t> sector = test::writeXaSector(fixture);
    std::vector<std::uint8_t> badSync = sector;
    // A sector's sync pattern starts with a zero byte, so this one change makes the decoder refuse
    // an otherwise identical sector.
    badSync[0] = 1;
    struct Case {
        const char* name;
        std::uint16_t queued;
        const std::vector<std::uint8_t>* bytes;
        bool muted;
        bool decoded;
    };
    // Ten queued frames are the last count that still admits a sector; 11 drops it before the
    // decoder state changes. Muting does not stop decoding, so the decoder's state still moves on.
    const Case cases[] = {
        {"room in the queue", 10, &sector, false, true},
        {"muted: decoded, nothing queued", 0, &sector, true, true},
        {"more than ten frames queued: dropped", 11, &sector, false, false},
        {"refused by the decoder", 0, &badSync, false, false},
    };
    for (const Case& c : cases) {
        test::PsxMachineRig rig;
        rig.machine.spu.state->cdRingCount = c.queued;
        rig.machine.submitXaSector(c.bytes->data(), c.muted);
        EXPECT_EQ(rig.machine.xaDecoder.started, c.decoded) << c.name;
        EXPECT_EQ(rig.machine.xaDecoder.lastFile, c.decoded ? 1 : 0) << c.name;
    }

    test::PsxMachineRig rig;
    rig.machine.submitXaSector(sector.data(), false);
    // The decoder must have left its initial state first, or the comparison after the reset would
    // pass even if the reset did nothing.
    ASSERT_NE(rig.machine.xaDecoder, XaAdpcmDecoderState{});
    rig.machine.resetXaAudio();
    EXPECT_EQ(rig.machine.xaDecoder, XaAdpcmDecoderState{});
}

} // namespace
} // namespace cx::psx
