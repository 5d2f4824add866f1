#include "psx/spu/spu.h"
#include "psx/spu/spu_envelope.h"
#include "psx/spu/spu_registers.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <vector>

namespace cx::psx {
namespace {

// Frames until the sweep's level first changes, or -1 within the limit.
int framesToFirstStep(SpuSweep sweep, int limit) {
    const std::int16_t start = sweep.level;
    for (int frame = 1; frame <= limit; ++frame) {
        tickSweep(sweep);
        if (sweep.level != start) {
            return frame;
        }
    }
    return -1;
}

TEST(SpuSweep, FixedVolumesDecodeToTwiceTheSignedValue) {
    const struct {
        std::uint16_t value;
        std::int16_t level;
    } cases[] = {{0x3FFF, 0x7FFE}, {0x4000, -0x8000}, {0x0000, 0},
                 {0x0001, 2},      {0x7FFF, -2},      {0x2000, 0x4000}};
    for (const auto& c : cases) {
        SpuSweep sweep;
        sweep.active = true;
        sweep.counter = 123;
        decodeVolume(sweep, c.value);
        EXPECT_EQ(sweep.level, c.level) << std::hex << c.value;
        EXPECT_FALSE(sweep.active);
        EXPECT_EQ(sweep.counter, 0u);
    }
}

TEST(SpuSweep, RatesSetHowOftenTheLevelSteps) {
    const struct {
        std::uint16_t value;
        int firstStep; // frame of the first change, -1 for never
    } cases[] = {
        {0x8000 | 0x7F, -1},                                  // increase, linear, rate 0x7F: still
        {0x8000 | 47, 1},                                     // rate 47: every frame
        {0x8000 | 51, 2},                                     // rate 51: every second frame
        {0x8000 | 0, 1},                                      // fast rates step every frame by a larger step
        {0x8000 | 0x7E, 32768}, {0x8000 | 0x2000 | 0x7F, -1}, // decrease, rate 0x7F: still
    };
    for (const auto& c : cases) {
        SpuSweep sweep;
        sweep.level = 0x1000;
        decodeVolume(sweep, c.value);
        EXPECT_EQ(sweep.level, 0x1000) << "a sweep starts from the current level";
        EXPECT_EQ(framesToFirstStep(sweep, 40000), c.firstStep) << std::hex << c.value;
    }
}

TEST(SpuSweep, StepsFollowDirectionModeAndPhase) {
    const struct {
        std::uint16_t value;
        std::int16_t start;
        std::int16_t afterOneStep;
        bool activeAfter;
    } cases[] = {
        {0x8000 | 44, 0x1000, 0x1007, true},              // linear increase by 7 - step bits
        {0x8000 | 44 | 3, 0x1000, 0x1004, true},          // step bits 3: +4
        {0x8000 | 0x2000 | 44, 0x1000, 0x1000 - 8, true}, // linear decrease: -8
        {0x8000 | 0x2000 | 44, 5, 0, false},              // decrease stops at 0
        {0x8000 | 47, 0x7FFC, 0x7FFF, false},             // increase stops at the top
        {0x8000 | 0x1000 | 44, 0x1000, 0x1000 - 8, true}, // negative phase inverts an increase
        {0x8000 | 0x1000 | 0x2000 | 44, -0x1000, -0x1000 + 7,
         true}, // ... and a decrease, towards 0 from below
        {0x8000 | 0x1000 | 0x2000 | 44, -3, 0, false},
        {0x8000 | 0x6000 | 44, 0x4000, 0x4000 - 4, true}, // exponential decrease: -8 * level / 32768
        {0x8000 | 0x7000 | 44, 0x4000, 0x4000 - 4, true}, // ... where the phase bit has no effect
        {0x8000 | 0, 0x1000, 0x1000 + 7 * 2048, true},    // rate 0: step scaled by 2^11
        {0x8000 | 0x4000 | 0, 0x6000, 0x6000 + 7 * 2048 / 4,
         true}, // exponential increase slows in the top quarter
    };
    for (const auto& c : cases) {
        SpuSweep sweep;
        sweep.level = c.start;
        decodeVolume(sweep, c.value);
        ASSERT_NE(framesToFirstStep(sweep, 10), -1) << std::hex << c.value;
        tickSweep(sweep);
        EXPECT_EQ(sweep.level, c.afterOneStep) << std::hex << c.value;
        EXPECT_EQ(sweep.active, c.activeAfter) << std::hex << c.value;
    }
}

TEST(SpuSweep, ExponentialIncreaseAtHighRatesSlowsTheCounter) {
    // Rates 40..43 halve step and counter increment above 0x6000; rates 44 and up quarter the increment.
    SpuSweep sweep;
    sweep.level = 0x6000;
    decodeVolume(sweep, 0x8000 | 0x4000 | 40);
    EXPECT_EQ(framesToFirstStep(sweep, 10), 2);
    sweep.level = 0x6000;
    decodeVolume(sweep, 0x8000 | 0x4000 | 47);
    EXPECT_EQ(framesToFirstStep(sweep, 10), 4);
    sweep.level = 0x5FFF;
    decodeVolume(sweep, 0x8000 | 0x4000 | 47);
    EXPECT_EQ(framesToFirstStep(sweep, 10), 1);
}

struct AdsrRun {
    SpuVoice voice;
    std::uint16_t low;
    std::uint16_t high;

    AdsrRun(std::uint16_t lo, std::uint16_t hi)
        : low(lo)
        , high(hi) {
        voice.active = true;
        voice.firstBlock = true;
        voice.adsrPhase = SpuAdsrPhase::Attack;
    }
    // Ticks until the phase changes; returns the frames taken, or -1 within the limit.
    int untilPhaseChange(int limit) {
        const SpuAdsrPhase phase = voice.adsrPhase;
        for (int frame = 1; frame <= limit; ++frame) {
            tickAdsr(voice, low, high);
            if (voice.adsrPhase != phase) {
                return frame;
            }
        }
        return -1;
    }
};

TEST(SpuAdsr, AttackDecaySustainRelease) {
    // Attack rate 0 (+7 << 11 per frame) reaches 0x7FFF on the third frame.
    AdsrRun run(0x0000 | (0 << 8) | (10 << 4) | 7, 0x1FC0 | 10);
    EXPECT_EQ(run.untilPhaseChange(10), 3);
    EXPECT_EQ(run.voice.adsrLevel, 0x7FFF);
    EXPECT_EQ(run.voice.adsrPhase, SpuAdsrPhase::Decay);
    // Decay rate 40 steps every frame, exponential -8 << 1, down to the sustain level (7 + 1) * 0x800.
    const int decayFrames = run.untilPhaseChange(5000);
    EXPECT_GT(decayFrames, 1);
    EXPECT_EQ(run.voice.adsrPhase, SpuAdsrPhase::Sustain);
    EXPECT_LE(run.voice.adsrLevel, 0x4000);
    EXPECT_GT(run.voice.adsrLevel, 0x3E00);
    // Sustain rate 0x7F holds the level.
    const std::int16_t sustained = run.voice.adsrLevel;
    EXPECT_EQ(run.untilPhaseChange(100000), -1);
    EXPECT_EQ(run.voice.adsrLevel, sustained);
    // Release rate 40 linear: -8 << 1 per frame, then the voice ends.
    run.voice.adsrPhase = SpuAdsrPhase::Release;
    run.voice.adsrCounter = 0;
    run.voice.decoded = true;
    EXPECT_EQ(run.untilPhaseChange(2000), (sustained + 15) / 16);
    EXPECT_EQ(run.voice.adsrLevel, 0);
    EXPECT_FALSE(run.voice.active);
    EXPECT_FALSE(run.voice.decoded);
    EXPECT_FALSE(run.voice.firstBlock);
    EXPECT_EQ(run.voice.adsrCounter, 0u);
}

TEST(SpuAdsr, StillRatesNeverMove) {
    AdsrRun attack(0x7F00, 0);
    EXPECT_EQ(attack.untilPhaseChange(100000), -1);
    EXPECT_EQ(attack.voice.adsrLevel, 0);

    AdsrRun release(0, 0x1F); // release rate 0x7C
    release.voice.adsrPhase = SpuAdsrPhase::Release;
    release.voice.adsrLevel = 0x1234;
    EXPECT_EQ(release.untilPhaseChange(100000), -1);
    EXPECT_EQ(release.voice.adsrLevel, 0x1234);
    EXPECT_TRUE(release.voice.active);

    AdsrRun decay(0x00F0, 0); // decay rate 0x3C is the slowest that moves: every 16 frames
    decay.voice.adsrPhase = SpuAdsrPhase::Decay;
    decay.voice.adsrLevel = 0x7FFF;
    EXPECT_EQ(decay.untilPhaseChange(100), -1);
    EXPECT_LT(decay.voice.adsrLevel, 0x7FFF);
}

TEST(SpuAdsr, FullSustainLevelEndsDecayAtItsFirstStep) {
    // Decay rate 60 steps once every 16 frames; sustain level bits 15 mean 0x7FFF.
    AdsrRun run(0x00FF, 0x1FC0);
    run.voice.adsrPhase = SpuAdsrPhase::Decay;
    run.voice.adsrLevel = 0x7FFF;
    EXPECT_EQ(run.untilPhaseChange(100), 16);
    EXPECT_EQ(run.voice.adsrPhase, SpuAdsrPhase::Sustain);
    EXPECT_EQ(run.voice.adsrLevel, 0x7FFF - 8);
}

TEST(SpuAdsr, DecayEndsOnTheFrameItReachesTheSustainLevel) {
    // Decay is an exponential decrease: each step adds floor(step * level / 32768). A step that lands exactly
    // on the sustain level ends the decay there; one that stays above it decays on.
    const struct {
        std::uint16_t adsrLow; // decay rate bits 4..7, sustain level bits 0..3
        std::int16_t start;
        int frames;             // frames until the phase is sustain
        std::int16_t sustained; // the level it sustains at
    } cases[] = {
        {0x00B7, 0x4005, 1, 0x4000}, // rate 44: -8 a frame; 0x4005 - 5 is the sustain level 0x4000
        {0x00B7, 0x4006, 2, 0x3FFC}, // 0x4006 - 5 stays above it; the next step goes past it
        {0x00B0, 0x0801, 1, 0x0800}, // sustain level bits 0: 0x800
        {0x00A7, 0x4009, 1, 0x4000}, // rate 40: -16 a frame
        {0x00C7, 0x4005, 2, 0x4000}, // rate 48: a step every second frame
    };
    for (const auto& c : cases) {
        AdsrRun run(c.adsrLow, 0x1FC0);
        run.voice.adsrPhase = SpuAdsrPhase::Decay;
        run.voice.adsrLevel = c.start;
        EXPECT_EQ(run.untilPhaseChange(10), c.frames) << std::hex << c.adsrLow << " " << c.start;
        EXPECT_EQ(run.voice.adsrPhase, SpuAdsrPhase::Sustain) << std::hex << c.adsrLow << " " << c.start;
        EXPECT_EQ(run.voice.adsrLevel, c.sustained) << std::hex << c.adsrLow << " " << c.start;
        EXPECT_EQ(run.voice.adsrCounter, 0u);
    }
}

TEST(SpuAdsr, SustainDirectionAndExponentialAttack) {
    AdsrRun up(0, 0x0000 | (44 << 6)); // sustain increase, linear, every frame by +7
    up.voice.adsrPhase = SpuAdsrPhase::Sustain;
    up.voice.adsrLevel = 0x100;
    up.untilPhaseChange(3);
    EXPECT_EQ(up.voice.adsrLevel, 0x100 + 21);

    AdsrRun down(0, 0x4000 | (44 << 6)); // sustain decrease by -8, stops at 0
    down.voice.adsrPhase = SpuAdsrPhase::Sustain;
    down.voice.adsrLevel = 20;
    down.untilPhaseChange(5);
    EXPECT_EQ(down.voice.adsrLevel, 0);
    EXPECT_EQ(down.voice.adsrPhase, SpuAdsrPhase::Sustain) << "sustain has no target";

    // Exponential attack at rate 0 takes a quarter step from 0x6000 up.
    AdsrRun linear(0x0000, 0);
    AdsrRun exponential(0x8000, 0);
    EXPECT_EQ(linear.untilPhaseChange(10), 3);
    EXPECT_EQ(exponential.untilPhaseChange(10), 4); // 0, 0x3800, 0x7000 -> 0x7E00 -> 0x7FFF
}

// Steps the noise generator one frame at a time.
void stepNoiseSingly(SpuState& state, std::uint64_t frames) {
    for (std::uint64_t i = 0; i < frames; ++i) {
        advanceNoise(state, 1);
    }
}

TEST(SpuNoise, SlowestClockUpdatesEvery32768Frames) {
    SpuState state;
    state.noiseLevel = 1;
    stepNoiseSingly(state, 32767);
    EXPECT_EQ(state.noiseLevel, 1);
    advanceNoise(state, 1);
    EXPECT_EQ(state.noiseLevel, nextNoiseLevel(1));
    EXPECT_EQ(nextNoiseLevel(1), 3); // bits 15, 12, 11, 10 clear: feedback 1
    EXPECT_EQ(nextNoiseLevel(0x8000), 0x0000);
    EXPECT_EQ(nextNoiseLevel(0xFFFF), 0xFFFF);

    state.noiseLevel = 0xFFFF;
    advanceNoise(state, 10'000'000);
    EXPECT_EQ(state.noiseLevel, 0xFFFF);
}

TEST(SpuNoise, LevelRunsThroughAllOtherValuesInOnePeriod) {
    std::vector<bool> seen(65536, false);
    std::uint16_t level = 1;
    for (int i = 0; i < 65535; ++i) {
        ASSERT_FALSE(seen[level]) << "period shorter than 65,535 at " << i;
        seen[level] = true;
        level = nextNoiseLevel(level);
    }
    EXPECT_EQ(level, 1);
    EXPECT_FALSE(seen[0xFFFF]);
}

TEST(SpuNoise, ClosedFormAdvanceEqualsSingleSteps) {
    std::mt19937_64 random(20240611);
    for (int round = 0; round < 300; ++round) {
        SpuState single;
        single.registers[spu_reg::index(spu_reg::kControl)] =
            static_cast<std::uint16_t>(random() & 0x3F00); // noise clock bits 8..13
        single.noiseLevel = static_cast<std::uint16_t>(random());
        const std::uint32_t fraction = static_cast<std::uint32_t>(random() % 3 == 0 ? random() % 300 : 0);
        single.noiseTimer = (static_cast<std::uint32_t>(random() % 0x10000) << 16) | fraction;
        SpuState closed = single;
        const std::uint64_t frames = random() % (round < 250 ? 5000 : 300000);
        stepNoiseSingly(single, frames);
        advanceNoise(closed, frames);
        ASSERT_EQ(closed.noiseLevel, single.noiseLevel) << "round " << round << " frames " << frames;
        ASSERT_EQ(closed.noiseTimer, single.noiseTimer) << "round " << round << " frames " << frames;
    }
}

TEST(SpuNoise, ClosedFormAdvanceEqualsTheMixersFrameClock) {
    // The SPU's frame production steps the generator one frame at a time, in single frames and in runs, with
    // the SPU on or off; the silence path jumps ahead in closed form. Both must agree.
    std::mt19937_64 random(20250301);
    for (int round = 0; round < 60; ++round) {
        Spu spu;
        SpuState& state = *spu.state;
        const std::uint16_t enable = round % 2 ? spu_reg::kControlEnable : 0;
        const std::uint16_t clock = static_cast<std::uint16_t>(random() & 0x3F00); // noise clock bits 8..13
        state.registers[spu_reg::index(spu_reg::kControl)] = enable | clock;
        state.noiseLevel = static_cast<std::uint16_t>(random());
        // A fraction at 0, or one step away from the 210 where a frame starts to add two ticks.
        const std::uint32_t add = noiseClock(clock).add;
        const std::uint32_t fraction =
            random() % 3 == 0 ? 0 : static_cast<std::uint32_t>(210 - add + random() % 3 - 1);
        state.noiseTimer = (static_cast<std::uint32_t>(random() % 0x10000) << 16) | fraction;
        const auto closed = std::make_unique<SpuState>(state);
        const std::uint64_t frames = random() % (round < 50 ? 3000 : 70000);
        for (std::uint64_t done = 0; done < frames;) {
            const std::uint64_t batch = std::min<std::uint64_t>(frames - done, 1 + random() % 100);
            spu.mixFrames(batch);
            done += batch;
        }
        advanceNoise(*closed, frames);
        ASSERT_EQ(closed->noiseLevel, state.noiseLevel) << "round " << round << " frames " << frames;
        ASSERT_EQ(closed->noiseTimer, state.noiseTimer) << "round " << round << " frames " << frames;
    }
}

TEST(SpuNoise, ClockStepsRunAtTwoTicksPerFrameAfterTheFirstFrames) {
    // Shift 15: a period of one tick, so the level updates every frame whatever the step.
    // Shift 14: two ticks. With step 0 one tick per frame (an update every other frame); steps 1..3 reach two
    // ticks per frame after at most three frames.
    const struct {
        std::uint16_t control;
        int updatesIn100;
    } cases[] = {{0x3C00, 100}, {0x3800, 50}, {0x3900, 99}, {0x3A00, 99}, {0x3B00, 99}};
    for (const auto& c : cases) {
        SpuState state;
        state.registers[spu_reg::index(spu_reg::kControl)] = c.control;
        state.noiseLevel = 1;
        advanceNoise(state, 100);
        std::uint16_t level = 1;
        int updates = 0;
        while (level != state.noiseLevel && updates < 200) {
            level = nextNoiseLevel(level);
            ++updates;
        }
        EXPECT_EQ(updates, c.updatesIn100) << std::hex << c.control;
    }
}

} // namespace
} // namespace cx::psx
