// Capture, validation and restore of the whole machine's device state.
#include "psx/machine/io_registers.h"
#include "psx/machine/psx_machine.h"
#include "psx/machine/psx_machine_state.h"
#include "psx/spu/spu_registers.h"
#include "support/machine/guest_runner.h"
#include "support/machine/psx_machine_rig.h"
#include "support/machine/spu_voices.h"
#include "support/writers/xa_sector_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace cx::psx {
namespace {

using io_reg::kCdRomBase;
using io_reg::kDpcr;
using io_reg::kIMask;
using io_reg::kIStat;
constexpr std::uint32_t kSpu = io_reg::kSpuBase;
constexpr unsigned kSpuChannel = dmaIndex(DmaChannel::Spu);
constexpr std::uint64_t kCycleMax = std::numeric_limits<std::uint64_t>::max();

// Words the activity guest keeps at 0x80100000: root-counter interrupts taken, SPU DMA transfers finished.
constexpr std::uint32_t kGuestInterrupts = 0x80100000;
// The guest keeps this count in the word after the interrupt count, and runSpan reads both through
// the rig.
constexpr std::uint32_t kGuestTransfers = 0x80100004;

// Two looping sine voices keyed on through the guest's SPU registers.
void startVoices(test::PsxMachineRig& rig) {
    EXPECT_TRUE(test::startLoopingVoices(rig.core));
}

// A disc of XA audio sectors (file 1, channel 0, 37,800 Hz stereo) with pseudo-random sound.
struct XaDisc final : CdRomMedia {
    XaDisc() {
        for (std::uint32_t lba = 0; lba < 64; ++lba) {
            test::XaSectorSpec fixture;
            fixture.lba = lba;
            // Passing lba + 1 gives each sector its own argument, starting from 1 rather than 0.
            fixture.groups = test::randomXaSoundGroups(lba + 1);
            sectors.push_back(test::writeXaSector(fixture));
        }
    }
    std::uint32_t sectorCount() override { return static_cast<std::uint32_t>(sectors.size()); }
    bool readSector(std::uint32_t lba, std::uint8_t* buffer) override {
        // memcpy returns its destination, which is not null, so the expression is true once the
        // copy is done. A sector past the end copies nothing and yields false. The 24 bytes
        // skipped are the sync pattern (12), the header (4) and the XA subheader (8).
        return lba < sectors.size() && std::memcpy(buffer, sectors[lba].data() + 24, kSectorDataBytes);
    }
    bool readRawSector(std::uint32_t lba, std::uint8_t* buffer) override {
        // A raw read starts at the sync pattern, so nothing is skipped here.
        return lba < sectors.size() && std::memcpy(buffer, sectors[lba].data(), kRawSectorBytes);
    }

    std::vector<std::vector<std::uint8_t>> sectors;
};

// Puts the disc in and has the drive read it at double speed with XA-ADPCM to the SPU: audio sectors raise no
// interrupt, so the drive goes on reading a sector every 225,792 cycles without the guest. Takes 50,000
// cycles.
void startXaReading(test::PsxMachineRig& rig, XaDisc& disc) {
    // Bank 1 turns port 3 into the interrupt flag register, where writing 7 clears the three
    // response bits. Bank 0 is selected again at the end because the next command byte must be
    // written there.
    const auto acknowledge = [&] {
        rig.write8(io_reg::kCdRomStatus, 1);
        rig.write8(io_reg::kCdRomPort3, 0x07);
        rig.write8(io_reg::kCdRomStatus, 0);
    };
    // The machine receives the address of the disc, not a copy, so the caller keeps ownership.
    rig.machine.attachCdRomMedia(&disc);
    rig.write8(io_reg::kCdRomStatus, 0);
    // The parameter has to be in place before the command byte, since writing port 1 starts the
    // command.
    rig.write8(io_reg::kCdRomPort2, 0xC0); // Setmode: double speed, XA-ADPCM to the SPU
    rig.write8(io_reg::kCdRomPort1, 0x0E);
    // The wait lets the response arrive. It must be acknowledged before ReadN, because a command
    // stage is held back while an interrupt is still flagged.
    rig.machine.advance(25'000);
    acknowledge();
    rig.write8(io_reg::kCdRomPort1, 0x06); // ReadN
    rig.machine.advance(25'000);
    acknowledge(); // the first sector is requested now
    EXPECT_TRUE(rig.machine.cdrom.state.reading);
    EXPECT_TRUE(rig.machine.cdrom.state.sectorPending);
}

// Taking frames until takeFrame refuses leaves the output ring empty, so the next call returns
// only what was produced in between.
std::vector<std::uint32_t> drainOutput(Spu& spu) {
    std::vector<std::uint32_t> frames;
    std::uint32_t frame = 0;
    while (spu.takeFrame(frame)) {
        frames.push_back(frame);
    }
    return frames;
}

std::uint64_t ramHash(const R3000Cpu& core) {
    std::uint64_t hash = 0xCBF29CE484222325ull; // FNV-1a
    for (const std::uint8_t byte : core.ramBytes()) {
        // FNV-1a mixes the byte in first and multiplies second. The product wraps modulo 2^64,
        // which is part of the hash.
        hash = (hash ^ byte) * 0x100000001B3ull;
    }
    return hash;
}

void expectSameState(const PsxMachineState& actual, const PsxMachineState& expected) {
    // The SPU part hangs on a pointer and is compared separately through it. Both pointers are
    // asserted first because the last line dereferences them.
    EXPECT_TRUE(actual.equalExceptSpu(expected));
    ASSERT_NE(actual.spu, nullptr);
    ASSERT_NE(expected.spu, nullptr);
    EXPECT_TRUE(*actual.spu == *expected.spu);
}

// What a span of guest execution leaves behind.
struct SpanOutput {
    test::GuestRun run;
    std::uint64_t ram = 0;
    R3000Registers registers;
    std::vector<std::uint32_t> frames;
    std::uint32_t interrupts = 0;
    std::uint32_t transfers = 0;
    PsxMachineState machine;
};

// Both spans of a comparison must go through the same steps in the same order. RAM and registers
// are recorded right after the run, and the machine state is captured last, after the output ring
// has been drained and the guest's counters read.
SpanOutput runSpan(test::PsxMachineRig& rig, std::uint64_t instructions) {
    SpanOutput out;
    out.run = test::runGuestWithMachine(rig.core, rig.machine, instructions);
    out.ram = ramHash(rig.core);
    out.registers = rig.core.registers();
    out.frames = drainOutput(rig.machine.spu);
    out.interrupts = rig.read32(kGuestInterrupts);
    out.transfers = rig.read32(kGuestTransfers);
    out.machine = rig.machine.captureState();
    return out;
}

// The same span of guest code is run twice from one checkpoint, and every recorded result must
// match. The checkpoint is placed where much is unfinished, so that a piece of device state left
// out of the capture would show up as a difference.
TEST(PsxMachineState, RestoredMachineRepeatsASpanOfGuestActivity) {
    test::PsxMachineRig rig;
    XaDisc disc;
    startVoices(rig);
    startXaReading(rig, disc);
    test::loadGuestProgram(rig.core, CX_GUEST_MACHINE_ACTIVITY);
    // Ending on the budget shows that the guest is still running and has not stopped at a
    // breakpoint.
    ASSERT_EQ(test::runGuestWithMachine(rig.core, rig.machine, 300'000).state,
              R3000RunState::InstructionBudget);
    // Go on to a moment in the middle of everything: an SPU transfer in flight and cycles not yet handed
    // over.
    PsxMachine& m = rig.machine;
    // One instruction at a time is run until a channel 4 completion is pending and at least 2
    // cycles are waiting, both at once. The limit of 100,000 keeps the loop finite, and the
    // assertions after it tell whether it ended on the condition.
    for (int i = 0; i < 100'000 && (m.dma.channels[4].pendingCompletion == 0 || m.pendingCycles < 2); ++i) {
        test::runGuestWithMachine(rig.core, m, 1);
    }
    ASSERT_NE(m.dma.channels[4].pendingCompletion, 0u);
    ASSERT_TRUE(m.spu.state->dmaBusy);
    ASSERT_GE(m.pendingCycles, 2u);
    ASSERT_TRUE(m.spu.state->voices[0].active && m.spu.state->voices[1].active);
    ASSERT_TRUE(m.cdrom.state.sectorPending);
    ASSERT_TRUE(m.xaDecoder.started);
    ASSERT_GT(m.spu.state->cdRingCount, 0u);
    // The counts at the checkpoint serve as a baseline: the span must raise both, or repeating it
    // would prove little about interrupts and DMA.
    const std::uint32_t interruptsBefore = rig.read32(kGuestInterrupts);
    const std::uint32_t transfersBefore = rig.read32(kGuestTransfers);
    ASSERT_GT(interruptsBefore, 0u);
    ASSERT_GT(transfersBefore, 0u);
    ASSERT_GT(m.spu.frameCount, 0u);

    // The checkpoint: core registers and RAM beside the machine state.
    const R3000Registers registers = rig.core.registers();
    // RAM is copied out because the first span goes on writing to the original.
    const std::vector<std::uint8_t> ram(rig.core.ramBytes().begin(), rig.core.ramBytes().end());
    const PsxMachineState state = m.captureState();
    ASSERT_TRUE(m.validateState(state));
    // Frames made before the checkpoint are thrown away. The restore empties the ring before the
    // second span, so both spans start collecting from nothing.
    drainOutput(m.spu);

    const SpanOutput first = runSpan(rig, 300'000);
    EXPECT_GT(first.interrupts, interruptsBefore);
    EXPECT_GT(first.transfers, transfersBefore);
    // One frame takes 768 CPU cycles at 44,100 Hz. 300,000 / 768 is 390, and two frames of slack
    // leave a bound of more than 388.
    EXPECT_GT(first.frames.size(), 300'000u / 768 - 2);
    EXPECT_TRUE(
        std::any_of(first.frames.begin(), first.frames.end(), [](std::uint32_t f) { return f != 0; }));
    EXPECT_GT(first.machine.cdrom.position, state.cdrom.position);     // sectors went on arriving
    EXPECT_LT(first.machine.spu->cdRingCount, state.spu->cdRingCount); // CD audio went on playing

    // Registers, RAM and devices all have to go back. If one were left out, the second span would
    // begin partly from the end of the first.
    rig.core.registers() = registers;
    std::copy(ram.begin(), ram.end(), rig.core.ramBytes().begin());
    ASSERT_TRUE(m.restoreState(state));
    EXPECT_EQ(m.spu.frameCount, 0u);

    const SpanOutput second = runSpan(rig, 300'000);
    EXPECT_EQ(second.run.instructions, first.run.instructions);
    EXPECT_EQ(second.ram, first.ram);
    EXPECT_EQ(second.registers, first.registers);
    EXPECT_EQ(second.frames, first.frames);
    EXPECT_EQ(second.interrupts, first.interrupts);
    EXPECT_EQ(second.transfers, first.transfers);
    expectSameState(second.machine, first.machine);

    // The state needs a disc in the drive of the machine that takes it.
    test::PsxMachineRig empty;
    // This rig never had media attached, while the state describes a drive in the middle of
    // reading.
    EXPECT_FALSE(empty.machine.restoreState(state));
    test::PsxMachineRig loaded;
    XaDisc otherDisc;
    loaded.machine.attachCdRomMedia(&otherDisc);
    // Any attached disc object will do here: the state is accepted although it was captured with a
    // different XaDisc in the drive.
    EXPECT_TRUE(loaded.machine.restoreState(state));
}

// A machine with every device busy, driven through its registers: two voices playing, the drive reading XA
// audio, root counter 0 running with target interrupts, an SPU DMA of 1024 words in flight (due 4096 cycles
// after it started).
struct BusyMachine {
    BusyMachine() {
        // The drive is started before the counter and the DMA because its set-up takes 50,000
        // cycles, far longer than the 4096 the transfer lasts.
        startVoices(rig);
        startXaReading(rig, disc);
        rig.write32(io_reg::counterTarget(0), 500);
        rig.write32(io_reg::counterMode(0), 0x0058); // reset and interrupt at the target, repeat
        // Bits 4 to 6 let the three root counters through and nothing else, which the interrupt
        // request test relies on.
        rig.write32(kIMask, 0x0070);
        // Each channel has four bits in DPCR with its enable on top, so channel 4 uses bit 4 x 4 +
        // 3 = 19. The other bits are kept.
        rig.write32(kDpcr, rig.read32(kDpcr) | (1u << 19)); // channel 4 on
        rig.write32(io_reg::dmaMadr(kSpuChannel), 0x00100000);
        rig.write32(io_reg::dmaBcr(kSpuChannel), 0x00400010); // 64 blocks of 16 words
        // Bit 24 starts the channel, bit 9 selects block mode and bit 0 the direction from RAM to
        // the device. It is written last because the transfer begins with it.
        rig.write32(io_reg::dmaChcr(kSpuChannel), 0x01000201);
        // After 1000 of the 4096 cycles, 3096 remain. The counter has had time to reach its target
        // of 500, and the SPU has put out at least one frame.
        rig.machine.advance(1000);
        EXPECT_NE(rig.machine.dma.channels[4].pendingCompletion, 0u);
        // The cases find their events by slot, so the number and order of the entries must be as
        // stated here.
        EXPECT_EQ(rig.machine.scheduler.count, 2u); // the DMA, then the sector
        EXPECT_GT(rig.machine.spu.frameCount, 0u);
        EXPECT_EQ(rig.machine.pendingCycles, 0u);
    }

    // The SPU DMA completion event, due 3096 cycles after now, and the sector event after it.
    ScheduledEvent& dmaEvent(PsxMachineState& state) const { return state.scheduler.entries[0]; }
    // The slot is right only while nothing earlier has been scheduled. A command event due in
    // 25,000 cycles, for example, would take slot 1 and push the sector event to slot 2.
    ScheduledEvent& sectorEvent(PsxMachineState& state) const { return state.scheduler.entries[1]; }

    // Declared before the rig, so it is built first and destroyed after the machine that was given
    // its address.
    XaDisc disc;
    test::PsxMachineRig rig;
};

// A command written to the drive, its first stage requested with the event in the scheduler `dueIn` CPU
// cycles after now.
void requestCommand(PsxMachineState& state, std::uint32_t delay, std::uint64_t dueIn) {
    CdRomControllerState& cd = state.cdrom;
    cd.command = 0x01; // Getstat
    cd.stage = CdRomCommandStage::FirstResponse;
    cd.commandPending = true;
    cd.commandDelay = delay;
    // The current generation goes in as payload, so the event matches the request until a case
    // changes one of them.
    state.scheduler.schedule(dueIn, ScheduledEventKind::CdRomCommand, 0, cd.commandGeneration);
}

struct StateCase {
    std::string name;
    // The busy machine is passed along for its dmaEvent and sectorEvent accessors, which work on
    // the state being changed.
    std::function<void(PsxMachineState&, const BusyMachine&)> change;
};

TEST(PsxMachineState, InvalidStatesAreRefusedWithNothingChanged) {
    // Each entry takes a valid captured state and breaks it in one respect, so the refusal can be
    // put down to the rule in its name. Where a change touches several fields, the others are set
    // to keep the rest consistent.
    const std::vector<StateCase> cases = {
        {"another clock scale", [](PsxMachineState& s, const BusyMachine&) { s.clockNumerator = 2; }},
        {"pendingCycles 256", [](PsxMachineState& s, const BusyMachine&) { s.pendingCycles = 256; }},
        {"clock remainder not below the numerator",
         [](PsxMachineState& s, const BusyMachine&) { s.clockRemainder = 1; }},
        {"scheduler sequences exhausted",
         [](PsxMachineState& s, const BusyMachine&) { s.scheduler.nextSequence = kCycleMax; }},
        {"scheduler entry due before now",
         [](PsxMachineState& s, const BusyMachine& b) { s.scheduler.now = b.dmaEvent(s).dueCycle + 1; }},
        {"I_MASK bit 11", [](PsxMachineState& s, const BusyMachine&) { s.interruptMask |= 0x800; }},
        {"I_STAT bit 15", [](PsxMachineState& s, const BusyMachine&) { s.interruptStatus |= 0x8000; }},
        {"DPCR above 28 bits", [](PsxMachineState& s, const BusyMachine&) { s.dma.dpcr |= 0x10000000; }},
        {"DICR bit 7", [](PsxMachineState& s, const BusyMachine&) { s.dma.dicr |= 0x80; }},
        {"no SPU state", [](PsxMachineState& s, const BusyMachine&) { s.spu.reset(); }},
        {"odd SPU transfer address",
         [](PsxMachineState& s, const BusyMachine&) { s.spu->transferAddress |= 1; }},
        {"XA decoder not started but moved",
         [](PsxMachineState& s, const BusyMachine&) { s.xaDecoder.ringPosition = 1; }},
        {"event due exactly at now + pendingCycles",
         [](PsxMachineState& s, const BusyMachine& b) {
             // Handing over the 100 pending cycles would bring time exactly to the event. Such an
             // event is already due, so it must lie at least one cycle later.
             s.pendingCycles = 100;
             b.dmaEvent(s).dueCycle = s.scheduler.now + 100;
         }},
        {"DMA event for channel 7",
         [](PsxMachineState& s, const BusyMachine&) {
             // The DMA controller has channels 0 to 6, so 7 is the first number out of range.
             s.scheduler.schedule(10, ScheduledEventKind::DmaComplete, 7, 0);
         }},
        {"DMA event with a payload",
         [](PsxMachineState& s, const BusyMachine& b) { b.dmaEvent(s).payload = 1; }},
        {"DMA event for a channel that is not started",
         [](PsxMachineState& s, const BusyMachine&) {
             s.scheduler.schedule(10, ScheduledEventKind::DmaComplete, 2, 0);
         }},
        {"second DMA event for the started channel",
         [](PsxMachineState& s, const BusyMachine&) {
             s.scheduler.schedule(10, ScheduledEventKind::DmaComplete, 4, 0);
         }},
        {"event of an unknown kind",
         [](PsxMachineState& s, const BusyMachine&) {
             s.scheduler.schedule(10, static_cast<ScheduledEventKind>(3), 0, 0);
         }},
        {"command event on channel 1",
         [](PsxMachineState& s, const BusyMachine&) {
             requestCommand(s, 25'000, 25'000);
             // The command event is due in 25,000 cycles, between the DMA at 3096 and the sector,
             // which makes it slot 1.
             s.scheduler.entries[1].channel = 1;
         }},
        {"two command events",
         [](PsxMachineState& s, const BusyMachine&) {
             // Both events carry the current generation and lie within the delay, so only their
             // number is wrong.
             requestCommand(s, 25'000, 20'000);
             s.scheduler.schedule(25'000, ScheduledEventKind::CdRomCommand, 0, s.cdrom.commandGeneration);
         }},
        {"command event without a pending command",
         [](PsxMachineState& s, const BusyMachine&) {
             requestCommand(s, 25'000, 25'000);
             // The request is withdrawn completely, with delay and stage cleared too, so the
             // drive's own fields agree with one another and only the event is left over.
             s.cdrom.commandPending = false;
             s.cdrom.commandDelay = 0;
             s.cdrom.stage = CdRomCommandStage::Idle;
         }},
        {"command event of a stale generation",
         [](PsxMachineState& s, const BusyMachine&) {
             requestCommand(s, 25'000, 25'000);
             // The event was scheduled with the old generation, so raising the drive's number
             // leaves its payload one behind.
             s.cdrom.commandGeneration += 1;
         }},
        {"command event later than its delay",
         [](PsxMachineState& s, const BusyMachine&) { requestCommand(s, 25'000, 25'001); }},
        {"sector event later than its delay",
         [](PsxMachineState& s, const BusyMachine& b) {
             b.sectorEvent(s).dueCycle = s.scheduler.now + s.cdrom.sectorDelay + 1;
         }},
        {"drive register bank 4", [](PsxMachineState& s, const BusyMachine&) { s.cdrom.index = 4; }},
        {"sector requested while the drive is not reading",
         [](PsxMachineState& s, const BusyMachine&) { s.cdrom.reading = false; }},
        {"command pending without an event",
         [](PsxMachineState& s, const BusyMachine&) {
             s.cdrom.stage = CdRomCommandStage::FirstResponse;
             s.cdrom.commandPending = true;
             s.cdrom.commandDelay = 25'000;
         }},
        {"sector pending without an event",
         [](PsxMachineState& s, const BusyMachine& b) { s.scheduler.cancel(b.sectorEvent(s).sequence); }},
        {"started DMA channel without an event",
         [](PsxMachineState& s, const BusyMachine&) {
             s.dma.dpcr |= 1u << 11;
             s.dma.channels[2].chcr = 0x01000201;
             // This is a number already issued, but the entry holding it is not a completion for
             // channel 2. Channel 2 is enabled and started, so what is lacking is its event.
             s.dma.channels[2].pendingCompletion = s.scheduler.nextSequence - 1;
         }},
        {"DMA event for channel 4 but dmaBusy clear",
         [](PsxMachineState& s, const BusyMachine&) { s.spu->dmaBusy = false; }},
        {"SPU CD volume differs from the drive's",
         [](PsxMachineState& s, const BusyMachine&) { s.spu->cdAudioVolume = 0x80008080; }},
        {"DMA line high without the master flag",
         [](PsxMachineState& s, const BusyMachine&) { s.interruptLines |= 1u << 3; }},
        {"DMA master flag with the line low",
         [](PsxMachineState& s, const BusyMachine&) { s.dma.dicr |= 0x8000; }},
        {"CD-ROM line high without a flagged interrupt",
         [](PsxMachineState& s, const BusyMachine&) { s.interruptLines |= 1u << 2; }},
        {"CD-ROM interrupt enabled and flagged with the line low",
         [](PsxMachineState& s, const BusyMachine&) {
             s.cdrom.interruptEnable = 0x1F;
             // Flag value 3 overlaps the enable mask 0x1F, so the CD-ROM line would have to be
             // high, but bit 2 of interruptLines is left low.
             s.cdrom.interruptFlags = 3;
         }},
        {"SPU line high without its IRQ flag",
         [](PsxMachineState& s, const BusyMachine&) { s.interruptLines |= 1u << 9; }},
        {"SPU IRQ flagged and enabled with the line low",
         [](PsxMachineState& s, const BusyMachine&) {
             s.spu->irqFlag = true;
             // The line depends on the flag and the enable bit together, so both are set while bit
             // 9 of interruptLines stays low.
             s.spu->registers[spu_reg::index(spu_reg::kControl)] |= spu_reg::kControlIrqEnable;
         }},
    };

    BusyMachine busy;
    PsxMachine& m = busy.rig.machine;
    // One machine serves the whole list. That works because a refused restore must leave it as it
    // was, which the checks at the end of each round confirm.
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        PsxMachineState bad = m.captureState();
        c.change(bad, busy);
        const PsxMachineState before = m.captureState();
        const R3000Registers registers = busy.rig.core.registers();
        // The output ring's counters are recorded on their own. A successful restore resets the
        // ring, so a refused one that got as far as that would be noticed here.
        const std::uint64_t frames = m.spu.frameCount;
        const std::uint64_t written = m.spu.writeIndex;

        // The check alone and the restore must agree, so both are tried on the same state.
        EXPECT_FALSE(m.validateState(bad));
        EXPECT_FALSE(m.restoreState(bad));

        expectSameState(m.captureState(), before);
        EXPECT_EQ(busy.rig.core.registers(), registers);
        EXPECT_EQ(m.spu.frameCount, frames);
        EXPECT_EQ(m.spu.writeIndex, written);
    }
}

// The neighbours of the refused cases: states that keep every rule are taken, and the machine then holds
// them.
TEST(PsxMachineState, ConsistentVariantsAreRestoredAsGiven) {
    const std::vector<StateCase> cases = {
        {"unchanged", [](PsxMachineState&, const BusyMachine&) {}},
        {"pendingCycles 255", [](PsxMachineState& s, const BusyMachine&) { s.pendingCycles = 255; }},
        {"event due one cycle after now + pendingCycles",
         [](PsxMachineState& s, const BusyMachine& b) {
             s.pendingCycles = 100;
             // With 100 cycles pending, 101 is the nearest distance accepted. The refused case
             // uses 100.
             b.dmaEvent(s).dueCycle = s.scheduler.now + 101;
         }},
        {"command event at the end of its delay",
         [](PsxMachineState& s, const BusyMachine&) { requestCommand(s, 25'000, 25'000); }},
        {"command event early in its delay",
         [](PsxMachineState& s, const BusyMachine&) { requestCommand(s, 25'000, 1); }},
        {"sector event at the end of its delay",
         [](PsxMachineState& s, const BusyMachine& b) {
             b.sectorEvent(s).dueCycle = s.scheduler.now + s.cdrom.sectorDelay;
         }},
        {"CD volume changed in both places",
         [](PsxMachineState& s, const BusyMachine&) {
             // The drive and the SPU each hold the CD volume, and the two must be equal. Changing
             // only one of them is among the refused cases.
             s.cdrom.cdVolume = 0x40201080;
             s.spu->cdAudioVolume = 0x40201080;
         }},
        {"lines high with their sources",
         [](PsxMachineState& s, const BusyMachine&) {
             s.dma.dicr |= 0x8000;
             s.cdrom.interruptEnable = 0x1F;
             s.cdrom.interruptFlags = 3;
             s.spu->irqFlag = true;
             s.spu->registers[spu_reg::index(spu_reg::kControl)] |= spu_reg::kControlIrqEnable;
             // Bits 3, 2 and 9 are the DMA, CD-ROM and SPU lines. Each is raised together with the
             // flag and enable that drive it, as a line must match its source in both directions.
             s.interruptLines |= (1u << 3) | (1u << 2) | (1u << 9);
         }},
        {"started DMA channel with its event",
         [](PsxMachineState& s, const BusyMachine&) {
             s.dma.dpcr |= 1u << 11;
             s.dma.channels[2].chcr = 0x01000201;
             // The sequence returned by schedule is stored in the channel, and this number is what
             // ties a started channel to its completion event.
             s.dma.channels[2].pendingCompletion =
                 s.scheduler.schedule(10, ScheduledEventKind::DmaComplete, 2, 0);
         }},
    };

    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted state replaces what the machine holds, so each case needs a machine of its
        // own.
        BusyMachine busy;
        PsxMachine& m = busy.rig.machine;
        PsxMachineState state = m.captureState();
        c.change(state, busy);
        EXPECT_TRUE(m.validateState(state));
        ASSERT_TRUE(m.restoreState(state));
        expectSameState(m.captureState(), state);
        EXPECT_EQ(m.spu.frameCount, 0u);
    }
}

TEST(PsxMachineState, RestoreRecomputesTheInterruptRequestAndKeepsPrescalersInRange) {
    BusyMachine busy;
    PsxMachine& m = busy.rig.machine;
    // Writing 0 to I_STAT acknowledges every source, so the test starts with no request raised.
    busy.rig.write32(kIStat, 0);
    ASSERT_FALSE(busy.rig.interruptRequested());
    PsxMachineState state = m.captureState();
    // The mask is 0x70, and 0x20 & 0x70 is not zero, so the restore has to raise the request by
    // itself: no register is written in between.
    state.interruptStatus = 0x20; // counter 1, enabled in I_MASK
    state.rootCounters[2].prescaler = 13;
    ASSERT_TRUE(m.restoreState(state));
    EXPECT_TRUE(busy.rig.interruptRequested());
    // A prescaler of 13 is accepted but brought into range: 13 modulo 8 is 5.
    EXPECT_EQ(m.rootCounters[2].prescaler, 5u);

    // 0x80 & 0x70 is 0, so the request raised by the previous restore has to be taken back.
    state.interruptStatus = 0x80; // SIO: masked off
    ASSERT_TRUE(m.restoreState(state));
    EXPECT_FALSE(busy.rig.interruptRequested());
}

// Every register the guest can read, in order; the reads have their side effects (pending cycles handed over,
// reached bits cleared, the SPU data port moving on).
std::vector<std::uint32_t> readEveryRegister(test::PsxMachineRig& rig) {
    std::vector<std::uint32_t> values;
    values.push_back(rig.read32(kIStat));
    values.push_back(rig.read32(kIMask));
    for (std::uint32_t address = io_reg::kDmaBase; address < io_reg::kDmaEnd; address += 4) {
        // Below DPCR, the fourth word of each 16-byte channel block is skipped, leaving the three
        // channel registers. From DPCR on, every word is read.
        if ((address & 0xC) != 0xC || address >= kDpcr) {
            values.push_back(rig.read32(address));
        }
    }
    for (std::uint32_t counter = 0; counter < 3; ++counter) {
        // The three words are the count, the mode and the target of each counter.
        for (std::uint32_t reg = 0; reg < 12; reg += 4) {
            values.push_back(rig.read32(io_reg::counterCount(counter) + reg));
        }
    }
    for (std::uint32_t port = 0; port < 4; ++port) {
        values.push_back(rig.read8(kCdRomBase + port));
    }
    for (std::uint32_t offset = 0; offset < spu_reg::kWindowEnd; offset += 2) {
        values.push_back(rig.read16(kSpu + offset));
    }
    return values;
}

TEST(PsxMachineState, ImmediateRestoreLeavesEveryRegisterReadUnchangedButEmptiesTheOutputRing) {
    BusyMachine busy;
    PsxMachine& m = busy.rig.machine;
    // 2500 cycles cover several periods of the 500-cycle target and leave the DMA 3096 - 2500 =
    // 596 cycles away.
    m.advance(2500); // past a few counter targets: reached bits set, I_STAT raised; the DMA still due
    // 200 is less than the 596 cycles left to the DMA, so these cycles stay pending and the
    // capture has to carry them.
    m.addExecutedCycles(200); // cycles executed but not yet handed over: nothing falls due within them
    ASSERT_EQ(m.pendingCycles, 200u);
    const PsxMachineState state = m.captureState();
    const R3000Registers registers = busy.rig.core.registers();
    // This first pass changes the machine through its side effects. The second pass can only
    // return the same values if the restore undoes those changes.
    const std::vector<std::uint32_t> first = readEveryRegister(busy.rig);
    // The ring must hold something beforehand, or finding it empty after the restore would show
    // nothing.
    ASSERT_GT(m.spu.frameCount, 0u);

    busy.rig.core.registers() = registers;
    ASSERT_TRUE(m.restoreState(state));
    EXPECT_EQ(m.spu.frameCount, 0u);
    EXPECT_EQ(m.spu.readIndex, 0u);
    EXPECT_EQ(m.spu.writeIndex, 0u);
    EXPECT_EQ(m.spu.droppedFrames, 0u);
    EXPECT_TRUE(std::all_of(m.spu.outputRing.get(), m.spu.outputRing.get() + kSpuOutputRingFrames,
                            [](std::uint32_t frame) { return frame == 0; }));
    // The reads are compared in order, so a side effect of one read on a later one has to repeat
    // as well.
    EXPECT_EQ(readEveryRegister(busy.rig), first);
}

TEST(PsxMachineState, StateMovesToAnotherMachineOfTheSameClockScale) {
    struct Target {
        PsxClockScale scale;
        std::uint32_t clockRemainder;
        bool accepted;
    };
    // The source runs at {6, 4}, reduced to {3, 2}; one CPU cycle leaves a remainder of 2.
    const Target targets[] = {
        {{3, 2}, 2, true},  {{6, 4}, 2, true},
        {{3, 2}, 3, false}, // the remainder must stay below the numerator
        {{1, 1}, 2, false}, {{2, 3}, 0, false},
    };
    test::PsxMachineRig source({6, 4});
    startVoices(source);
    // 10,000 x 2 / 3 is 6,666 with 2 left over, since 6,666 x 3 = 19,998. A remainder other than 0
    // shows that this fraction of a cycle moves along with the state.
    source.machine.advance(10'000); // 20,000 / 3: 6,666 hardware cycles, remainder 2
    ASSERT_EQ(source.machine.clockRemainder, 2u);
    for (const Target& t : targets) {
        SCOPED_TRACE(std::to_string(t.scale.numerator) + "/" + std::to_string(t.scale.denominator) +
                     " remainder " + std::to_string(t.clockRemainder));
        test::PsxMachineRig target(t.scale);
        // The state is captured anew for each target, so the remainder written next affects that
        // target alone.
        PsxMachineState state = source.machine.captureState();
        state.clockRemainder = t.clockRemainder;
        EXPECT_EQ(target.machine.validateState(state), t.accepted);
        EXPECT_EQ(target.machine.restoreState(state), t.accepted);
        // Only an accepted state is compared. It must then be held exactly as given, including the
        // remainder.
        if (t.accepted) {
            expectSameState(target.machine.captureState(), state);
        }
    }
}

} // namespace
} // namespace cx::psx
