// The SPU inside the machine: its registers through the core's memory API, DMA channel 4 into and out of
// sound RAM, the SPU interrupt line and the frames that the machine's time produces.
#include "psx/machine/io_registers.h"
#include "psx/machine/psx_machine.h"
#include "psx/machine/psx_machine_state.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_registers.h"
#include "support/machine/psx_machine_rig.h"
#include "support/machine/spu_frames.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace cx::psx {
namespace {

using io_reg::kDicr;
using io_reg::kDpcr;
using io_reg::kIMask;
using io_reg::kIStat;
constexpr std::uint32_t kSpuRegisters = io_reg::kSpuBase;
constexpr unsigned kSpuDmaChannel = dmaIndex(DmaChannel::Spu);
constexpr std::uint32_t kSpuMadr = io_reg::dmaMadr(kSpuDmaChannel);
constexpr std::uint32_t kSpuBcr = io_reg::dmaBcr(kSpuDmaChannel);
constexpr std::uint32_t kSpuChcr = io_reg::dmaChcr(kSpuDmaChannel);
constexpr std::uint16_t kIrqSpuBit = kIrqSpu;
constexpr std::uint64_t kCyclesPerSecond = 33868800;

// The bus address of an SPU register.
constexpr std::uint32_t spuAddress(std::uint32_t offset) {
    return kSpuRegisters + offset;
}
constexpr std::uint32_t voiceRegister(std::uint32_t voice, std::uint32_t offset) {
    return spuAddress(spu_reg::voiceRegister(voice, offset));
}
constexpr std::uint32_t kKeyOn = spuAddress(spu_reg::kKeyOnLow);
constexpr std::uint32_t kEndx = spuAddress(spu_reg::kEndxLow);
constexpr std::uint32_t kReverbStart = spuAddress(spu_reg::kReverbStart);
constexpr std::uint32_t kIrqAddress = spuAddress(spu_reg::kIrqAddress);
constexpr std::uint32_t kTransferAddress = spuAddress(spu_reg::kTransferAddress);
constexpr std::uint32_t kDataPort = spuAddress(spu_reg::kDataPort);
constexpr std::uint32_t kControl = spuAddress(spu_reg::kControl);
constexpr std::uint32_t kStatus = spuAddress(spu_reg::kStatus);
constexpr std::uint32_t kMainVolumeLeft = spuAddress(spu_reg::kMainVolumeLeft);
constexpr std::uint32_t kMainVolumeRight = spuAddress(spu_reg::kMainVolumeRight);
constexpr std::uint16_t kDmaWriteMode = spu_reg::transferMode(spu_reg::kTransferDmaWrite);
constexpr std::uint16_t kDmaReadMode = spu_reg::transferMode(spu_reg::kTransferDmaRead);
constexpr std::uint16_t kEnabledUnmuted = spu_reg::kControlEnable | spu_reg::kControlUnmute;

TEST(SpuInMachine, RegistersThroughTheCoreMergeBytesHalvesAndWords) {
    test::PsxMachineRig rig;
    // Halves written one by one read back as one word: voice 0's left volume low, right volume high.
    rig.write16(voiceRegister(0, spu_reg::kVoiceVolumeLeft), 0x1234);
    rig.write16(voiceRegister(0, spu_reg::kVoiceVolumeRight), 0x2345);
    EXPECT_EQ(rig.read32(voiceRegister(0, spu_reg::kVoiceVolumeLeft)), 0x23451234u);
    EXPECT_EQ(rig.read16(voiceRegister(0, spu_reg::kVoiceVolumeRight)), 0x2345);
    // A word write is the low half, then the high half: pitch and start address of voice 1.
    rig.write32(voiceRegister(1, spu_reg::kVoicePitch), 0xABCD1000);
    EXPECT_EQ(rig.read16(voiceRegister(1, spu_reg::kVoicePitch)), 0x1000);
    EXPECT_EQ(rig.read16(voiceRegister(1, spu_reg::kVoiceStart)), 0xABCD);
    // Bytes read out of their half and merge into it on a write.
    EXPECT_EQ(rig.read8(voiceRegister(1, spu_reg::kVoiceStart)), 0xCD);
    EXPECT_EQ(rig.read8(voiceRegister(1, spu_reg::kVoiceStart) + 1), 0xAB);
    rig.write8(voiceRegister(1, spu_reg::kVoicePitch) + 1, 0x22);
    EXPECT_EQ(rig.read16(voiceRegister(1, spu_reg::kVoicePitch)), 0x2200);
    rig.write8(voiceRegister(1, spu_reg::kVoicePitch), 0x33);
    EXPECT_EQ(rig.read32(voiceRegister(1, spu_reg::kVoicePitch)), 0xABCD2233u);
    // The SPU's own meanings come through too: a volume write mirrors its level at 0x1E00, SPUSTAT follows
    // SPUCNT, and a word read spans the two ENDX halves.
    EXPECT_EQ(rig.read16(spuAddress(spu_reg::currentVoiceVolume(0, 0))), 0x2468);
    rig.write16(kControl, 0x0025);
    EXPECT_EQ(rig.read16(kStatus), 0x0025 | spu_reg::kStatusDmaRequest | spu_reg::kStatusDmaWriteRequest);
    EXPECT_EQ(rig.read8(kStatus + 1), 0x02);
    rig.machine.spu.state->endx = 0x00ABCDEF;
    EXPECT_EQ(rig.read32(kEndx), 0x00ABCDEFu);
    EXPECT_EQ(rig.read8(spuAddress(spu_reg::kWindowEnd - 1)), 0x00) << "the last byte of the window";

    // A word write to key on keys on voices 0..15 from the low half and 16..23 from the high half.
    rig.write32(kKeyOn, 0x00800001);
    EXPECT_TRUE(rig.machine.spu.state->voices[0].active);
    EXPECT_TRUE(rig.machine.spu.state->voices[23].active);
    EXPECT_FALSE(rig.machine.spu.state->voices[1].active);
    // A byte key-on merges into the stored key-on half, so the voices it already names start again.
    rig.machine.spu.state->voices[0].active = false;
    rig.machine.spu.state->voices[0].adsrPhase = SpuAdsrPhase::Off;
    rig.write8(kKeyOn + 1, 0x02); // voice 9
    EXPECT_TRUE(rig.machine.spu.state->voices[9].active);
    EXPECT_TRUE(rig.machine.spu.state->voices[0].active);
}

TEST(SpuInMachine, OutsideTheWindowOrMisplacedAccessesAreRefused) {
    test::PsxMachineRig rig;
    std::uint32_t value = 0;
    const std::uint32_t end = spuAddress(spu_reg::kWindowEnd);
    EXPECT_FALSE(rig.machine.readIo(end - 2, 4, value)) << "a word across the window's end";
    EXPECT_FALSE(rig.machine.readIo(end, 1, value));
    EXPECT_FALSE(rig.machine.writeIo(voiceRegister(16, spu_reg::kVoiceVolumeLeft) + 1, 2, 0x1234))
        << "a halfword write at an odd address";
    EXPECT_TRUE(rig.machine.readIo(end - 4, 4, value));
}

// 64 words of a counting pattern at 0x10000 in RAM.
std::vector<std::uint32_t> writePattern(test::PsxMachineRig& rig, std::uint32_t address) {
    std::vector<std::uint32_t> words(64);
    for (std::uint32_t i = 0; i < words.size(); ++i) {
        words[i] = 0x01020304u * (i + 1) ^ 0xA5A50000u;
        rig.write32(0x80000000u | (address + 4 * i), words[i]);
    }
    return words;
}

// Starts a block transfer of 4 blocks of 16 words on channel 4, with its DICR interrupt enabled.
void startSpuDma(test::PsxMachineRig& rig, std::uint32_t madr, bool fromRam) {
    rig.write32(kDpcr, rig.read32(kDpcr) | 0x00080000); // channel 4 enable
    rig.write32(kDicr, 0x00900000);                     // channel 4 interrupt and master enable
    rig.write32(kSpuMadr, madr);
    rig.write32(kSpuBcr, 0x00040010);
    rig.write32(kSpuChcr, 0x01000200 | (fromRam ? 1u : 0u));
}

TEST(SpuInMachine, DmaChannelFourWritesAndReadsSoundRam) {
    test::PsxMachineRig rig;
    const std::vector<std::uint32_t> words = writePattern(rig, 0x10000);
    rig.write16(kTransferAddress, 0x1000 / 8);
    rig.write16(kControl, kDmaWriteMode);
    EXPECT_EQ(rig.read16(kStatus) & 0x7B0,
              kDmaWriteMode | spu_reg::kStatusDmaRequest | spu_reg::kStatusDmaWriteRequest)
        << "DMA write request";
    startSpuDma(rig, 0x10000, true);
    EXPECT_EQ(rig.read16(kStatus) & spu_reg::kStatusTransferBusy, spu_reg::kStatusTransferBusy)
        << "busy while the transfer is scheduled";

    // Four cycles a word: the words land when the transfer completes.
    rig.machine.advance(4 * 64 - 1);
    EXPECT_EQ(rig.read16(kStatus) & spu_reg::kStatusTransferBusy, spu_reg::kStatusTransferBusy);
    EXPECT_EQ(rig.read32(kIStat) & 0x8, 0u);
    rig.machine.advance(1);
    EXPECT_EQ(rig.read16(kStatus) & spu_reg::kStatusTransferBusy, 0) << "no longer busy";
    EXPECT_EQ(rig.read32(kSpuChcr) & 0x01000000, 0u);
    EXPECT_NE(rig.read32(kDicr) & 0x10000000, 0u) << "channel 4 flag";
    EXPECT_NE(rig.read32(kIStat) & 0x8, 0u) << "DMA interrupt";
    const SpuState& spu = *rig.machine.spu.state;
    for (std::uint32_t i = 0; i < words.size(); ++i) {
        std::uint32_t stored = 0;
        for (std::uint32_t b = 0; b < 4; ++b) {
            stored |= std::uint32_t{spu.soundRam[0x1000 + 4 * i + b]} << (8 * b);
        }
        ASSERT_EQ(stored, words[i]) << i;
    }
    EXPECT_EQ(spu.transferAddress, 0x1100u);

    // Mode 3 reads them back into RAM elsewhere.
    rig.write32(kDicr, 0x10000000); // acknowledge the channel 4 flag
    rig.write32(kIStat, 0);
    rig.write16(kTransferAddress, 0x1000 / 8);
    rig.write16(kControl, kDmaReadMode);
    EXPECT_EQ(rig.read16(kStatus) & 0x3B0,
              kDmaReadMode | spu_reg::kStatusDmaRequest | spu_reg::kStatusDmaReadRequest)
        << "DMA read request";
    startSpuDma(rig, 0x20000, false);
    rig.machine.advance(4 * 64);
    EXPECT_EQ(rig.read16(kStatus) & spu_reg::kStatusTransferBusy, 0);
    EXPECT_NE(rig.read32(kIStat) & 0x8, 0u);
    for (std::uint32_t i = 0; i < words.size(); ++i) {
        ASSERT_EQ(rig.read32(0x80020000u + 4 * i), words[i]) << i;
    }
}

TEST(SpuInMachine, DmaWaitsForItsTransferMode) {
    test::PsxMachineRig rig;
    writePattern(rig, 0x10000);
    rig.write16(kTransferAddress, 0x1000 / 8);
    startSpuDma(rig, 0x10000, true); // SPUCNT still in manual mode: the port is not ready
    rig.machine.advance(10000);
    EXPECT_EQ(rig.read16(kStatus) & spu_reg::kStatusTransferBusy, 0);
    EXPECT_NE(rig.read32(kSpuChcr) & 0x01000000, 0u) << "still waiting";
    EXPECT_EQ(rig.machine.spu.state->soundRam[0x1000], 0);
    rig.write16(kControl, kDmaWriteMode); // the SPU write starts the transfer
    EXPECT_EQ(rig.read16(kStatus) & spu_reg::kStatusTransferBusy, spu_reg::kStatusTransferBusy);
    rig.machine.advance(4 * 64);
    EXPECT_EQ(rig.read32(kSpuChcr) & 0x01000000, 0u);
    EXPECT_EQ(rig.machine.spu.state->soundRam[0x1000], 0x04);
}

// A looping one-block sample at 0x1000 on voice 0 at pitch 0x1000: the voice reads its block again every
// 28 frames.
void playLoopingVoice(test::PsxMachineRig& rig) {
    rig.write16(kTransferAddress, 0x1000 / 8);
    rig.write16(kDataPort, 0x0700); // shift 0, filter 0; loop start, loop end, repeat
    for (int i = 0; i < 7; ++i) {
        rig.write16(kDataPort, 0x1111);
    }
    rig.write16(voiceRegister(0, spu_reg::kVoicePitch), 0x1000);
    rig.write16(voiceRegister(0, spu_reg::kVoiceStart), 0x1000 / 8);
    rig.write16(voiceRegister(0, spu_reg::kVoiceAdsrLow), 0x7F00);
    rig.write16(kKeyOn, 0x0001);
}

TEST(SpuInMachine, IrqAddressHitRaisesTheSpuInterruptOnRisingEdgesOnly) {
    test::PsxMachineRig rig;
    rig.write16(kIMask, kIrqSpuBit);
    playLoopingVoice(rig);
    rig.write16(kIrqAddress, 0x1008 / 8);           // the second 8-byte half of the block
    rig.write16(kControl, spu_reg::kControlEnable); // enabled, IRQ off: the hits go unnoticed
    rig.machine.advance(768 * 60);
    EXPECT_EQ(rig.read32(kIStat), 0u);
    EXPECT_EQ(rig.read16(kStatus) & spu_reg::kStatusIrq, 0);

    rig.write16(kControl, spu_reg::kControlEnable | spu_reg::kControlIrqEnable);
    rig.machine.advance(768 * 30); // the block is read again within 28 frames
    EXPECT_EQ(rig.read16(kStatus) & spu_reg::kStatusIrq, spu_reg::kStatusIrq);
    EXPECT_EQ(rig.read32(kIStat), kIrqSpuBit);
    EXPECT_TRUE(rig.interruptRequested());

    // Acknowledged while the flag stays set: the line is still high, so later hits raise nothing.
    rig.write32(kIStat, 0);
    EXPECT_FALSE(rig.interruptRequested());
    rig.machine.advance(768 * 60);
    EXPECT_EQ(rig.read32(kIStat), 0u);

    // SPUCNT bit 6 off clears the flag and drops the line; on again, the next hit is a new rising edge.
    rig.write16(kControl, spu_reg::kControlEnable);
    rig.write16(kControl, spu_reg::kControlEnable | spu_reg::kControlIrqEnable);
    EXPECT_EQ(rig.read32(kIStat), 0u);
    rig.machine.advance(768 * 30);
    EXPECT_EQ(rig.read32(kIStat), kIrqSpuBit);

    // Data-port writes raise it at once, through the bus, when the transfer address reaches the IRQ block.
    rig.write16(kControl, 0);
    rig.write32(kIStat, 0);
    rig.write16(kControl, spu_reg::kControlIrqEnable);
    rig.write16(kTransferAddress, 0x1000 / 8);
    for (int i = 0; i < 3; ++i) {
        rig.write16(kDataPort, 0);
    }
    EXPECT_EQ(rig.read32(kIStat), 0u);
    rig.write16(kDataPort, 0); // moves the transfer address to 0x1008
    EXPECT_EQ(rig.read32(kIStat), kIrqSpuBit);
}

TEST(SpuInMachine, MachineTimeMakesFramesAtTheSampleRate) {
    // The machine hands the SPU its cycles in the run loop's batches; one second gives 44,100 frames, the
    // same ones that one SPU advance of a whole second makes.
    test::PsxMachineRig rig;
    Spu reference;
    const auto write = [&](std::uint32_t address, std::uint16_t value) {
        rig.write16(address, value);
        reference.writeRegister(address - kSpuRegisters, value);
    };
    write(kTransferAddress, 0x1000 / 8);
    write(kDataPort, 0x0700 | 0x0012); // filter 1, shift 2
    for (std::uint16_t i = 0; i < 7; ++i) {
        write(kDataPort, static_cast<std::uint16_t>(0x7F10 + 0x0F23 * i));
    }
    write(voiceRegister(0, spu_reg::kVoiceVolumeLeft), 0x3FFF);
    write(voiceRegister(0, spu_reg::kVoiceVolumeRight), 0x2000);
    write(voiceRegister(0, spu_reg::kVoicePitch), 0x0E00);
    write(voiceRegister(0, spu_reg::kVoiceStart), 0x1000 / 8);
    write(voiceRegister(0, spu_reg::kVoiceAdsrLow), 0x000F); // fastest attack, sustain at the top
    write(voiceRegister(0, spu_reg::kVoiceAdsrHigh), 0x0000);
    write(kMainVolumeLeft, 0x3FFF);
    write(kMainVolumeRight, 0x3FFF);
    write(kControl, kEnabledUnmuted);
    write(kKeyOn, 0x0001);

    for (std::uint64_t done = 0; done < kCyclesPerSecond; done += 256) {
        rig.machine.advance(256);
    }
    reference.advance(kCyclesPerSecond);
    const Spu& spu = rig.machine.spu;
    EXPECT_EQ(spu.frameCount, 44100u);
    EXPECT_EQ(spu.state->sampleCounter, 44100u);
    EXPECT_EQ(spu.state->rateAccumulator, 0u);
    ASSERT_EQ(reference.frameCount, 44100u);
    std::uint32_t loud = 0;
    for (std::uint64_t i = 0; i < 44100; ++i) {
        ASSERT_EQ(spu.outputRing[i], reference.outputRing[i]) << i;
        loud += spu.outputRing[i] != 0 ? 1 : 0;
    }
    EXPECT_GT(loud, 40000u) << "the voice plays";
    EXPECT_TRUE(*spu.state == *reference.state);

    // Half a frame more makes none; the rest of the frame makes one.
    rig.machine.advance(384);
    EXPECT_EQ(spu.frameCount, 44100u);
    rig.machine.advance(384);
    EXPECT_EQ(spu.frameCount, 44101u);
}

std::vector<std::uint32_t> drain(Spu& spu) {
    return test::drainSpuFrames(spu);
}

// Machine time in the run loop's batches of 256 cycles.
void advanceInBatches(test::PsxMachineRig& rig, std::uint64_t cycles) {
    for (std::uint64_t done = 0; done < cycles; done += 256) {
        rig.machine.advance(256);
    }
}

TEST(SpuInMachine, RestoredPlayingStateLeavesTheSilentPath) {
    // A machine that has gone silent (and produces its frames on the silent path) plays again exactly as
    // before once a state captured while a voice played is restored.
    test::PsxMachineRig rig;
    playLoopingVoice(rig);
    rig.write16(voiceRegister(0, spu_reg::kVoiceVolumeLeft), 0x3FFF);
    rig.write16(voiceRegister(0, spu_reg::kVoiceVolumeRight), 0x3FFF);
    rig.write16(voiceRegister(0, spu_reg::kVoiceAdsrLow), 0x000F);
    rig.write16(kMainVolumeLeft, 0x3FFF);
    rig.write16(kMainVolumeRight, 0x3FFF);
    rig.write16(kControl, kEnabledUnmuted);
    // The silent path needs the reverb at rest: its phase back at 0 (every 64 frames) and its position at 0,
    // which a write of the work area start gives. The captured state meets both, so only the playing voice
    // keeps it off the silent path.
    rig.machine.advance(768 * 128);
    rig.write16(kReverbStart, 0);
    drain(rig.machine.spu);
    const PsxMachineState playing = rig.machine.captureState();
    advanceInBatches(rig, 768 * 1024);
    const std::vector<std::uint32_t> first = drain(rig.machine.spu);

    rig.write16(kControl, 0); // every voice stops: silence
    rig.write16(kReverbStart, 0);
    advanceInBatches(rig, 768 * 3000);
    const std::vector<std::uint32_t> silent = drain(rig.machine.spu);
    ASSERT_EQ(silent.size(), 3000u);
    EXPECT_EQ(std::count(silent.begin(), silent.end(), 0u), 3000);

    ASSERT_TRUE(rig.machine.restoreState(playing));
    advanceInBatches(rig, 768 * 1024);
    EXPECT_EQ(drain(rig.machine.spu), first);
    EXPECT_GT(first.size() - static_cast<std::size_t>(std::count(first.begin(), first.end(), 0u)), 900u);
}

TEST(SpuInMachine, RestoredSweepStepsOnItsOwnFrame) {
    // Between their steps, the machine's single frames only count a voice's envelope and sweeps up to the
    // frame of the next step. A restored state brings its own counters: its sweep must step on its own
    // frame, not on the one the replaced state was counting towards.
    test::PsxMachineRig rig;
    playLoopingVoice(rig);
    rig.write16(voiceRegister(0, spu_reg::kVoiceAdsrVolume), 0x7FFF); // the attack holds it there
    rig.write16(voiceRegister(0, spu_reg::kVoiceVolumeLeft), 0x3000); // level 0x6000
    // A linear decrease by 8 at rate 0x50, one step every 512 frames.
    rig.write16(voiceRegister(0, spu_reg::kVoiceVolumeLeft), 0x8000 | 0x2000 | 0x50);
    rig.write16(voiceRegister(0, spu_reg::kVoiceVolumeRight), 0x3FFF);
    rig.write16(kMainVolumeLeft, 0x3FFF);
    rig.write16(kMainVolumeRight, 0x3FFF);
    rig.write16(kControl, kEnabledUnmuted);
    const SpuSweep& left = rig.machine.spu.state->voiceVolumes[0][0];

    advanceInBatches(rig, 768 * 500);
    drain(rig.machine.spu);
    const PsxMachineState beforeStep = rig.machine.captureState();
    EXPECT_EQ(left.level, 0x6000);
    advanceInBatches(rig, 768 * 100); // the step comes in frame 512
    const std::vector<std::uint32_t> expected = drain(rig.machine.spu);
    EXPECT_EQ(left.level, 0x6000 - 8);

    // Restored 88 frames after the step, when the next one is far away.
    ASSERT_TRUE(rig.machine.restoreState(beforeStep));
    advanceInBatches(rig, 768 * 100);
    EXPECT_EQ(left.level, 0x6000 - 8);
    EXPECT_EQ(drain(rig.machine.spu), expected);
}

} // namespace
} // namespace cx::psx
