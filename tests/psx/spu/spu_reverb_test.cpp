#include "psx/spu/spu_registers.h"
#include "psx/spu/spu_reverb.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace cx::psx {
namespace {

using namespace spu_reg;

constexpr std::uint16_t kEnabledWithReverb = kControlEnable | kControlReverbMaster;

std::unique_ptr<SpuState> freshState() {
    return std::make_unique<SpuState>();
}

void set(SpuState& s, std::uint32_t offset, std::uint16_t value) {
    s.registers[index(offset)] = value;
}

std::int16_t wordAt(const SpuState& s, std::uint32_t wordAddress) {
    return static_cast<std::int16_t>(s.soundRam[wordAddress * 2] | (s.soundRam[wordAddress * 2 + 1] << 8));
}

// Random reverb registers, work-area start and sound RAM (the whole register set 0x1C0..0x1FF).
void randomise(SpuState& s, std::mt19937& random) {
    for (std::uint32_t offset = kReverbConfig; offset < kReverbConfigEnd; offset += 2) {
        set(s, offset, static_cast<std::uint16_t>(random()));
    }
    set(s, kReverbStart, static_cast<std::uint16_t>(0x8000 + random() % 0x8000));
    s.reverbAddress = s.registers[index(kReverbStart)] * 4u;
    for (auto& byte : s.soundRam) {
        byte = static_cast<std::uint8_t>(random());
    }
}

TEST(SpuReverb, SilentOutputVolumesGiveSilence) {
    std::mt19937 random(7);
    auto s = freshState();
    randomise(*s, random);
    set(*s, kControl, kEnabledWithReverb);
    for (int frame = 0; frame < 2000; ++frame) {
        const auto out =
            processReverb(*s, static_cast<std::int16_t>(random()), static_cast<std::int16_t>(random()));
        ASSERT_EQ(out.left, 0) << frame;
        ASSERT_EQ(out.right, 0) << frame;
    }
}

TEST(SpuReverb, WithoutTheMasterBitSoundRamNeverChanges) {
    std::mt19937 random(11);
    auto s = freshState();
    randomise(*s, random);
    set(*s, kReverbVolumeLeft, 0x7FFF);
    set(*s, kReverbVolumeRight, 0x8000);
    set(*s, kControl, kControlEnable | kControlUnmute);
    const auto before = s->soundRam;
    bool anyOutput = false;
    for (int frame = 0; frame < 2000; ++frame) {
        const auto out =
            processReverb(*s, static_cast<std::int16_t>(random()), static_cast<std::int16_t>(random()));
        anyOutput |= out.left != 0 || out.right != 0;
    }
    EXPECT_TRUE(s->soundRam == before);
    EXPECT_TRUE(anyOutput) << "the network still reads the work area";
}

TEST(SpuReverb, PositionAdvancesEveryOtherFrameAndWrapsToTheWorkAreaStart) {
    auto s = freshState();
    set(*s, kReverbStart, 0xF000); // word 0x3C000
    s->reverbAddress = 0x3FFFE;
    s->reverbPhase = 0;
    const std::uint32_t expected[] = {0x3FFFE, 0x3FFFF, 0x3FFFF, 0x3C000, 0x3C000, 0x3C001};
    for (const std::uint32_t address : expected) {
        processReverb(*s, 0, 0);
        EXPECT_EQ(s->reverbAddress, address);
    }
    EXPECT_EQ(s->reverbPhase, 6);
    s->reverbPhase = 63;
    processReverb(*s, 0, 0);
    EXPECT_EQ(s->reverbPhase, 0);
}

TEST(SpuReverb, InputWithoutReflectionsNeverReachesTheOutput) {
    auto s = freshState();
    set(*s, kReverbInputVolumeLeft, 0x7FFF);
    set(*s, kReverbVolumeLeft, 0x7FFF);
    set(*s, kReverbVolumeRight, 0x7FFF);
    set(*s, kControl, kEnabledWithReverb);
    for (int frame = 0; frame < 500; ++frame) {
        const auto out = processReverb(*s, frame == 0 ? 0x4000 : 0, 0);
        ASSERT_EQ(out.left, 0) << frame;
        ASSERT_EQ(out.right, 0) << frame;
    }
}

TEST(SpuReverb, NegativeFullReflectionVolumeAvoidsOverflow) {
    // vIIR = -32768: the old word counts times -65536, except -32768 itself, which counts as 0.
    const struct {
        std::int16_t oldWord;
        std::int16_t written;
    } cases[] = {{1, -2}, {-1, 2}, {100, -200}, {-0x8000, 0}, {0x4000, -0x8000}};
    for (const auto& c : cases) {
        auto s = freshState();
        set(*s, kReverbIirVolume, 0x8000);
        set(*s, kReverbSameLeft, 0x100); // word 0x400; the word before it is 0x3FF
        set(*s, kReverbSameRight, 0x200);
        set(*s, kReverbApf1Left, 0x300);
        set(*s, kReverbApf1Right, 0x300);
        set(*s, kReverbApf2Left, 0x300);
        set(*s, kReverbApf2Right, 0x300);
        set(*s, kControl, kEnabledWithReverb);
        s->soundRam[0x3FF * 2] = static_cast<std::uint8_t>(c.oldWord);
        s->soundRam[0x3FF * 2 + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(c.oldWord) >> 8);
        s->reverbPhase = 1;
        processReverb(*s, 0, 0);
        EXPECT_EQ(wordAt(*s, 0x400), c.written) << c.oldWord;
    }
}

TEST(SpuReverb, ImpulseResponseOfACombEcho) {
    // Left side only: the input is written to the same-side word mLSAME (vIIR ~1.0) and read back by comb 1
    // 100 address units (400 words, 800 frames) behind it, through two all-pass delays of one unit each with
    // zero all-pass volumes (4 + 4 words). The echo arrives after 2 * 408 frames plus the two half-band
    // filters' latency, and the right side stays silent. The second work area starts 256 words before the end
    // of sound RAM, so the position wraps to the area's start before the echo is read back, and every address
    // register already points past the end: they wrap into the area, never below it.
    const struct {
        const char* what;
        std::uint16_t areaStart; // in 8-byte units
        std::uint32_t position;  // in words
        std::uint16_t right[4];  // mRSAME, mRCOMB1, mRAPF1, mRAPF2: apart from the left's words
    } cases[] = {
        {"inside sound RAM", 0x8000, 0x8000 * 4, {5000, 6000, 7000, 8000}},
        {"across the end of sound RAM", 0xF000, 0x3FF00, {1500, 1400, 2500, 3500}},
    };
    for (const auto& c : cases) {
        auto s = freshState();
        set(*s, kReverbStart, c.areaStart);
        s->reverbAddress = c.position;
        set(*s, kReverbInputVolumeLeft, 0x7FFF);
        set(*s, kReverbIirVolume, 0x7FFF);
        set(*s, kReverbComb1Volume, 0x7FFF);
        set(*s, kReverbSameLeft, 1000);
        set(*s, kReverbComb1Left, 900);
        set(*s, kReverbApf1Left, 2000);
        set(*s, kReverbApf2Left, 3000);
        set(*s, kReverbApfOffset1, 1);
        set(*s, kReverbApfOffset2, 1);
        set(*s, kReverbSameRight, c.right[0]);
        set(*s, kReverbComb1Right, c.right[1]);
        set(*s, kReverbApf1Right, c.right[2]);
        set(*s, kReverbApf2Right, c.right[3]);
        set(*s, kReverbVolumeLeft, 0x7FFF);
        set(*s, kReverbVolumeRight, 0x7FFF);
        set(*s, kControl, kEnabledWithReverb);
        std::vector<int> left;
        for (int frame = 0; frame < 1200; ++frame) {
            const auto out = processReverb(*s, frame == 0 ? 0x4000 : 0, 0);
            left.push_back(out.left);
            ASSERT_EQ(out.right, 0) << c.what << " " << frame;
        }
        const int echo = 2 * (400 + 4 + 4);
        int first = -1;
        int peakFrame = -1;
        int peak = 0;
        long energy = 0;
        for (int frame = 0; frame < static_cast<int>(left.size()); ++frame) {
            if (left[frame] != 0 && first < 0) {
                first = frame;
            }
            if (std::abs(left[frame]) > std::abs(peak)) {
                peak = left[frame];
                peakFrame = frame;
            }
            energy += static_cast<long>(left[frame]) * left[frame];
        }
        EXPECT_GE(first, echo) << c.what << ": nothing before the echo delay";
        EXPECT_LT(first, echo + 40) << c.what;
        EXPECT_NEAR(peakFrame, echo + 38, 4) << c.what << ": centre of the two 39-tap filters";
        // The impulse of 0x4000 meets the down-sampler's centre tap (one half); the reflection, comb and
        // all-pass stages then keep about unit gain (each doubling volume is halved again), and the even
        // frames pass the 22,050 Hz sample unfiltered: a peak of just under 0x2000.
        EXPECT_NEAR(peak, 0x2000, 0x10) << c.what;
        EXPECT_GT(energy, 0) << c.what;
        // After the single echo nothing feeds back: silence again.
        for (int frame = echo + 100; frame < static_cast<int>(left.size()); ++frame) {
            EXPECT_EQ(left[frame], 0) << c.what << " " << frame;
        }
        // The network wrote its words inside the work area only.
        const std::uint32_t areaByte = c.areaStart * 8u;
        EXPECT_TRUE(std::all_of(s->soundRam.begin(), s->soundRam.begin() + areaByte, [](std::uint8_t byte) {
            return byte == 0;
        })) << c.what;
    }
}

} // namespace
} // namespace cx::psx
