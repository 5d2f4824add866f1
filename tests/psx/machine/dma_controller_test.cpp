/*
 * Drives the DMA controller through its registers on an emulated machine and checks RAM, the
 * channel registers and the interrupt state. RecordingPort acts as the device on a channel, and
 * DmaRig adds RAM access and CD-ROM setup to the shared machine rig. The usual order is to enable
 * the channel in DPCR, set address and count, and write CHCR last, since that write can start the
 * transfer. The data moves when the scheduled completion runs, so several tests stop one cycle
 * short, see nothing moved, then advance the last cycle.
 */
#include "psx/machine/dma_controller.h"
#include "psx/machine/io_registers.h"
#include "psx/machine/psx_machine.h"
#include "support/machine/psx_machine_rig.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace cx::psx {
namespace {

using io_reg::dmaBcr;
using io_reg::dmaChcr;
using io_reg::dmaMadr;
using io_reg::kDicr;
using io_reg::kDpcr;
using io_reg::kIMask;
using io_reg::kIStat;
// DPCR gives each channel four bits with the enable bit on top: channel 4 uses bit 19 and channel
// 6 uses bit 27.
constexpr std::uint32_t enableBit(unsigned n) {
    return 1u << (4 * n + 3);
}

// A device on a DMA channel that records what it is sent and hands out a fixed sequence of words.
struct RecordingPort final : DmaPort {
    bool isReady = true;
    std::size_t refuseAfter = SIZE_MAX; // words accepted or delivered before a refusal
    std::vector<std::uint32_t> received;
    // Successive words count up from here, so the order in which they reach RAM can be checked.
    std::uint32_t nextWord = 0xA0000000;
    std::size_t delivered = 0;

    bool ready() override { return isReady; }
    bool readWord(std::uint32_t& value) override {
        // Refusal is tested by equality and counted separately for each direction, so refuseAfter
        // has to be set no lower than the count already moved for it to take effect. Raising it to
        // SIZE_MAX lifts a refusal.
        if (delivered == refuseAfter) {
            return false;
        }
        ++delivered;
        value = nextWord++;
        return true;
    }
    bool writeWord(std::uint32_t value) override {
        if (received.size() == refuseAfter) {
            return false;
        }
        received.push_back(value);
        return true;
    }
};

struct DmaRig : test::PsxMachineRig {
    // Takes a RAM offset; the OR turns it into a KSEG0 address.
    std::uint32_t ram(std::uint32_t address) { return read32(0x80000000 | address); }
    void setRam(std::uint32_t address, std::uint32_t value) { write32(0x80000000 | address, value); }
    // Fills the CD-ROM data FIFO as a data-ready 2048-byte sector whose bytes count up from 12.
    void fillCdRomFifo() {
        CdRomControllerState& cd = machine.cdrom.state;
        for (std::size_t i = 0; i < cd.sector.size(); ++i) {
            cd.sector[i] = static_cast<std::uint8_t>(i);
        }
        cd.dataStart = 12;
        cd.dataPosition = 12;
        // This is the end offset of the window, not its length: 2060 - 12 leaves 2048 bytes, or
        // 512 words.
        cd.dataSize = 2060;
        cd.dataReady = true;
        cd.dataRequested = true;
    }
    // Channel 3 enabled, the FIFO filled, then a transfer of `words` words at madr started with chcr.
    void startCdRomTransfer(std::uint32_t madr, std::uint32_t words, std::uint32_t chcr) {
        // Replaces the whole register, so the other channels end up disabled. The FIFO must be
        // filled before the CHCR write at the end, because a channel started without requested
        // data just waits for the drive.
        write32(kDpcr, enableBit(3));
        fillCdRomFifo();
        write32(dmaMadr(3), madr);
        write32(dmaBcr(3), words);
        write32(dmaChcr(3), chcr);
    }
};

TEST(DmaController, ChannelSixClearsAnOrderingTable) {
    DmaRig rig;
    // Without this mask bit I_STAT would still record the DMA interrupt, but interruptRequested()
    // would stay false.
    rig.write32(kIMask, 1u << 3);
    rig.write32(kDicr, (1u << 23) | (1u << 22)); // master enable, channel 6 enable
    rig.write32(kDpcr, 0x07654321 | enableBit(6));
    rig.write32(dmaMadr(6), 0x80100010);
    EXPECT_EQ(rig.read32(dmaMadr(6)), 0x100010u);
    rig.write32(dmaBcr(6), 4);
    rig.write32(dmaChcr(6), 0x11000002);
    EXPECT_EQ(rig.read32(dmaChcr(6)), 0x01000000u); // started: bit 28 taken, bit 1 not writable on channel 6

    rig.machine.advance(3); // four words take four cycles
    EXPECT_EQ(rig.ram(0x100010), 0u);
    EXPECT_FALSE(rig.interruptRequested());
    rig.machine.advance(1);
    // The table is built downwards from MADR: each entry holds the address of the word below it,
    // and the fourth and last, at 0x100004, holds the end marker. The word at 0x100000 must stay
    // untouched.
    EXPECT_EQ(rig.ram(0x100010), 0x10000Cu);
    EXPECT_EQ(rig.ram(0x10000C), 0x100008u);
    EXPECT_EQ(rig.ram(0x100008), 0x100004u);
    EXPECT_EQ(rig.ram(0x100004), 0x00FFFFFFu);
    EXPECT_EQ(rig.ram(0x100000), 0u);
    // Channel 6 leaves MADR at its start value, unlike the channel 3 and 4 transfers in the other
    // tests, which move it past the last word.
    EXPECT_EQ(rig.read32(dmaMadr(6)), 0x100010u);
    EXPECT_EQ(rig.read32(dmaChcr(6)), 0u);
    EXPECT_EQ(rig.read32(kDicr), 0xC0C00000u); // flag 6 and the computed master flag
    EXPECT_EQ(rig.read32(kIStat), 1u << 3);
    EXPECT_TRUE(rig.interruptRequested());

    // The DMA line stays high until the flag is cleared: acknowledging I_STAT does not raise it again.
    rig.write32(kIStat, ~(1u << 3));
    rig.machine.advance(10);
    EXPECT_EQ(rig.read32(kIStat), 0u);
}

TEST(DmaController, ChannelsStartOnlyWhenEnabledRequestedAndReady) {
    DmaRig rig;
    RecordingPort port;
    rig.machine.dmaPorts[4] = &port;
    rig.write32(kDpcr,
                enableBit(4) | enableBit(6) | enableBit(0) | enableBit(1) | enableBit(2) | enableBit(5));
    rig.write32(dmaBcr(6), 4);
    rig.write32(dmaBcr(4), 4);

    rig.write32(dmaChcr(6), 0x01000000); // sync mode 0 without the trigger bit
    // pendingCompletion identifies the scheduled completion event of a started transfer; 0 means
    // that none is scheduled.
    EXPECT_EQ(rig.machine.dma.channels[6].pendingCompletion, 0u);
    port.isReady = false;
    rig.write32(dmaChcr(4), 0x11000001);
    EXPECT_EQ(rig.machine.dma.channels[4].pendingCompletion, 0u);
    // The SPU's busy flag follows a started transfer, not a mere request in CHCR.
    EXPECT_FALSE(rig.machine.spu.state->dmaBusy);
    port.isReady = true;
    rig.write32(kDpcr, rig.read32(kDpcr)); // any DMA write tries again
    EXPECT_NE(rig.machine.dma.channels[4].pendingCompletion, 0u);
    EXPECT_TRUE(rig.machine.spu.state->dmaBusy);

    // MDEC, GPU and PIO have no device: they stay busy for ever.
    for (unsigned n : {0u, 1u, 2u, 5u}) {
        rig.write32(dmaBcr(n), 16);
        rig.write32(dmaChcr(n), 0x11000000);
    }
    rig.machine.advance(100000);
    // Nothing is scheduled, so this succeeds even though four channels still read as busy.
    EXPECT_TRUE(rig.machine.completePendingDma());
    for (unsigned n : {0u, 1u, 2u, 5u}) {
        // Bit 28 is taken when a transfer starts, so finding it still set confirms that these
        // channels did not.
        EXPECT_EQ(rig.read32(dmaChcr(n)), 0x11000000u) << n;
        EXPECT_EQ(rig.machine.dma.channels[n].pendingCompletion, 0u) << n;
    }
    EXPECT_EQ(rig.machine.scheduler.count, 0);
}

TEST(DmaController, SpuChannelMovesBlocksThroughItsPort) {
    DmaRig rig;
    RecordingPort port;
    rig.machine.dmaPorts[4] = &port;
    for (std::uint32_t i = 0; i < 8; ++i) {
        rig.setRam(0x2000 + 4 * i, 0x1000 + i);
    }
    rig.write32(kDpcr, enableBit(4));
    rig.write32(dmaMadr(4), 0x2000);
    rig.write32(dmaBcr(4), 0x00020004);  // two blocks of four words
    rig.write32(dmaChcr(4), 0x01000201); // sync mode 1, from RAM
    // Eight words at four cycles each take 32 cycles, so this stops one short.
    rig.machine.advance(31);             // four cycles a word
    EXPECT_TRUE(port.received.empty());
    rig.machine.advance(1);
    EXPECT_EQ(port.received,
              (std::vector<std::uint32_t>{0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007}));
    // 0x2000 plus eight words of four bytes. The CHCR below loses only its busy bit 24 and keeps
    // direction and sync mode.
    EXPECT_EQ(rig.read32(dmaMadr(4)), 0x2020u);
    EXPECT_EQ(rig.read32(dmaChcr(4)), 0x00000201u);
    EXPECT_FALSE(rig.machine.spu.state->dmaBusy);

    // To RAM, stepping down.
    rig.write32(dmaMadr(4), 0x3008);
    rig.write32(dmaBcr(4), 3);
    // Bit 0 clear means towards RAM and bit 1 steps the address down by four. Three words go to
    // 0x3008, 0x3004 and 0x3000, leaving MADR at 0x2FFC.
    rig.write32(dmaChcr(4), 0x11000002);
    rig.machine.advance(12);
    EXPECT_EQ(rig.ram(0x3008), 0xA0000000u);
    EXPECT_EQ(rig.ram(0x3004), 0xA0000001u);
    EXPECT_EQ(rig.ram(0x3000), 0xA0000002u);
    EXPECT_EQ(rig.read32(dmaMadr(4)), 0x2FFCu);
}

TEST(DmaController, StartedTransferIsCancelledByDisableOrRewrite) {
    DmaRig rig;
    RecordingPort port;
    rig.machine.dmaPorts[4] = &port;
    rig.write32(kDpcr, enableBit(4));
    rig.write32(dmaBcr(4), 16);
    rig.write32(dmaChcr(4), 0x11000001);
    ASSERT_TRUE(rig.machine.spu.state->dmaBusy);
    ASSERT_EQ(rig.machine.scheduler.count, 1);

    rig.write32(kDpcr, 0); // disabled while pending: cancelled and requested again
    EXPECT_EQ(rig.machine.scheduler.count, 0);
    EXPECT_FALSE(rig.machine.spu.state->dmaBusy);
    // Starting had taken bit 28, so cancelling must put it back; in sync mode 0 the channel could
    // not restart without it.
    EXPECT_EQ(rig.read32(dmaChcr(4)), 0x11000001u);
    // The 16 words would need 64 cycles, so a completion event that survived the cancellation
    // would have run by now.
    rig.machine.advance(1000);
    EXPECT_TRUE(port.received.empty());

    rig.write32(kDpcr, enableBit(4)); // restarts
    ASSERT_EQ(rig.machine.scheduler.count, 1);
    rig.write32(dmaChcr(4), 0x01000000); // a different value forgets the transfer; no trigger, so no restart
    EXPECT_EQ(rig.machine.scheduler.count, 0);
    EXPECT_EQ(rig.machine.dma.channels[4].pendingCompletion, 0u);
    rig.machine.advance(1000);
    EXPECT_TRUE(port.received.empty());
}

TEST(DmaController, FailedTransferWaitsToBeStartedAgain) {
    DmaRig rig;
    RecordingPort port;
    port.refuseAfter = 2;
    rig.machine.dmaPorts[4] = &port;
    rig.write32(kDpcr, enableBit(4));
    rig.write32(dmaBcr(4), 4);
    rig.write32(dmaChcr(4), 0x11000001);
    // Four words at four cycles each: the completion runs here and meets the refusal at the third
    // word.
    rig.machine.advance(16);
    EXPECT_EQ(port.received.size(), 2u); // the words moved before the refusal stay moved
    // Both the busy bit and the trigger bit are back, which is what lets a later register write
    // start the transfer again.
    EXPECT_EQ(rig.read32(dmaChcr(4)), 0x11000001u);
    EXPECT_EQ(rig.machine.dma.channels[4].pendingCompletion, 0u);
    EXPECT_FALSE(rig.machine.spu.state->dmaBusy);
    EXPECT_EQ(rig.machine.scheduler.count, 0);

    port.refuseAfter = SIZE_MAX;
    // The value does not matter here; a write to any DMA register makes waiting channels try
    // again.
    rig.write32(kDicr, 0);
    rig.machine.advance(16);
    // The retry moves the full count again and does not resume after the second word, so the port
    // has 2 + 4 words.
    EXPECT_EQ(port.received.size(), 6u);
    EXPECT_EQ(rig.read32(dmaChcr(4)), 0x00000001u);
}

TEST(DmaController, CdRomChannelReadsTheDataFifo) {
    DmaRig rig;
    // Bit 23 is the master enable and bit 19 enables the interrupt of channel 3 (16 + 3).
    rig.write32(kDicr, (1u << 23) | (1u << 19));
    rig.startCdRomTransfer(0x4000, 512, 0x11000000);
    // The CD-ROM channel takes one cycle a word, so 512 words complete on cycle 512.
    rig.machine.advance(511);
    EXPECT_EQ(rig.ram(0x4000), 0u);
    rig.machine.advance(1);
    // Words are little-endian: bytes 0C 0D 0E 0F read back as 0x0F0E0D0C. The last word starts at
    // sector byte 2056, whose value is 2056 mod 256 = 8.
    EXPECT_EQ(rig.ram(0x4000), 0x0F0E0D0Cu); // sector bytes 12..15
    EXPECT_EQ(rig.ram(0x47FC), 0x0B0A0908u); // bytes 2056..2059
    EXPECT_EQ(rig.read32(dmaMadr(3)), 0x4800u);
    const CdRomControllerState& cd = rig.machine.cdrom.state;
    EXPECT_FALSE(cd.dataReady); // the window ran out: the FIFO empties
    EXPECT_FALSE(cd.dataRequested);
    EXPECT_EQ(cd.dataSize, 0);
    // This byte held 20 before the transfer, so the buffer itself is cleared, not just its
    // bookkeeping.
    EXPECT_EQ(cd.sector[20], 0);
    // The mask selects the seven channel flags in bits 24 to 30, of which only channel 3's may be
    // set.
    EXPECT_EQ(rig.read32(kDicr) & 0x7F000000u, 1u << 27);
}

TEST(DmaController, CdRomChannelWrapsAtTheEndOfRamAndCanStepBackwards) {
    // Forwards across the last RAM word: the rest lands at the start of RAM; MADR keeps its 24 bits.
    DmaRig rig;
    // 0x400 bytes, or 256 words, fit before RAM ends at 0x200000. The other 256 continue at offset
    // 0, while MADR runs on to 0x1FFC00 + 0x800 = 0x200400 without wrapping to the RAM size.
    rig.startCdRomTransfer(0x1FFC00, 512, 0x11000000);
    rig.machine.advance(512);
    EXPECT_EQ(rig.ram(0x1FFC00), 0x0F0E0D0Cu); // sector bytes 12..15
    EXPECT_EQ(rig.ram(0x1FFFFC), 0x0B0A0908u); // bytes 1032..1035
    EXPECT_EQ(rig.ram(0x0), 0x0F0E0D0Cu);      // bytes 1036..1039
    EXPECT_EQ(rig.ram(0x3FC), 0x0B0A0908u);    // bytes 2056..2059
    EXPECT_EQ(rig.read32(dmaMadr(3)), 0x200400u);
    EXPECT_FALSE(rig.machine.cdrom.state.dataReady);

    // Backwards, word by word.
    DmaRig back;
    back.startCdRomTransfer(0x4000, 2, 0x11000002);
    back.machine.advance(2);
    EXPECT_EQ(back.ram(0x4000), 0x0F0E0D0Cu);
    EXPECT_EQ(back.ram(0x3FFC), 0x13121110u);
    EXPECT_EQ(back.read32(dmaMadr(3)), 0x3FF8u);
    // Two words consume eight bytes from position 12. The window is not exhausted, so the FIFO is
    // not emptied as it is after a full sector.
    EXPECT_EQ(back.machine.cdrom.state.dataPosition, 20);
}

TEST(DmaController, CdRomChannelThatCannotBeFedCompletesWithoutData) {
    struct Case {
        const char* name;
        std::uint32_t words;
        std::uint32_t chcr;
    };
    // The FIFO holds 512 words, so 600 ask for 2400 bytes where 2048 are available.
    const Case cases[] = {
        {"more words than the FIFO holds", 600, 0x11000000},
        {"from RAM to the drive", 16, 0x11000001},
        {"linked-list mode", 16, 0x01000400},
    };
    for (const Case& c : cases) {
        DmaRig rig;
        rig.write32(kDicr, (1u << 23) | (1u << 19));
        rig.startCdRomTransfer(0x4000, c.words, c.chcr);
        // The clock has not been advanced: such a transfer ends within the CHCR write itself,
        // raising its flag and interrupt without scheduling an event.
        EXPECT_EQ(rig.read32(dmaChcr(3)) & 0x11000000u, 0u) << c.name;
        EXPECT_EQ(rig.read32(kDicr), 0x88880000u) << c.name;
        EXPECT_EQ(rig.read32(kIStat), 1u << 3) << c.name;
        EXPECT_EQ(rig.machine.scheduler.count, 0) << c.name;
        EXPECT_EQ(rig.ram(0x4000), 0u) << c.name;
        // The sector stays in the FIFO, since nothing was read from it.
        EXPECT_TRUE(rig.machine.cdrom.state.dataReady) << c.name;
    }

    // With nothing requested the channel waits for the drive.
    DmaRig rig;
    rig.write32(kDpcr, enableBit(3));
    rig.write32(dmaBcr(3), 16);
    rig.write32(dmaChcr(3), 0x11000000);
    EXPECT_EQ(rig.read32(dmaChcr(3)), 0x11000000u);
}

TEST(DmaController, InterruptRegisterWritesAndTheMasterFlag) {
    struct Case {
        const char* name;
        std::uint32_t address;
        std::uint8_t width;
        std::uint32_t value;
        std::uint32_t after; // as read back
    };
    const std::uint32_t before = 0x7FFF807F; // every flag, enable and low bit, force
    // Flags are cleared by writing 1, the other stored bits take the written value, and narrow
    // writes touch only their own lanes. Writing 0x04000000 as a word clears flag 2 and also every
    // enable and the force bit, so bit 31 reads 0. Writing 0x04 to the top byte alone leaves the
    // force bit set, and 0x7B reads as 0xFB.
    const Case cases[] = {
        {"word write of channel 2's flag", kDicr, 4, 0x04000000, 0x7B000000},
        {"byte write to the flag lane", kDicr + 3, 1, 0x04, 0xFBFF807F},
        {"halfword to the low lanes", kDicr, 2, 0x0000, 0xFFFF0000},
        {"byte to the enable lane", kDicr + 2, 1, 0x80, 0xFF80807F},
        {"bits 7..14 and 31 are not stored", kDicr, 4, 0x80FF7F80, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        DmaRig rig;
        // Sets the state directly, because a register write can clear flags but not set them.
        rig.machine.dma.dicr = before;
        if (c.width == 4) {
            rig.write32(c.address, c.value);
        } else if (c.width == 2) {
            rig.write16(c.address, static_cast<std::uint16_t>(c.value));
        } else {
            rig.write8(c.address, static_cast<std::uint8_t>(c.value));
        }
        EXPECT_EQ(rig.read32(kDicr), c.after) << c.name;
    }

    DmaRig rig;
    rig.write32(kDicr, 1u << 15); // force: the master flag whatever the other bits
    EXPECT_EQ(rig.read32(kDicr), 0x80008000u);
    EXPECT_EQ(rig.read8(kDicr + 3), 0x80u);
    EXPECT_EQ(rig.read32(kIStat), 1u << 3); // and the DMA line rose
}

TEST(DmaController, LinkedListGoesToTheGpuPortWhenOneIsAttached) {
    DmaRig rig;
    RecordingPort port;
    rig.machine.dmaPorts[2] = &port;
    // A node's header has its word count in the top byte and the next node's address in the low 24
    // bits, with 0xFFFFFF ending the list.
    rig.setRam(0x5000, 0x02005100); // two words, next at 0x5100
    rig.setRam(0x5004, 11);
    rig.setRam(0x5008, 12);
    rig.setRam(0x5100, 0x00005200); // empty node
    rig.setRam(0x5200, 0x01FFFFFF); // one word, end of list
    rig.setRam(0x5204, 13);
    rig.write32(kDpcr, enableBit(2));
    rig.write32(dmaMadr(2), 0x5000);
    rig.write32(dmaChcr(2), 0x01000401);
    // Each node costs 14 cycles plus one for each word, 45 in total; this stops at 44.
    rig.machine.advance(2 + 14 + 0 + 14 + 1 + 14 - 1);
    EXPECT_TRUE(port.received.empty());
    rig.machine.advance(1);
    EXPECT_EQ(port.received, (std::vector<std::uint32_t>{11, 12, 13}));
    EXPECT_EQ(rig.read32(dmaMadr(2)), 0xFFFFFFu);
    EXPECT_EQ(rig.read32(dmaChcr(2)), 0x00000401u);

    // A list that loops back on itself is refused after 65,536 nodes and never starts.
    rig.setRam(0x6000, 0x00006000);
    // The node at 0x6000 carries no words and names itself as the next, so following it would not
    // end without a limit.
    rig.write32(dmaMadr(2), 0x6000);
    rig.write32(dmaChcr(2), 0x01000401);
    EXPECT_EQ(rig.machine.dma.channels[2].pendingCompletion, 0u);
    EXPECT_EQ(rig.read32(dmaChcr(2)), 0x01000401u);
}

TEST(DmaController, CompletePendingDmaFinishesEverythingNow) {
    DmaRig rig;
    EXPECT_TRUE(rig.machine.completePendingDma());

    RecordingPort port;
    rig.machine.dmaPorts[4] = &port;
    rig.write32(kDpcr, enableBit(4) | enableBit(6));
    rig.write32(dmaMadr(6), 0x100);
    rig.write32(dmaBcr(6), 2);
    rig.write32(dmaChcr(6), 0x11000000);
    // 1000 words would normally take 4000 cycles. The scheduler's clock must still read 0
    // afterwards, which shows that completing does not advance time.
    rig.write32(dmaBcr(4), 1000);
    rig.write32(dmaChcr(4), 0x11000001);
    EXPECT_TRUE(rig.machine.completePendingDma());
    EXPECT_EQ(rig.machine.scheduler.now, 0u);
    EXPECT_EQ(rig.ram(0x100), 0x0FCu);
    EXPECT_EQ(port.received.size(), 1000u);
    EXPECT_EQ(rig.machine.scheduler.count, 0);

    // A pending completion whose event has gone from the scheduler is no progress.
    rig.write32(dmaChcr(6), 0x11000000);
    // Removes the event without telling the controller, so the channel still looks pending.
    // completePendingDma() has to return false here, since no event is left that could finish the
    // transfer.
    ASSERT_TRUE(rig.machine.scheduler.cancel(rig.machine.dma.channels[6].pendingCompletion));
    EXPECT_FALSE(rig.machine.completePendingDma());
}

TEST(DmaController, ValidatedCopyChecksEveryChannel) {
    DmaControllerState good;
    good.dpcr = 0x0FFFFFFF;
    good.dicr = 0x7FFF807F;
    // A started transfer in sync mode 1: enabled in DPCR, busy, trigger bit taken, completion
    // event 5. The cases about pending channels spoil one of these conditions at a time.
    good.channels[4] = {0xFFFFFF, 0x10, 0x01000201, 5};
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything and work only on
        // the state passed in.
        void (*spoil)(DmaControllerState&);
    };
    const Case cases[] = {
        {"DPCR above 28 bits", [](DmaControllerState& s) { s.dpcr = 0x10000000; }},
        {"DICR bit 7", [](DmaControllerState& s) { s.dicr |= 0x80; }},
        {"DICR bit 31", [](DmaControllerState& s) { s.dicr |= 0x80000000; }},
        {"MADR above 24 bits", [](DmaControllerState& s) { s.channels[0].madr = 0x1000000; }},
        {"channel 6 CHCR bit 1", [](DmaControllerState& s) { s.channels[6].chcr = 2; }},
        {"CHCR bit 2", [](DmaControllerState& s) { s.channels[1].chcr = 0x4; }},
        {"pending but idle", [](DmaControllerState& s) { s.channels[4].chcr = 0x201; }},
        {"pending with the trigger", [](DmaControllerState& s) { s.channels[4].chcr |= 0x10000000; }},
        {"pending but disabled", [](DmaControllerState& s) { s.dpcr = 0x07654321; }},
        {"pending in sync mode 3", [](DmaControllerState& s) { s.channels[4].chcr |= 0x600; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one case's damage out of the next.
        DmaControllerState bad = good;
        c.spoil(bad);
        DmaControllerState destination;
        EXPECT_FALSE(validatedDmaCopy(destination, bad)) << c.name;
        // A refused copy must leave the destination exactly as it was, with nothing partly
        // written.
        EXPECT_EQ(destination, DmaControllerState{}) << c.name;
    }
    DmaControllerState destination;
    EXPECT_TRUE(validatedDmaCopy(destination, good));
    EXPECT_EQ(destination, good);
}

} // namespace
} // namespace cx::psx
