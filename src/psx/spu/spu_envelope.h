#pragma once

#include "psx/spu/spu.h"
#include "psx/spu/spu_registers.h"

#include <algorithm>
#include <cstdint>

namespace cx::psx {

namespace spu_detail {

inline constexpr std::uint32_t kSweepStillRate = 0x7F;        // all rate bits set: the level never moves
inline constexpr std::uint32_t kAdsrStillRateMultiple = 0x7C; // decay and release rates are multiples of 4
inline constexpr std::int32_t kSlowTop = 0x6000; // an exponential increase slows down from here up

struct EnvelopeRate {
    std::int32_t step;
    std::uint32_t increment;
};

// Step and counter increment of a 7-bit rate (shift in bits 2..6, step in bits 0..1). Fast rates step every
// frame by a scaled step; slow rates step by the base step every 2^(shift - 11) frames.
constexpr EnvelopeRate envelopeRate(std::uint32_t rate, bool negativeStep, std::uint32_t stillRate) {
    const std::int32_t base =
        negativeStep ? static_cast<std::int32_t>(rate & 3) - 8 : 7 - static_cast<std::int32_t>(rate & 3);
    const std::uint32_t shift = rate >> 2;
    if (rate < 44) {
        return {base * (1 << (11 - shift)), 0x8000};
    }
    std::uint32_t increment = 0x8000u >> (shift - 11);
    if (increment == 0 && rate != stillRate) {
        increment = 1;
    }
    return {base, increment};
}

// The step and increment of an exponential increase in the top quarter of the range (level >= 0x6000).
constexpr EnvelopeRate slowTopRate(EnvelopeRate rate, std::uint32_t rateBits) {
    if (rateBits < 40) {
        return {rate.step >> 2, rate.increment};
    }
    if (rateBits < 44) {
        return {rate.step >> 1, rate.increment >> 1};
    }
    return {rate.step, rate.increment >> 2};
}

} // namespace spu_detail

// One ADSR phase of a voice as its tick needs it, derived from the phase and the two ADSR registers. The
// mixer keeps one per voice and derives it again only when the phase or the registers change, so that a
// frame whose envelope counter does not expire costs an add and a test.
struct SpuEnvelopePhase {
    std::int32_t step = 0;       // below 0x6000, or any level unless an exponential increase
    std::int32_t stepTop = 0;    // at 0x6000 and above
    std::uint32_t increment = 0; // counter increments, likewise
    std::uint32_t incrementTop = 0;
    std::int32_t sustainLevel = 0; // decay ends at or below this level
    bool decrease = false;
    bool exponentialDecrease = false; // the step scales with the level
};

// The tick parameters of an ADSR phase with the voice's ADSR registers; Off gives no movement.
constexpr SpuEnvelopePhase envelopePhase(SpuAdsrPhase phase, std::uint16_t adsrLow, std::uint16_t adsrHigh) {
    bool decrease = true;
    bool exponential = true;
    std::uint32_t rateBits = 0;
    std::uint32_t stillRate = spu_detail::kAdsrStillRateMultiple;
    switch (phase) {
    case SpuAdsrPhase::Attack: // up to 0x7FFF
        decrease = false;
        exponential = (adsrLow & 0x8000) != 0;
        rateBits = (adsrLow >> 8) & 0x7F;
        stillRate = spu_detail::kSweepStillRate;
        break;
    case SpuAdsrPhase::Decay: // exponential, down to the sustain level
        rateBits = ((adsrLow >> 4) & 0xF) * 4;
        break;
    case SpuAdsrPhase::Sustain: // until key off
        decrease = (adsrHigh & 0x4000) != 0;
        exponential = (adsrHigh & 0x8000) != 0;
        rateBits = (adsrHigh >> 6) & 0x7F;
        stillRate = spu_detail::kSweepStillRate;
        break;
    case SpuAdsrPhase::Release: // down to 0
        exponential = (adsrHigh & 0x20) != 0;
        rateBits = (adsrHigh & 0x1F) * 4;
        break;
    default:
        return {};
    }
    const spu_detail::EnvelopeRate rate = spu_detail::envelopeRate(rateBits, decrease, stillRate);
    const spu_detail::EnvelopeRate top =
        exponential && !decrease ? spu_detail::slowTopRate(rate, rateBits) : rate;
    const std::uint32_t sustainBits = adsrLow & 0xF;
    return {rate.step,
            top.step,
            rate.increment,
            top.increment,
            sustainBits == 15 ? 0x7FFF : static_cast<std::int32_t>(sustainBits + 1) * 0x800,
            decrease,
            decrease && exponential};
}

// The level change of an envelope whose counter expired (out of the per-frame path).
void stepEnvelope(SpuVoice& voice, const SpuEnvelopePhase& phase);

// One output frame of a voice's ADSR envelope with its phase parameters; true when the level stepped (and
// the phase may have changed). A release that reaches level 0 ends the voice. The caller mirrors `adsrLevel`
// into the current-ADSR-volume register.
inline bool tickEnvelope(SpuVoice& voice, const SpuEnvelopePhase& phase) {
    if (voice.adsrPhase == SpuAdsrPhase::Off) {
        return false;
    }
    voice.adsrCounter += voice.adsrLevel >= spu_detail::kSlowTop ? phase.incrementTop : phase.increment;
    if ((voice.adsrCounter & 0x8000) == 0) {
        return false;
    }
    stepEnvelope(voice, phase);
    return true;
}

// One output frame of a voice's ADSR envelope, with the voice's two ADSR registers.
inline void tickAdsr(SpuVoice& voice, std::uint16_t adsrLow, std::uint16_t adsrHigh) {
    tickEnvelope(voice, envelopePhase(voice.adsrPhase, adsrLow, adsrHigh));
}

// Decodes a voice or main volume register value into its sweep: a fixed level (bit 15 clear) or a sweep
// from the current level (bit 15 set).
void decodeVolume(SpuSweep& sweep, std::uint16_t value);

// The level change of a sweep whose counter expired (out of the per-frame path).
void stepSweep(SpuSweep& sweep, std::int32_t step);

// One output frame of a sweep; an inactive sweep stays as it is. True when the level stepped.
inline bool tickSweep(SpuSweep& sweep) {
    if (!sweep.active) {
        return false;
    }
    spu_detail::EnvelopeRate rate{sweep.step, sweep.increment};
    if (sweep.exponential && !sweep.decrease && sweep.level >= spu_detail::kSlowTop) {
        rate = spu_detail::slowTopRate(rate, sweep.rate);
    }
    sweep.counter += rate.increment;
    if ((sweep.counter & 0x8000) == 0) {
        return false;
    }
    stepSweep(sweep, rate.step);
    return true;
}

// Advances the noise generator by `frames` output frames at the clock of SPUCNT bits 8..13.
void advanceNoise(SpuState& state, std::uint64_t frames);

// One update of the noise LFSR.
constexpr std::uint16_t nextNoiseLevel(std::uint16_t level) {
    const unsigned feedback = 1u ^ (((level >> 15) ^ (level >> 12) ^ (level >> 11) ^ (level >> 10)) & 1u);
    return static_cast<std::uint16_t>((level << 1) | feedback);
}

// The noise clock of one SPUCNT value (bits 8..13): each frame adds `add` to the timer's fraction, or two
// ticks once the fraction would reach 210; the level updates once per period of ticks.
struct SpuNoiseClock {
    std::uint32_t add;
    std::uint32_t periodMask; // the period is a power of two, 1..0x8000 ticks
};

constexpr SpuNoiseClock noiseClock(std::uint16_t control) {
    constexpr std::uint32_t kFractionAdd[4] = {0, 84, 140, 180};
    return {kFractionAdd[(control >> spu_reg::kNoiseStepShift) & 3],
            (0x8000u >> ((control >> spu_reg::kNoiseShiftShift) & 0xF)) - 1};
}

// One frame of the noise generator: the same steps as `advanceNoise(state, 1)`.
inline void tickNoise(SpuState& state, SpuNoiseClock clock) {
    std::uint32_t fraction = state.noiseTimer & 0xFFFF;
    std::uint32_t ticks = state.noiseTimer >> 16;
    if (fraction + clock.add < 210) {
        ticks += 1;
        fraction += clock.add;
    } else {
        ticks += 2;
    }
    if (ticks > clock.periodMask) {
        ticks &= clock.periodMask;
        state.noiseLevel = nextNoiseLevel(state.noiseLevel);
    }
    state.noiseTimer = (ticks << 16) | fraction;
}

} // namespace cx::psx
