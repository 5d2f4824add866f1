/*
 * Drives a sound chip model through its registers and its state record, and checks registers,
 * voices, block decoding, IRQs, DMA, CD input and mixed output. A test usually builds a fresh
 * harness, loads sample blocks into sound RAM through the data port, keys voices on, mixes a
 * number of frames and drains them from the output ring as packed stereo words. Many expectations
 * depend on exact frame counts, since at pitch 0x1000 a voice plays one sample per frame and a
 * block lasts 28 frames. Later tests compare a whole second by checksum, play one random script in
 * two batchings, and measure a tone with the external sox program.
 */
#include "psx/spu/spu.h"
#include "psx/spu/spu_dma_port.h"
#include "psx/spu/spu_registers.h"
#include "psx/spu/spu_voice.h"
#include "support/machine/spu_frames.h"
#include "support/temp_dir.h"
#include "support/writers/spu_adpcm_encoder.h"
#include "support/writers/wav_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace cx::psx {
namespace {

using namespace spu_reg;

// Both bits are needed to hear a voice. Without the enable bit every voice stops and the output is
// zero; without the unmute bit the voices reach neither the output nor the reverb input.
constexpr std::uint16_t kEnabledUnmuted = kControlEnable | kControlUnmute;
// The rate sits in bits 8..14 and bit 15 is clear, which selects a linear attack. The low byte is
// zero, so decay rate and sustain level are 0, but a voice held in attack does not get to them.
constexpr std::uint16_t kHoldAttack = 0x7F00; // attack rate 0x7F: the level stays where it is set

// The cast keeps the low 16 bits and reads them as signed, so 0x0001FFFF gives -1 whatever the
// right sample holds.
std::int16_t leftOf(std::uint32_t frame) {
    return static_cast<std::int16_t>(frame);
}
// The right sample is the high half, so 0xFFFF0001 gives -1 here and 1 from leftOf.
std::int16_t rightOf(std::uint32_t frame) {
    return static_cast<std::int16_t>(frame >> 16);
}

// A block of 28 equal nibbles with the given header and flags.
std::vector<std::uint8_t> flatBlock(std::uint8_t header, std::uint8_t flags, std::uint8_t nibble) {
    // All 16 bytes get the nibble in both halves, 7 becoming 0x77, and the first two are then
    // overwritten. The remaining 14 bytes hold the 28 samples. The nibble must be 0..15, or its
    // high bits would mix into the other half.
    std::vector<std::uint8_t> block(16, static_cast<std::uint8_t>(nibble | (nibble << 4)));
    block[0] = header;
    block[1] = flags;
    return block;
}

// Owns one Spu, so two harnesses share nothing. Register accesses check that the window accepts
// them, while tests reach through spu.state for fields that have no register or to force a value.
class SpuHarness {
public:
    Spu spu;

    std::uint16_t read(std::uint32_t offset) const {
        // A refused read is recorded as a failure and still returns this 0. EXPECT is used because
        // the ASSERT macros of GoogleTest cannot be used in a function that returns a value.
        std::uint16_t value = 0;
        EXPECT_TRUE(spu.readRegister(offset, value)) << std::hex << offset;
        return value;
    }
    void write(std::uint32_t offset, std::uint16_t value) {
        EXPECT_TRUE(spu.writeRegister(offset, value)) << std::hex << offset;
    }
    // Copies bytes into sound RAM through the transfer address and the data port.
    void upload(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        // The register counts units of 8 bytes, so 0x1000 is written as 0x200 and an address that
        // is not a multiple of 8 is rounded down. The upload leaves the transfer address just past
        // the data, which can itself touch the IRQ address.
        write(kTransferAddress, static_cast<std::uint16_t>(address / 8));
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            // The port takes 16 bits at a time, low byte first. An odd last byte is paired with a
            // zero, which also overwrites the byte after it in sound RAM.
            const std::uint8_t high = i + 1 < bytes.size() ? bytes[i + 1] : 0;
            write(kDataPort, static_cast<std::uint16_t>(bytes[i] | (high << 8)));
        }
    }
    // A voice at full fixed volume that holds its envelope at 0x7FFF.
    void startVoice(std::uint32_t voice, std::uint32_t address, std::uint16_t pitch) {
        write(voiceRegister(voice, kVoiceVolumeLeft), 0x3FFF);
        write(voiceRegister(voice, kVoiceVolumeRight), 0x3FFF);
        write(voiceRegister(voice, kVoicePitch), pitch);
        // The start address has to be written before the key on, which copies it into the voice's
        // current address.
        write(voiceRegister(voice, kVoiceStart), static_cast<std::uint16_t>(address / 8));
        write(voiceRegister(voice, kVoiceAdsrLow), kHoldAttack);
        write(voiceRegister(voice, kVoiceAdsrHigh), 0);
        // Voices 0..15 have their bit in the low register and 16..23 in the high one, so voice 23
        // is bit 7 of the high register. Writing one bit leaves the other voices as they are.
        write(voice < 16 ? kKeyOnLow : kKeyOnHigh, static_cast<std::uint16_t>(1u << (voice % 16)));
        // This must follow the key on, which resets the envelope level to 0. The held attack then
        // keeps the level at 0x7FFF, so a test can work out output samples exactly.
        write(voiceRegister(voice, kVoiceAdsrVolume), 0x7FFF);
    }
    void enable() {
        // A fixed volume decodes to twice its value, so 0x3FFF becomes 0x7FFE, one step short of
        // the largest level 0x7FFF. Tests that need 0x7FFF write the current main volume instead.
        write(kMainVolumeLeft, 0x3FFF);
        write(kMainVolumeRight, 0x3FFF);
        write(kControl, kEnabledUnmuted);
    }
    // Returns everything in the output ring, including frames left by earlier mixing. Asking for
    // more than kSpuOutputRingFrames loses the oldest ones. Call it with small counts to stop at
    // an exact frame inside a block.
    std::vector<std::uint32_t> render(std::uint64_t frames) {
        spu.mixFrames(frames);
        return drain();
    }
    std::vector<std::uint32_t> drain() { return cx::test::drainSpuFrames(spu); }
};

TEST(Spu, ResetRegisterWindowAndStatus) {
    SpuHarness h;
    EXPECT_EQ(h.read(kStatus), 0);
    EXPECT_EQ(h.read(kEndxLow), 0);
    EXPECT_EQ(h.read(kEndxHigh), 0);
    EXPECT_EQ(h.read(kDataPort), 0xFFFF);
    // Bytes 0 and 3 are 0x80, which stands for unity: CD left goes to the left and CD right to the
    // right. The two middle bytes, which cross the channels, are 0.
    EXPECT_EQ(h.spu.state->cdAudioVolume, 0x80000080u);
    // Level 1 lies on the cycle of 65,535 values. The one level outside it, 0xFFFF, is its own
    // successor and would keep the noise constant.
    EXPECT_EQ(h.spu.state->noiseLevel, 1);
    EXPECT_TRUE(isValidSpuState(*h.spu.state));

    std::uint16_t value = 0x1234;
    // These are an odd offset, the window's last byte, the first two halfwords past the end, and
    // an offset that wraps to 0 when 2 is added, which a bounds check written as offset + 2 would
    // let through.
    for (const std::uint32_t offset : {1u, kWindowEnd - 1, kWindowEnd, kWindowEnd + 2, 0xFFFFFFFEu}) {
        EXPECT_FALSE(h.spu.readRegister(offset, value)) << std::hex << offset;
        EXPECT_FALSE(h.spu.writeRegister(offset, 0)) << std::hex << offset;
    }
    // The last halfword of the window is still readable, which pins the upper bound from the
    // inside.
    EXPECT_TRUE(h.spu.readRegister(kWindowEnd - 2, value));

    // SPUSTAT mirrors SPUCNT bits 0..5 and adds the DMA request bits of the transfer mode.
    const struct {
        // Bits 4..5 select the transfer mode. 0x0025 has mode 2 and requests a DMA write, 0x0035
        // has mode 3 and requests a read, and 0x0010 has mode 1 and requests nothing. The last
        // case sets only bits above 5, except the IRQ enable, and none of them appear in the
        // status.
        std::uint16_t control;
        std::uint16_t status;
    } cases[] = {{0x0025, 0x0025 | kStatusDmaRequest | kStatusDmaWriteRequest},
                 {0x0035, 0x0035 | kStatusDmaRequest | kStatusDmaReadRequest},
                 {0x0010, 0x0010},
                 {0xFFC0 & ~kControlIrqEnable, 0x0000}};
    for (const auto& c : cases) {
        h.write(kControl, c.control);
        EXPECT_EQ(h.read(kStatus), c.status) << std::hex << c.control;
    }
    // The last case left bits 0..5 of the control register clear, so the busy bit is the only one
    // expected.
    h.spu.state->dmaBusy = true;
    EXPECT_EQ(h.read(kStatus), kStatusTransferBusy);

    // SPUSTAT, ENDX and the current voice volumes are not written; the written SPUCNT is stored.
    h.write(kStatus, 0xFFFF);
    h.write(kEndxLow, 0xFFFF);
    h.write(kCurrentVoiceVolume, 0x1111);
    EXPECT_EQ(h.read(kEndxLow), 0);
    EXPECT_EQ(h.read(kCurrentVoiceVolume), 0);
    EXPECT_EQ(h.read(kControl), 0xFFC0 & ~kControlIrqEnable);

    // By now the control register and the DMA flag differ from their initial values. Comparing the
    // whole state with a new Spu also catches a field that reset forgets.
    h.spu.reset();
    EXPECT_EQ(*h.spu.state, *Spu().state);
}

TEST(Spu, VolumeRegistersMirrorTheirLevels) {
    SpuHarness h;
    h.write(voiceRegister(3, kVoiceVolumeLeft), 0x3FFF);
    h.write(voiceRegister(3, kVoiceVolumeRight), 0x4000);
    // The low 15 bits are a signed number that is doubled. 0x3FFF gives 0x7FFE, while 0x4000 means
    // -0x4000 and gives -0x8000, read back as 0x8000.
    EXPECT_EQ(h.read(currentVoiceVolume(3, 0)), 0x7FFE);
    EXPECT_EQ(h.read(currentVoiceVolume(3, 1)), 0x8000);
    EXPECT_EQ(h.read(voiceRegister(3, kVoiceVolumeLeft)), 0x3FFF) << "the written value is kept";

    h.write(kMainVolumeRight, 0x2000);
    EXPECT_EQ(h.read(kCurrentMainRight), 0x4000);
    h.write(kCurrentMainLeft, 0x1234); // the current main volume can be set directly
    // A write to the current volume has to reach both the level used for mixing and the register
    // that mirrors it, since state validation rejects a pair that differs.
    EXPECT_EQ(h.spu.state->mainVolume[0].level, 0x1234);
    EXPECT_EQ(h.read(kCurrentMainLeft), 0x1234);

    // The current ADSR volume keeps 15 bits.
    h.write(voiceRegister(5, kVoiceAdsrVolume), 0xFFFF);
    EXPECT_EQ(h.spu.state->voices[5].adsrLevel, 0x7FFF);
    EXPECT_EQ(h.read(voiceRegister(5, kVoiceAdsrVolume)), 0x7FFF);
    EXPECT_TRUE(isValidSpuState(*h.spu.state));
}

TEST(Spu, KeyOnDropsTheStartAddressLowBitAndKeyOffReleases) {
    SpuHarness h;
    // Blocks are 16 bytes but the register counts 8, so 0x0201 would be 0x1008, in the middle of a
    // block. Dropping the low bit gives 0x200 * 8 = 0x1000, and the repeat value 0x0401 gives
    // 0x2000 in the same way.
    h.write(voiceRegister(0, kVoiceStart), 0x0201);
    h.write(voiceRegister(0, kVoiceRepeat), 0x0401);
    // A level other than zero, so that the key on can be seen to clear both the envelope and its
    // register.
    h.write(voiceRegister(0, kVoiceAdsrVolume), 0x1234);
    // Bits 0, 1 and 23 are set. Keying on voice 0 must clear bit 0 alone, leaving 0x800002, and
    // keying on voice 23 later leaves 0x000002.
    h.spu.state->endx = 0x800003;
    h.write(kKeyOnLow, 0x0001);
    const SpuVoice& voice = h.spu.state->voices[0];
    EXPECT_EQ(voice.address, 0x1000u);
    EXPECT_EQ(voice.repeatAddress, 0x2000u);
    EXPECT_EQ(voice.adsrPhase, SpuAdsrPhase::Attack);
    EXPECT_EQ(voice.adsrLevel, 0);
    EXPECT_TRUE(voice.active);
    EXPECT_TRUE(voice.firstBlock);
    EXPECT_FALSE(voice.repeatOverride) << "a key on clears the voice";
    EXPECT_EQ(h.read(voiceRegister(0, kVoiceAdsrVolume)), 0);
    EXPECT_EQ(h.spu.state->endx, 0x800002u);

    h.write(kKeyOnHigh, 0x0180); // voice 23 from the high register; bits above 7 ignored
    EXPECT_TRUE(h.spu.state->voices[23].active);
    EXPECT_EQ(h.spu.state->endx, 0x000002u);

    h.write(kKeyOffLow, 0x0003); // voice 1 is not active and stays off
    EXPECT_EQ(voice.adsrPhase, SpuAdsrPhase::Release);
    EXPECT_EQ(h.spu.state->voices[1].adsrPhase, SpuAdsrPhase::Off);
    EXPECT_TRUE(isValidSpuState(*h.spu.state));
}

TEST(Spu, LoopEndFlagsStopOrRepeatTheVoice) {
    const struct {
        std::uint8_t flags;
        bool activeAfter;
        std::uint32_t addressAfter;
    } cases[] = {
        {0x01, false, 0x2000}, // loop end without repeat: the voice ends
        {0x03, true, 0x2000},  // loop end with repeat: continues at the repeat address
        {0x00, true, 0x1010},  // any other block continues with the next one
    };
    for (const auto& c : cases) {
        SpuHarness h;
        h.enable();
        h.upload(0x1000, flatBlock(0x00, c.flags, 1));
        // The repeat address is set before the key on, which keeps it. The 0x03 case can therefore
        // jump to 0x2000, far from the block that follows at 0x1010.
        h.write(voiceRegister(2, kVoiceRepeat), 0x2000 / 8);
        h.startVoice(2, 0x1000, 0x1000);
        // After 27 of the 28 samples the block's flags must not have acted yet. The next single
        // frame finishes the block and applies them.
        h.render(27);
        EXPECT_TRUE(h.spu.state->voices[2].active);
        EXPECT_EQ(h.spu.state->endx, 0u);
        h.render(1);
        const SpuVoice& voice = h.spu.state->voices[2];
        EXPECT_EQ(voice.active, c.activeAfter) << int(c.flags);
        EXPECT_EQ(voice.address, c.addressAfter) << int(c.flags);
        // Voice 2 owns bit 2, value 4. The bit reports that a loop end was reached, so it is set
        // whether the voice stops or repeats.
        EXPECT_EQ(h.spu.state->endx, (c.flags & 1) ? 4u : 0u) << int(c.flags);
        EXPECT_EQ(h.read(kEndxLow), (c.flags & 1) ? 4 : 0);
        EXPECT_FALSE(voice.firstBlock);
        if (!c.activeAfter) {
            EXPECT_EQ(voice.adsrPhase, SpuAdsrPhase::Off);
            EXPECT_EQ(h.read(voiceRegister(2, kVoiceAdsrVolume)), 0);
        }
        EXPECT_TRUE(isValidSpuState(*h.spu.state)) << int(c.flags);
    }
}

TEST(Spu, LoopStartMovesTheRepeatAddressUnlessTheGuestSetIt) {
    for (const bool guestWritesRepeat : {false, true}) {
        SpuHarness h;
        h.enable();
        std::vector<std::uint8_t> blocks = flatBlock(0, 0x04, 1); // loop start
        const auto second = flatBlock(0, 0x04, 1);                // loop start again
        blocks.insert(blocks.end(), second.begin(), second.end());
        h.upload(0x3000, blocks);
        h.startVoice(0, 0x3000, 0x1000);
        // One frame is enough to decode the first block, whose loop start flag moves the repeat
        // address to 0x3000. The register follows in units of 8 bytes, as 0x600.
        h.render(1);
        EXPECT_EQ(h.spu.state->voices[0].repeatAddress, 0x3000u);
        EXPECT_EQ(h.read(voiceRegister(0, kVoiceRepeat)), 0x3000 / 8);
        h.render(27); // into the second block
        EXPECT_FALSE(h.spu.state->voices[0].firstBlock);
        if (guestWritesRepeat) {
            // Written between the two blocks, so the second loop start meets a repeat address that
            // the guest has chosen and must leave it alone. 0x5001 loses its low bit, and 0x5000 *
            // 8 = 0x28000.
            h.write(voiceRegister(0, kVoiceRepeat), 0x5001);
        }
        h.render(1);
        const std::uint32_t expected = guestWritesRepeat ? 0x28000 : 0x3010;
        EXPECT_EQ(h.spu.state->voices[0].repeatAddress, expected);
        EXPECT_TRUE(isValidSpuState(*h.spu.state));
    }
}

TEST(Spu, AdpcmBlocksDecodeWithShiftFilterAndHistory) {
    SpuState state;
    SpuVoice& voice = state.voices[0];
    // Calls the decoder directly, without mixing. The address is set again for each block, but the
    // two history values carry over from one call to the next, so the cases whose filter uses them
    // set them first.
    const auto decode = [&](std::uint8_t header, std::uint8_t nibble) {
        const auto block = flatBlock(header, 0, nibble);
        std::memcpy(&state.soundRam[0x100], block.data(), 16);
        voice.address = 0x100;
        decodeBlock(state, 0);
    };
    // The header's low nibble is the shift and its high nibble the filter. A sample nibble starts
    // in the top 4 bits, so 7 becomes 0x7000, and a shift right by 12 brings back 7.
    decode(0x0C, 0x7); // shift 12, filter 0: the nibble itself
    EXPECT_EQ(voice.samples[0], 7);
    EXPECT_EQ(voice.samples[27], 7);
    // Nibbles are signed, so 8 means -8, and -8 * 4096 is -32768, the lowest 16-bit sample.
    decode(0x00, 0x8); // shift 0: -8 << 12
    EXPECT_EQ(voice.samples[0], -0x8000);
    EXPECT_EQ(voice.samples[28], 7) << "the previous block's tail is kept for interpolation";
    // 1 * 4096 shifted right by 9 is 8. Shifting by the 13 in the header would give 0.
    decode(0x0D, 0x1); // shifts 13..15 act as 9
    EXPECT_EQ(voice.samples[0], 8);

    voice.adpcmHistory1 = 1000;
    voice.adpcmHistory2 = 0;
    // Each output becomes the history of the next sample: 1000 * 60 / 64 is 937.5, floored to 937,
    // and 937 * 60 / 64 is 878.4, floored to 878.
    decode(0x1C, 0x0); // filter 1: v = h1 * 60 / 64
    EXPECT_EQ(voice.samples[0], 937);
    EXPECT_EQ(voice.samples[1], 878);
    voice.adpcmHistory1 = 100;
    voice.adpcmHistory2 = -100;
    decode(0x2C, 0x0); // filter 2: floor(100 * 115 / 64) + floor(-100 * -52 / 64)
    EXPECT_EQ(voice.samples[0], 179 + 81);
    voice.adpcmHistory1 = -1;
    voice.adpcmHistory2 = 0;
    // The history of -1 would lower the result if a filter weighted it. The plain 1 shows that the
    // history is ignored.
    decode(0x5C, 0x1); // filter 5 and above act as 0
    EXPECT_EQ(voice.samples[0], 1);
    voice.adpcmHistory1 = 32767;
    voice.adpcmHistory2 = 0;
    // The header works out to 0x40. The nibble alone gives 7 * 4096 = 28672, and the weighted
    // history lifts the sum over 32767, so the clamp decides the result.
    decode(0x4C - 0x0C + 0x00, 0x7); // filter 4, shift 0: clamped to 16 bits
    EXPECT_EQ(voice.samples[0], 32767);
    EXPECT_EQ(voice.blockFlags, 0);
    EXPECT_TRUE(voice.decoded);
}

TEST(Spu, InterpolationTableIsThePublishedOne) {
    // The published table, entries 0x000..0x1FF in order as decimal numbers.
    std::ifstream in(cx::test::testDataDir() / "spu-gauss-table.txt");
    ASSERT_TRUE(in) << "test data missing";
    std::vector<int> values;
    for (int value = 0; in >> value;) {
        values.push_back(value);
    }
    // Reading stops both at the end and at text that is not a number. Only the first sets eof, so
    // a damaged table is reported instead of being taken for a short one.
    ASSERT_TRUE(in.eof()) << "not a number after entry " << values.size();
    // This has to be an ASSERT, because the loop below indexes the list up to 511.
    ASSERT_EQ(values.size(), 512u);
    for (std::size_t i = 0; i < 512; ++i) {
        EXPECT_EQ(kSpuGaussTable[i], values[i]) << i;
    }
}

TEST(Spu, AdvanceProducesAFrameEvery768CyclesAndKeepsTwoSeconds) {
    SpuHarness h;
    // One cycle short of a frame gives no frame. The cycles are kept, so the single cycle that
    // follows completes it and leaves no remainder.
    h.spu.advance(767);
    EXPECT_EQ(h.spu.frameCount, 0u);
    h.spu.advance(1);
    EXPECT_EQ(h.spu.frameCount, 1u);
    EXPECT_EQ(h.spu.state->rateAccumulator, 0u);

    // Single cycles and odd batches carry the remainder exactly.
    SpuHarness single;
    for (int i = 0; i < 768 * 3 - 1; ++i) {
        single.spu.advance(1);
    }
    EXPECT_EQ(single.spu.state->sampleCounter, 2u);
    single.spu.advance(1);
    EXPECT_EQ(single.spu.state->sampleCounter, 3u);
    SpuHarness batches;
    batches.spu.advance(1000);
    batches.spu.advance(1000);
    // The three batches add up to 2303 cycles, one less than 3 * 768 = 2304. Two frames are out
    // and the next cycle yields the third, just as with single cycles.
    batches.spu.advance(303);
    EXPECT_EQ(batches.spu.state->sampleCounter, 2u);
    batches.spu.advance(1);
    EXPECT_EQ(batches.spu.state->sampleCounter, 3u);

    SpuHarness silence;
    // One frame more than the ring holds. sampleCounter counts all 88,201, frameCount stops at the
    // capacity and the difference is counted as dropped. Both indices are equal in a full ring, so
    // frameCount has to tell full from empty.
    silence.spu.advance(768ull * 88201);
    EXPECT_EQ(silence.spu.frameCount, 88200u);
    EXPECT_EQ(silence.spu.droppedFrames, 1u);
    EXPECT_EQ(silence.spu.readIndex, 0u);
    EXPECT_EQ(silence.spu.writeIndex, 0u);
    EXPECT_EQ(silence.spu.state->sampleCounter, 88201u);
    // Into a full ring, each new frame pushes out the oldest. Five frames therefore move both
    // indices by 5 and raise the dropped count from 1 to 6.
    silence.spu.advance(768 * 5);
    EXPECT_EQ(silence.spu.frameCount, 88200u);
    EXPECT_EQ(silence.spu.droppedFrames, 6u);
    EXPECT_EQ(silence.spu.readIndex, 5u);
    EXPECT_EQ(silence.spu.writeIndex, 5u);
}

TEST(Spu, FullRingDropsTheOldestFrame) {
    SpuHarness h;
    h.enable();
    h.spu.state->cdRingCount = 0;
    h.write(kCdVolumeLeft, 0x7FFF);
    h.write(kControl, kEnabledUnmuted | kControlCdAudio); // CD audio on, so each frame can be told apart
    std::vector<std::uint32_t> cd;
    for (std::uint32_t i = 1; i <= 8; ++i) {
        // The left half rises from 256 to 2048 and the right half stays 0, so the order of the
        // frames can be read from the output.
        cd.push_back(i * 256);
    }
    // Leaves four slots free. The CD data is appended only afterwards, so these frames are silent,
    // and the eight that follow overwrite the four oldest.
    h.spu.mixFrames(kSpuOutputRingFrames - 4);
    EXPECT_EQ(h.spu.appendCdAudio(cd), 8u);
    h.spu.mixFrames(8);
    EXPECT_EQ(h.spu.frameCount, kSpuOutputRingFrames);
    EXPECT_EQ(h.spu.droppedFrames, 4u);
    const auto frames = h.drain();
    // An ASSERT, since the checks below index backwards from the end of the list.
    ASSERT_EQ(frames.size(), kSpuOutputRingFrames);
    EXPECT_EQ(h.spu.frameCount, 0u);
    // The last eight frames carry the rising CD input, the one before them none.
    EXPECT_EQ(frames[frames.size() - 9], 0u);
    // The bound i + 1 stops at the last pair, so all eight frames are compared with their
    // neighbour without reading past the end.
    for (std::size_t i = frames.size() - 8; i + 1 < frames.size(); ++i) {
        EXPECT_GT(leftOf(frames[i + 1]), leftOf(frames[i])) << i;
    }
    EXPECT_GT(leftOf(frames[frames.size() - 8]), 0);
}

TEST(Spu, CdInputMixesThroughItsVolumes) {
    const struct {
        // A byte of 0x80 is unity. With 0x40 everywhere each side gets half of both inputs: 0x7FFF
        // / 2 floors to 0x3FFF, and two of those make 0x7FFE. With 0xFF everywhere the sum is
        // almost four times the input and is clamped to 16 bits.
        std::uint32_t packedVolume;
        std::int16_t left;
        std::int16_t right;
        std::int16_t cdLeft;
        std::int16_t cdRight;
    } cases[] = {
        {0x80000080, 0x4000, 0, 0x4000, 0},
        {0x80000080, -0x4000, 0x1000, -0x4000, 0x1000},
        {0x00808000, 0x1000, 0x2000, 0x2000, 0x1000}, // swapped
        {0x40404040, 0x7FFF, 0x7FFF, 0x7FFE, 0x7FFE}, // mono: half of each
        {0xFFFFFFFF, 0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}, // clamped
        {0xFFFFFFFF, -0x8000, -0x8000, -0x8000, -0x8000},
    };
    for (const auto& c : cases) {
        SpuHarness h;
        h.write(kMainVolumeLeft, 0x3FFF);
        h.write(kMainVolumeRight, 0x3FFF);
        h.write(kCdVolumeLeft, 0x7FFF);
        h.write(kCdVolumeRight, 0x7FFF);
        h.write(kControl, kEnabledUnmuted | kControlCdAudio);
        // A fixed volume register decodes to even levels, so it cannot give 0x7FFF. The level is
        // set here and also through the current volume registers, which keeps level and mirror
        // equal.
        h.spu.state->mainVolume[0].level = 0x7FFF; // unity, for an exact comparison
        h.spu.state->mainVolume[1].level = 0x7FFF;
        h.write(kCurrentMainLeft, 0x7FFF);
        h.write(kCurrentMainRight, 0x7FFF);
        h.spu.state->cdAudioVolume = c.packedVolume;
        // The cast to 16 bits unsigned comes first because a negative left sample would otherwise
        // fill the right half with its sign bits. -0x4000 becomes 0x0000C000.
        const std::uint32_t frame = static_cast<std::uint16_t>(c.left) |
                                    (static_cast<std::uint32_t>(static_cast<std::uint16_t>(c.right)) << 16);
        h.spu.appendCdAudio(std::vector<std::uint32_t>{frame});
        // Only one CD frame was queued, so the second output frame shows what an empty ring
        // contributes, which is zero.
        const auto out = h.render(2);
        // x * 0x7FFF / 32768 twice (CD volume, main volume), floored.
        const auto through = [](std::int32_t v) { return ((((v * 0x7FFF) >> 15) * 0x7FFF) >> 15); };
        // For 0x4000 the first product is 16383.5, floored to 0x3FFF, and the second 16382.5,
        // floored to 0x3FFE. Flooring once at the end could give a different last bit.
        EXPECT_EQ(leftOf(out[0]), through(c.cdLeft)) << std::hex << c.packedVolume;
        EXPECT_EQ(rightOf(out[0]), through(c.cdRight)) << std::hex << c.packedVolume;
        EXPECT_EQ(out[1], 0u) << "the CD ring is empty again";
        EXPECT_EQ(h.spu.state->cdRingCount, 0);
    }

    // The ring is consumed even while the SPU is off, and refuses frames when full.
    SpuHarness off;
    std::vector<std::uint32_t> many(kSpuCdAudioRingFrames + 5, 0x00010001);
    // The return value is the number of frames taken, so the five that do not fit are refused and
    // the queued ones stay.
    EXPECT_EQ(off.spu.appendCdAudio(many), kSpuCdAudioRingFrames);
    off.spu.mixFrames(3);
    EXPECT_EQ(off.spu.state->cdRingCount, kSpuCdAudioRingFrames - 3);
    // A consumed slot is zeroed. Slot 5 was never consumed, so the later check on it shows that
    // clearing wipes the waiting frames as well as resetting the count.
    EXPECT_EQ(off.spu.state->cdAudioRing[0], 0u);
    EXPECT_TRUE(isValidSpuState(*off.spu.state));
    off.spu.clearCdAudio();
    EXPECT_EQ(off.spu.state->cdRingCount, 0);
    EXPECT_EQ(off.spu.state->cdAudioRing[5], 0u);
}

TEST(Spu, MutingSilencesDryPathAndReverbInputButNotReverbOutput) {
    // The reverb output reads comb 1 at a work-area word that holds a constant; with bit 7 clear nothing is
    // written, so that output is steady.
    const auto run = [](std::uint16_t control, bool withVoice) {
        SpuHarness h;
        std::vector<std::uint8_t> ram(0x100, 0);
        for (std::size_t i = 0; i < ram.size(); i += 2) {
            ram[i] = 0x00;
            ram[i + 1] = 0x20; // 0x2000 in every word
        }
        h.upload(0x70000, ram);
        h.upload(0x1000, flatBlock(0x0C, 0x03, 7));
        h.write(kReverbStart, 0x70000 / 8);
        h.write(kReverbComb1Volume, 0x4000);     // vCOMB1
        // Reverb addresses count 8 bytes, so 0x10 is byte 0x80 of the work area. The position
        // moves one 2-byte word every second frame, 64 bytes in 64 frames, and the reads stay
        // below 0xC0, inside the 0x100 bytes filled with 0x2000.
        h.write(kReverbComb1Left, 0x10);         // mLCOMB1
        h.write(kReverbComb1Right, 0x10);        // mRCOMB1
        h.write(kReverbApf2Volume, 0x7FFF);      // vAPF2
        h.write(kReverbVolumeLeft, 0x7FFF);      // vLOUT
        h.write(kReverbVolumeRight, 0x7FFF);     // vROUT
        h.write(kEchoLow, 1);                    // EON voice 0
        h.write(kReverbInputVolumeLeft, 0x7FFF); // vLIN
        h.write(kMainVolumeLeft, 0x3FFF);
        h.write(kMainVolumeRight, 0x3FFF);
        if (withVoice) {
            h.startVoice(0, 0x1000, 0x1000);
        }
        // Switched on last, so the reverb registers, the volumes and the voice are all in place
        // before the first frame is mixed.
        h.write(kControl, control);
        return h.render(64);
    };
    // The two runs differ only in the voice. They must match frame for frame, and the loop below
    // makes sure they do not match merely because both are silent.
    const auto mutedWithVoice = run(kControlEnable, true);
    const auto mutedSilent = run(kControlEnable, false);
    EXPECT_EQ(mutedWithVoice, mutedSilent) << "no voice reaches the output or the reverb while muted";
    bool reverbPlays = false;
    for (const std::uint32_t frame : mutedSilent) {
        reverbPlays |= frame != 0;
    }
    EXPECT_TRUE(reverbPlays);
    EXPECT_NE(run(kEnabledUnmuted, true), mutedSilent);
    const auto disabled = run(0, true);
    EXPECT_EQ(disabled, std::vector<std::uint32_t>(64, 0));
}

TEST(Spu, IrqFlagOnTouchesOfTheIrqBlock) {
    const struct {
        const char* what;
        std::function<void(SpuHarness&)> touch;
        bool raises;
    } cases[] = {
        {"transfer address write", [](SpuHarness& h) { h.write(kTransferAddress, 0x200); }, true},
        {"data port write into the block",
         [](SpuHarness& h) {
             // The port writes to 0xFF8, 0xFFA and 0xFFC without touching the IRQ address. The
             // fourth write is still below it, but advancing the transfer address to 0x1000 raises
             // the flag.
             h.write(kTransferAddress, 0x1FF); // 0xFF8
             for (int i = 0; i < 3; ++i) {
                 h.write(kDataPort, 1);
             }
             EXPECT_FALSE(h.spu.state->irqFlag);
             h.write(kDataPort, 1); // at 0xFFE, leaving the transfer address at 0x1000
         },
         true},
        {"data port read",
         [](SpuHarness& h) {
             // Set directly because the register can only express multiples of 8. The access at
             // 0x1006 is not at the IRQ address itself but in the same 8-byte unit, and it counts.
             h.spu.state->transferAddress = 0x1006;
             h.spu.readDataPort();
         },
         true},
        {"data port far away",
         [](SpuHarness& h) {
             h.write(kTransferAddress, 0x300);
             h.write(kDataPort, 1);
         },
         false},
        {"voice block read",
         [](SpuHarness& h) {
             h.upload(0x0FF0, flatBlock(0, 0x00, 0));
             h.write(kTransferAddress, 0);
             // The upload of 16 bytes at 0x0FF0 ended with the transfer address at 0x1000 and
             // raised the flag. It is cleared here, after the address has moved away, so that only
             // the voice can raise it again.
             h.spu.state->irqFlag = false;
             h.enable();
             // enable() wrote the control register without the IRQ bit, so the bit has to be set
             // again before the voice starts.
             h.write(kControl, kEnabledUnmuted | kControlIrqEnable);
             h.startVoice(0, 0x0FF0, 0x1000);
             h.render(1);
             EXPECT_FALSE(h.spu.state->irqFlag) << "the block before the IRQ address";
             // Together with the first frame this makes 29, one more than a block holds, so the
             // voice has gone on to the block at 0x1000.
             h.render(28);
         },
         true},
    };
    for (const auto& c : cases) {
        SpuHarness h;
        h.write(kIrqAddress, 0x200); // byte address 0x1000
        h.write(kControl, kControlIrqEnable);
        c.touch(h);
        EXPECT_EQ(h.spu.state->irqFlag, c.raises) << c.what;
        EXPECT_EQ((h.read(kStatus) & kStatusIrq) != 0, c.raises) << c.what;
        // Clearing the enable bit acknowledges the IRQ: the flag must drop with it, in the cases
        // that never raised it too.
        h.write(kControl, h.read(kControl) & ~kControlIrqEnable);
        EXPECT_FALSE(h.spu.state->irqFlag) << c.what;
    }

    SpuHarness disabled;
    disabled.write(kIrqAddress, 0x200);
    disabled.write(kTransferAddress, 0x200);
    EXPECT_FALSE(disabled.spu.state->irqFlag) << "IRQs need SPUCNT bit 6";
}

TEST(Spu, DmaPortMovesWordsOnlyInItsTransferMode) {
    SpuHarness h;
    SpuDmaPort port(&h.spu);
    DmaPort& base = port;
    // Starts as a marker value, so the checks below show that a refused read sets the word to 0
    // and does not leave it untouched.
    std::uint32_t word = 0xDEAD;
    EXPECT_FALSE(base.ready());
    EXPECT_FALSE(base.writeWord(0x11223344));
    EXPECT_FALSE(base.readWord(word));
    EXPECT_EQ(word, 0u);

    h.write(kTransferAddress, 0x10);
    h.write(kControl, transferMode(kTransferDmaWrite));
    EXPECT_TRUE(base.ready());
    EXPECT_TRUE(base.writeWord(0x11223344));
    EXPECT_TRUE(base.writeWord(0x55667788));
    EXPECT_FALSE(base.readWord(word));
    // Words are stored low byte first from 0x10 * 8 = 0x80, so 0x44 comes first and 0x11 last. Two
    // words take 8 bytes and leave the transfer address at 0x88.
    EXPECT_EQ(h.spu.state->soundRam[0x80], 0x44);
    EXPECT_EQ(h.spu.state->soundRam[0x83], 0x11);
    EXPECT_EQ(h.spu.state->soundRam[0x87], 0x55);
    EXPECT_EQ(h.spu.state->transferAddress, 0x88u);

    h.write(kTransferAddress, 0x10);
    h.write(kControl, transferMode(kTransferDmaRead));
    EXPECT_TRUE(base.ready());
    EXPECT_FALSE(base.writeWord(0));
    EXPECT_TRUE(base.readWord(word));
    EXPECT_EQ(word, 0x11223344u);
    EXPECT_TRUE(base.readWord(word));
    EXPECT_EQ(word, 0x55667788u);

    h.write(kControl, transferMode(kTransferManualWrite)); // not a DMA mode
    EXPECT_FALSE(base.ready());

    // The data port wraps at the end of sound RAM.
    h.write(kTransferAddress, 0xFFFF);
    h.write(kDataPort, 0xA1B2);
    h.write(kDataPort, 0xC3D4);
    EXPECT_EQ(h.spu.state->soundRam[0x7FFF8], 0xB2);
    EXPECT_EQ(h.spu.state->soundRam[0x7FFFA], 0xD4);
    // The last halfword of sound RAM. Its high byte lands at 0x7FFFF and the transfer address then
    // wraps to 0 instead of leaving the RAM.
    h.spu.state->transferAddress = 0x7FFFE;
    h.write(kDataPort, 0x0102);
    EXPECT_EQ(h.spu.state->soundRam[0x7FFFF], 0x01);
    EXPECT_EQ(h.spu.state->transferAddress, 0u);
}

TEST(Spu, DisablingTheSpuStopsEveryVoice) {
    SpuHarness h;
    h.enable();
    h.upload(0x1000, flatBlock(0x0C, 0x03, 7));
    h.startVoice(0, 0x1000, 0x1000);
    h.startVoice(9, 0x1000, 0x800);
    h.render(10);
    // Drops the enable bit but keeps unmute, so the silence that follows comes from the stopped
    // voices and not from muting.
    h.write(kControl, kControlUnmute);
    for (const std::uint32_t n : {0u, 9u}) {
        const SpuVoice& voice = h.spu.state->voices[n];
        EXPECT_FALSE(voice.active);
        EXPECT_EQ(voice.adsrPhase, SpuAdsrPhase::Off);
        EXPECT_EQ(voice.adsrLevel, 0);
        EXPECT_EQ(voice.output, 0);
        EXPECT_EQ(h.read(voiceRegister(n, kVoiceAdsrVolume)), 0);
    }
    EXPECT_TRUE(isValidSpuState(*h.spu.state));
    EXPECT_EQ(h.render(5), std::vector<std::uint32_t>(5, 0));
}

TEST(Spu, PitchModulationScalesByThePreviousVoice) {
    // Voice 0 plays the (held) noise level, so its output is exact; voice 1 advances at its pitch times
    // (voice 0's output + 0x8000) / 0x8000.
    const struct {
        // The level passes the envelope first: 0x4000 * 0x7FFF / 0x8000 gives 0x3FFF. The step
        // 0xBFF is 3071, and 28 * 3071 / 4096 = 20.99 puts the voice at sample 20. At 0x7FFF the
        // step is 4095 and 27.99 gives 27, just short of the next block.
        std::uint16_t noiseLevel;
        std::uint16_t voice1Pitch;
        std::uint32_t positionAfter28;
    } cases[] = {
        {0x0000, 0x0800, 14}, // factor 1.0
        {0x8000, 0x0800, 0},  // output -0x7FFF: factor 1 / 0x8000, a step of 0
        {0x4000, 0x0800, 20}, // output 0x3FFF: step 0x800 * 0xBFFF / 0x8000 = 0xBFF
        {0x7FFF, 0x0800, 27}, // step 0xFFF
        {0x7FFF, 0x3000,
         27}, // 0x5FFD, limited to 0x3FFF: 28 * 0x3FFF / 0x1000 = 111 samples, 27 in the 4th block
    };
    for (const auto& c : cases) {
        SpuHarness h;
        h.enable();
        h.upload(0x1000, flatBlock(0x0C, 0x03, 0));
        h.write(kNoiseLow, 0x1);    // NON voice 0; the slowest noise clock holds the level for 32,768 frames
        h.write(kPitchModLow, 0x3); // PMON: the bit of voice 0 is ignored
        // Set after the registers and before any frame is mixed. The slow noise clock then keeps
        // this value for the 28 frames rendered.
        h.spu.state->noiseLevel = c.noiseLevel;
        h.startVoice(0, 0x1000, 0x1000);
        h.startVoice(1, 0x1000, c.voice1Pitch);
        h.render(28);
        EXPECT_EQ(h.spu.state->voices[0].position, 0) << "voice 0 is never modulated";
        EXPECT_EQ(h.spu.state->voices[1].position, c.positionAfter28) << std::hex << c.noiseLevel;
    }
}

TEST(Spu, NoiseVoicesPlayTheNoiseLevelAndNeverEndAtALoopEnd) {
    SpuHarness h;
    h.enable();
    h.upload(0x1000, flatBlock(0x0C, 0x01, 0));  // silent block with loop end, no repeat
    h.write(kNoiseLow, 0x1);                     // NON voice 0
    h.write(kControl, kEnabledUnmuted | 0x3C00); // fastest noise clock
    h.startVoice(0, 0x1000, 0x1000);
    // Setting up mixes no frames, so the noise level still has its initial value 1 and the first
    // frame plays it before the generator steps.
    std::uint16_t level = 1;
    const auto frames = h.render(40);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The envelope at 0x7FFF, the voice volume at 0x7FFE and the main volume at 0x7FFE are
        // applied one after the other, each result floored. Joining the shifts could change the
        // last bit.
        const std::int32_t voice = (static_cast<std::int16_t>(level) * 0x7FFF) >> 15;
        const std::int32_t mixed = (voice * 0x7FFE) >> 15;
        EXPECT_EQ(leftOf(frames[i]), (mixed * 0x7FFE) >> 15) << i;
        // The generator's rule is written out here, so the test does not depend on the function
        // that the mixer uses. The new low bit is the inverted parity of bits 15, 12, 11 and 10,
        // which takes 1 to 3.
        level = static_cast<std::uint16_t>(
            (level << 1) | (1u ^ (((level >> 15) ^ (level >> 12) ^ (level >> 11) ^ (level >> 10)) & 1u)));
    }
    // Forty frames are more than one block, so the loop end has been reached and its ENDX bit set,
    // but a voice playing noise goes on.
    EXPECT_TRUE(h.spu.state->voices[0].active);
    EXPECT_EQ(h.spu.state->endx, 1u);
}

TEST(Spu, StateValidationRejectsBrokenRecords) {
    SpuHarness base;
    base.enable();
    base.upload(0x1000, flatBlock(0x0C, 0x03, 7));
    // Voice 4 is playing while the others are off. The cases rely on this: some break a field of a
    // running voice, others set a field that must be clear in a voice that is off.
    base.startVoice(4, 0x1000, 0x1000);
    base.render(3);
    ASSERT_TRUE(isValidSpuState(*base.spu.state));

    const struct {
        const char* what;
        std::function<void(SpuState&)> breakIt;
    } cases[] = {
        {"rate accumulator", [](SpuState& s) { s.rateAccumulator = 33868800; }},
        {"odd transfer address", [](SpuState& s) { s.transferAddress = 3; }},
        {"transfer address past RAM", [](SpuState& s) { s.transferAddress = 0x80000; }},
        {"reverb address past RAM", [](SpuState& s) { s.reverbAddress = 0x40000; }},
        {"reverb address below start",
         [](SpuState& s) {
             // A start of 2 is word 8 of sound RAM, so position 7 lies just below the work area.
             s.registers[index(kReverbStart)] = 2;
             s.reverbAddress = 7;
         }},
        {"reverb phase", [](SpuState& s) { s.reverbPhase = 64; }},
        {"endx", [](SpuState& s) { s.endx = 0x1000000; }},
        {"irq flag byte",
         [](SpuState& s) {
             // The byte is copied in because assigning 2 to a bool would store true. Only a raw
             // copy, such as a loaded record could contain, gives a value other than 0 or 1.
             const std::uint8_t two = 2;
             std::memcpy(&s.irqFlag, &two, 1);
         }},
        {"cd ring count", [](SpuState& s) { s.cdRingCount = 0x4001; }},
        {"cd ring indices", [](SpuState& s) { s.cdRingWrite = 5; }},
        {"main level mirror", [](SpuState& s) { s.mainVolume[1].level = 5; }},
        {"voice level mirror", [](SpuState& s) { s.voiceVolumes[4][0].level = 5; }},
        {"sweep counter", [](SpuState& s) { s.voiceVolumes[2][1].counter = 0x8000; }},
        {"sweep increment", [](SpuState& s) { s.mainVolume[0].increment = 0x8001; }},
        {"sweep rate", [](SpuState& s) { s.mainVolume[0].rate = 0x80; }},
        {"phase", [](SpuState& s) { s.voices[4].adsrPhase = static_cast<SpuAdsrPhase>(5); }},
        {"active without phase", [](SpuState& s) { s.voices[7].active = true; }},
        {"decoded while off", [](SpuState& s) { s.voices[7].decoded = true; }},
        {"address alignment", [](SpuState& s) { s.voices[4].address = 0x1008; }},
        {"repeat address mirror", [](SpuState& s) { s.voices[4].repeatAddress = 0x2000; }},
        {"pitch counter", [](SpuState& s) { s.voices[4].pitchCounter = 0x1000; }},
        {"position", [](SpuState& s) { s.voices[4].position = 28; }},
        {"negative level", [](SpuState& s) { s.voices[4].adsrLevel = -1; }},
        {"level mirror", [](SpuState& s) { s.voices[4].adsrLevel = 12; }},
        {"history range", [](SpuState& s) { s.voices[4].adpcmHistory2 = 0x8000; }},
        {"block flags", [](SpuState& s) { s.voices[4].blockFlags = 8; }},
        {"adsr counter while off", [](SpuState& s) { s.voices[8].adsrCounter = 1; }},
        {"voice bool byte",
         [](SpuState& s) {
             const std::uint8_t three = 3;
             std::memcpy(&s.voices[4].firstBlock, &three, 1);
         }},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy of the valid state, so exactly one change can be the
        // cause of a rejection.
        SpuState broken = *base.spu.state;
        c.breakIt(broken);
        EXPECT_FALSE(isValidSpuState(broken)) << c.what;
    }
}

// CRC-32 (IEEE) of the frames' bytes, little-endian.
std::uint32_t crc32(const std::vector<std::uint32_t>& frames) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const std::uint32_t frame : frames) {
        for (int byte = 0; byte < 4; ++byte) {
            crc ^= (frame >> (8 * byte)) & 0xFF;
            for (int bit = 0; bit < 8; ++bit) {
                // 0 - 1 in unsigned arithmetic has all bits set and 0 - 0 has none, so the
                // polynomial is applied just when the bit shifted out is 1, without a branch.
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
            }
        }
    }
    return ~crc;
}

TEST(Spu, GoldenSecondOfAFixedRegisterScript) {
    // Guards the whole mixer against unintended change: six ADPCM voices at different pitches with ADSR
    // envelopes (attack, decay, sustain, key-off release), volume sweeps on a voice and the main volume, one
    // noise voice, pitch modulation, CD input with cross-fed volumes, and the reverb writing its work area.
    SpuHarness h;
    const auto sine = cx::test::encodeSpuAdpcm(cx::test::loopableSine(8, 5, 12000.0), 0x04, 0x03);
    const auto saw = [] {
        std::vector<std::int16_t> s(28 * 4);
        for (std::size_t i = 0; i < s.size(); ++i) {
            // The steps of 523 wrap at 20,000, so the values stay in -10000..9999 and the 112
            // samples hold almost three ramps.
            s[i] = static_cast<std::int16_t>(static_cast<int>(i * 523 % 20000) - 10000);
        }
        return cx::test::encodeSpuAdpcm(s, 0x00, 0x01);
    }();
    h.upload(0x1000, sine);
    h.upload(0x2000, saw);
    h.write(kReverbStart, 0xE000); // reverb work area at 0x70000
    const std::uint16_t reverb[32] = {0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80,
                                      0x5800, 0x5300, 0x04D6, 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF,
                                      0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
                                      0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000};
    for (std::uint32_t i = 0; i < 32; ++i) {
        h.write(kReverbConfig + 2 * i, reverb[i]);
    }
    h.write(kReverbVolumeLeft, 0x3000);
    h.write(kReverbVolumeRight, 0x3000);
    h.write(kCdVolumeLeft, 0x5000);
    h.write(kCdVolumeRight, 0x5000);
    h.spu.state->cdAudioVolume = 0x20406080;
    // CD input covers only the first 4,000 of the 44,100 frames, so the checksum also spans the
    // change to an empty CD ring.
    std::vector<std::uint32_t> cd(4000);
    for (std::size_t i = 0; i < cd.size(); ++i) {
        cd[i] = static_cast<std::uint32_t>((i * 97) & 0x3FFF) |
                (static_cast<std::uint32_t>((i * 31) & 0x1FFF) << 16);
    }
    h.spu.appendCdAudio(cd);
    h.write(kMainVolumeLeft, 0x8000 | 0x4000 | 20); // main volume sweeps up from 0, exponentially
    h.write(kMainVolumeRight, 0x3000);
    h.write(kControl, kEnabledUnmuted | kControlReverbMaster | kControlCdAudio | kControlCdReverb |
                          0x2500); // noise clock: step 1, shift 9
    h.write(kEchoLow, 0x003F);     // EON voices 0..5
    h.write(kNoiseLow, 0x0020);    // NON voice 5
    h.write(kPitchModLow, 0x0004); // PMON voice 2
    const std::uint16_t pitches[6] = {0x1000, 0x0800, 0x1800, 0x0C00, 0x3FFF, 0x1000};
    for (std::uint32_t v = 0; v < 6; ++v) {
        // Left rises from 0x1000 to 0x1F00 over the six voices while right falls from 0x2800 to
        // 0x1900. All stay below 0x4000, so they are fixed positive volumes and each voice sits at
        // a different place in the stereo field.
        h.write(voiceRegister(v, kVoiceVolumeLeft), static_cast<std::uint16_t>(0x1000 + v * 0x300));
        h.write(voiceRegister(v, kVoiceVolumeRight), static_cast<std::uint16_t>(0x2800 - v * 0x300));
        h.write(voiceRegister(v, kVoicePitch), pitches[v]);
        h.write(voiceRegister(v, kVoiceStart), v % 2 ? 0x2000 / 8 : 0x1000 / 8);
        // The voice number varies the attack rate and the sustain level. Voice 5 gets 0x5A55:
        // attack rate 0x5A, decay rate bits 5 and sustain level bits 5.
        h.write(voiceRegister(v, kVoiceAdsrLow), static_cast<std::uint16_t>(0x0A00 + v * 0x1000 + 0x50 + v));
        h.write(voiceRegister(v, kVoiceAdsrHigh),
                static_cast<std::uint16_t>(0x8000 + v * 0x40 + 0x0C + (v & 1) * 0x20));
    }
    // Replaces the fixed volume from the loop, so it has to come after it. The sweep starts from
    // the level which that volume set.
    h.write(voiceRegister(1, kVoiceVolumeLeft), 0x8000 | 0x2000 | 50); // voice 1 left sweeps down linearly
    h.write(kKeyOnLow, 0x003F);
    std::vector<std::uint32_t> frames;
    for (int step = 0; step < 10; ++step) {
        // Ten steps of 4,410 frames make the 44,100 checked below. The pause after the fifth step,
        // at half a second, lets voices 0 and 3 be released in the middle of the run.
        h.spu.advance(768ull * 4410);
        const auto part = h.drain();
        frames.insert(frames.end(), part.begin(), part.end());
        if (step == 4) {
            h.write(kKeyOffLow, 0x0009);
        }
    }
    ASSERT_EQ(frames.size(), 44100u);
    EXPECT_TRUE(isValidSpuState(*h.spu.state));
    // A recorded result, not a derived one. One different bit in one frame changes it, so it tells
    // that the output changed but not where.
    EXPECT_EQ(crc32(frames), 3924983800u);
    std::uint32_t ramCrc = 0;
    {
        std::vector<std::uint32_t> words(0x10000 / 4);
        // Covers the reverb area from 0x70000 to the end of sound RAM. On a little-endian host the
        // checksum then runs over these bytes in their order in RAM.
        std::memcpy(words.data(), &h.spu.state->soundRam[0x70000], 0x10000);
        ramCrc = crc32(words);
    }
    EXPECT_EQ(ramCrc, 2139905294u) << "reverb work area";
}

// One register write of a script.
struct RegisterWrite {
    std::uint32_t offset;
    std::uint16_t value;
};

// Eight voices play random blocks inside the reverb's work area, the last 2 KB of sound RAM, while the reverb
// writes that area, with random envelopes and volume sweeps: the setup, then at fixed frames new pitches,
// volumes, key ons and key offs.
struct OverlapScript {
    // 0x7F800 + 0x800 = 0x80000, the end of sound RAM, so the work area is as small as the script
    // needs and voices and reverb meet often.
    static constexpr std::uint32_t kAreaStart = 0x7F800; // bytes; 256 units of 8 bytes
    // A multiple of kEventEvery, which gives 16 events, one for each index that play() computes.
    static constexpr std::uint64_t kFrames = 4000;
    static constexpr std::uint64_t kEventEvery = 250;

    std::vector<std::uint8_t> area = std::vector<std::uint8_t>(0x800);
    std::vector<RegisterWrite> setup;
    std::vector<std::vector<RegisterWrite>> events; // before frames 0, kEventEvery, 2 * kEventEvery, ...

    explicit OverlapScript(std::uint32_t seed) {
        std::mt19937 random(seed);
        const auto any = [&] { return static_cast<std::uint16_t>(random()); };
        // A plain remainder of the generator's output keeps a seed's script the same across
        // standard libraries, which the standard distributions do not promise. The order of the
        // draws matters too: adding or moving one changes everything after it.
        const auto below = [&](std::uint32_t limit) { return static_cast<std::uint16_t>(random() % limit); };
        for (std::uint8_t& byte : area) {
            byte = static_cast<std::uint8_t>(random());
        }
        setup.push_back({kReverbStart, kAreaStart / 8});
        // Volumes anywhere; the address registers inside the area, so every word the network writes lies
        // in it (the all-pass offsets below their filters' registers).
        for (const std::uint32_t volume :
             {kReverbIirVolume, kReverbComb1Volume, kReverbComb2Volume, kReverbComb3Volume,
              kReverbComb4Volume, kReverbWallVolume, kReverbApf1Volume, kReverbApf2Volume,
              kReverbInputVolumeLeft, kReverbInputVolumeRight, kReverbVolumeLeft, kReverbVolumeRight}) {
            setup.push_back({volume, any()});
        }
        for (std::uint32_t offset = kReverbSameLeft; offset < kReverbInputVolumeLeft; offset += 2) {
            // Gives 16..255 units of 8 bytes in an area of 256 units. The offsets drawn next are
            // at most 15, so an address minus its offset is at least 1 and stays in the area.
            setup.push_back({offset, static_cast<std::uint16_t>(16 + below(240))});
        }
        setup.push_back({kReverbApfOffset1, below(16)});
        setup.push_back({kReverbApfOffset2, below(16)});
        setup.push_back({kMainVolumeLeft, static_cast<std::uint16_t>(0x8000 | 0x4000 | below(0x30))});
        setup.push_back({kMainVolumeRight, 0x3FFF});
        setup.push_back({kEchoLow, 0x00FF});
        setup.push_back({kPitchModLow, 0x0008});
        setup.push_back({kControl, kControlEnable | kControlUnmute | kControlReverbMaster});
        for (std::uint32_t v = 0; v < 8; ++v) {
            // Attack rates below 0x50, so that every voice is heard; the rest of the envelope anything.
            setup.push_back({voiceRegister(v, kVoiceAdsrLow),
                             static_cast<std::uint16_t>((any() & 0x80FF) | (below(0x50) << 8))});
            setup.push_back({voiceRegister(v, kVoiceAdsrHigh), any()});
        }
        // A fixed volume or a sweep of any mode and rate.
        const auto volume = [&] {
            // Half of the draws are fixed volumes from 0 to 0x3FFF, all positive. The others have
            // bit 15 set, which makes them sweeps that continue from the level the voice has at
            // that moment.
            return random() % 2 ? below(0x4000) : static_cast<std::uint16_t>(0x8000 | any());
        };
        for (std::uint64_t frame = 0; frame < kFrames; frame += kEventEvery) {
            std::vector<RegisterWrite> writes;
            const std::uint16_t keyOn = below(256);
            for (std::uint32_t v = 0; v < 8; ++v) {
                // Only voices about to be keyed on get new volumes, pitch and start. The others
                // keep playing as they were.
                if (keyOn & (1u << v)) {
                    writes.push_back({voiceRegister(v, kVoiceVolumeLeft), volume()});
                    writes.push_back({voiceRegister(v, kVoiceVolumeRight), volume()});
                    writes.push_back(
                        {voiceRegister(v, kVoicePitch), static_cast<std::uint16_t>(0x400 + below(0x3C00))});
                    // The start is an even number of 8-byte units, so it falls on one of the 128
                    // blocks in the area, the last of them at 0x7FFF0.
                    writes.push_back({voiceRegister(v, kVoiceStart),
                                      static_cast<std::uint16_t>(kAreaStart / 8 + 2 * below(128))});
                }
            }
            // The mask keeps a voice out of the key off when the same event keys it on. Otherwise
            // the result would depend on the order of the two writes.
            writes.push_back({kKeyOffLow, static_cast<std::uint16_t>(below(256) & ~keyOn)});
            writes.push_back({kKeyOnLow, keyOn});
            events.push_back(writes);
        }
    }

    // Plays the script with `batch(limit)` choosing how many frames each mixFrames call produces; returns
    // the output and leaves the final state in `final`.
    template <typename Batch>
    std::vector<std::uint32_t> play(Batch batch, SpuState& final) const {
        // Each play builds its own Spu and the script itself is not changed, so it can be repeated
        // with another batching and compared.
        SpuHarness h;
        h.upload(kAreaStart, area);
        for (const RegisterWrite& w : setup) {
            h.write(w.offset, w.value);
        }
        for (std::uint64_t frame = 0; frame < kFrames;) {
            if (frame % kEventEvery == 0) {
                for (const RegisterWrite& w : events[frame / kEventEvery]) {
                    h.write(w.offset, w.value);
                }
            }
            // The limit is the distance to the next event, for example 10 at frame 240. The batch
            // must be between 1 and this limit: 0 would never end the loop, and a larger one would
            // step over the frame where the event is written.
            const std::uint64_t frames = batch(kEventEvery - frame % kEventEvery);
            h.spu.mixFrames(frames);
            frame += frames;
        }
        final = *h.spu.state;
        return h.drain();
    }
};

TEST(Spu, RunsOfFramesMixAsFrameByFrameWhereTheReverbWritesTheVoicesBlocks) {
    // Frames are mixed in runs, voice after voice, and the reverb of a run's frames runs after its voices: a
    // block that the reverb writes during a run must still be decoded after that write, as it is when the
    // frames are mixed one by one. Single frames take their own path, which keeps envelopes and sweeps still
    // between their steps: both paths must step them on the same frames.
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        const OverlapScript script(seed);
        auto single = std::make_unique<SpuState>();
        auto batched = std::make_unique<SpuState>();
        const auto oneByOne = script.play([](std::uint64_t) { return std::uint64_t{1}; }, *single);
        // A second generator, apart from the script's own, so the choice of batch sizes does not
        // affect what is played.
        std::mt19937 random(seed * 7919);
        const auto inBatches = script.play(
            [&](std::uint64_t limit) { return std::min<std::uint64_t>(limit, 1 + random() % 150); },
            *batched);
        ASSERT_EQ(oneByOne.size(), OverlapScript::kFrames);
        EXPECT_EQ(inBatches, oneByOne) << "seed " << seed;
        EXPECT_TRUE(*batched == *single) << "seed " << seed;
        // More than half of the frames must carry sound, since two silent runs would also be
        // equal.
        EXPECT_GT(std::count_if(oneByOne.begin(), oneByOne.end(), [](std::uint32_t f) { return f != 0; }),
                  static_cast<long>(OverlapScript::kFrames / 2))
            << "seed " << seed << ": the voices and the reverb play";
    }
}

struct SoxStat {
    double rms = 0;
    double frequency = 0;
};

SoxStat measureWithSox(const std::filesystem::path& wav) {
    // Sox prints its statistics on the error stream, hence the redirection into the pipe. remix 1
    // measures the left channel only and -n discards the audio. The quotes keep a path with spaces
    // in one piece.
    const std::string command = "sox \"" + wav.string() + "\" -n remix 1 stat 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    // The null check is repeated here because a failed EXPECT does not leave the function. Long
    // output is collected in pieces of up to 255 characters.
    while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    const int status = pipe != nullptr ? ::pclose(pipe) : -1;
    EXPECT_EQ(status, 0) << "sox failed (is it installed?): " << output;
    const auto field = [&](const std::string& name) {
        const std::size_t at = output.find(name);
        EXPECT_NE(at, std::string::npos) << name << " missing in:\n" << output;
        // Takes the number after the first colon that follows the label. A missing label is
        // recorded as a failure and gives 0, so the caller's comparison fails as well.
        return at == std::string::npos ? 0.0 : std::stod(output.substr(output.find(':', at) + 1));
    };
    // The labels include the padding that sox prints between the words, so the spaces have to
    // match exactly.
    return {field("RMS     amplitude"), field("Rough   frequency")};
}

TEST(Spu, SinePlaysAtThePitchAndLevelThatSoxMeasures) {
    // 8 blocks (224 samples) holding 5 periods: at pitch 0x1000 (one source sample per frame) a tone of
    // 44,100 * 5 / 224 = 984.4 Hz at an amplitude of 16000, measured on the rendered WAV by sox.
    const auto sine = cx::test::encodeSpuAdpcm(cx::test::loopableSine(8, 5, 16000.0), 0x04, 0x03);
    cx::test::TempDir dir;
    const struct {
        // The tone scales with pitch / 0x1000. For 0x0C00 that is 0.75 * 984.375 = 738.28125 Hz.
        std::uint16_t pitch;
        double frequency;
    } cases[] = {{0x1000, 984.375}, {0x0800, 492.1875}, {0x2000, 1968.75}, {0x0C00, 738.28125}};
    for (const auto& c : cases) {
        SpuHarness h;
        h.enable();
        h.upload(0x8000, sine);
        h.startVoice(0, 0x8000, c.pitch);
        // The first 441 frames, 10 ms, are discarded, so the measured second has neither the start
        // of the voice nor empty interpolation history in it.
        h.render(441); // settle past the start
        const auto frames = h.render(44100);
        const auto wav = dir / ("sine_" + std::to_string(c.pitch) + ".wav");
        cx::test::writeStereoWav(wav, frames, 44100);
        const SoxStat stat = measureWithSox(wav);
        EXPECT_NEAR(stat.frequency, c.frequency, c.frequency * 0.02) << std::hex << c.pitch;
        // 16000 / sqrt(2) of full scale, through ADSR 0x7FFF, voice 0x7FFE and main 0x7FFE volumes and the
        // interpolation's gain of 255/256 and its gentle low-pass.
        const double expected = 16000.0 / std::sqrt(2.0) / 32768.0;
        // Expected is 11313.7 / 32768 = 0.345, and 3 % of it allows about 0.010 either way for the
        // small losses listed above.
        EXPECT_NEAR(stat.rms, expected, expected * 0.03) << std::hex << c.pitch;
    }
}

} // namespace
} // namespace cx::psx
