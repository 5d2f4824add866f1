#pragma once

#include "psx/spu.h"

#include <algorithm>
#include <cstdint>

namespace cx::psx {

namespace spu_detail {

inline constexpr std::uint32_t kSweepStillRate = 0x7F;        // all rate bits set: the level never moves
inline constexpr std::uint32_t kAdsrStillRateMultiple = 0x7C; // decay and release rates are multiples of 4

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

// Advances the frame counter of an envelope; true with the level change in `delta` when a step falls due.
inline bool envelopeStep(std::uint32_t& counter, std::int32_t level, EnvelopeRate rate,
                         std::uint32_t rateBits, bool decrease, bool exponential, std::int32_t& delta) {
    std::int32_t step = rate.step;
    std::uint32_t increment = rate.increment;
    if (exponential) {
        if (decrease) {
            step = (rate.step * level) >> 15;
        } else if (level >= 0x6000) {
            // Exponential increase only slows down in the top quarter.
            if (rateBits < 40) {
                step = rate.step >> 2;
            } else if (rateBits < 44) {
                step = rate.step >> 1;
                increment >>= 1;
            } else {
                increment >>= 2;
            }
        }
    }
    counter += increment;
    if ((counter & 0x8000) == 0) {
        return false;
    }
    counter = 0;
    delta = step;
    return true;
}

} // namespace spu_detail

// Decodes a voice or main volume register value into its sweep: a fixed level (bit 15 clear) or a sweep
// from the current level (bit 15 set).
void decodeVolume(SpuSweep& sweep, std::uint16_t value);

// Advances the noise generator by `frames` output frames at the clock of SPUCNT bits 8..13.
void advanceNoise(SpuState& state, std::uint64_t frames);

// One update of the noise LFSR.
constexpr std::uint16_t nextNoiseLevel(std::uint16_t level) {
    const unsigned feedback = 1u ^ (((level >> 15) ^ (level >> 12) ^ (level >> 11) ^ (level >> 10)) & 1u);
    return static_cast<std::uint16_t>((level << 1) | feedback);
}

// One output frame of a sweep; an inactive sweep stays as it is.
inline void tickSweep(SpuSweep& sweep) {
    if (!sweep.active) {
        return;
    }
    std::int32_t delta = 0;
    if (!spu_detail::envelopeStep(sweep.counter, sweep.level, {sweep.step, sweep.increment}, sweep.rate,
                                  sweep.decrease, sweep.exponential, delta)) {
        return;
    }
    const std::int32_t next = sweep.level + delta;
    if (!sweep.decrease) {
        sweep.level = static_cast<std::int16_t>(std::clamp(next, -0x8000, 0x7FFF));
        sweep.active = delta >= 0 ? sweep.level != 0x7FFF : sweep.level != -0x8000;
    } else if (sweep.negativePhase) {
        sweep.level = static_cast<std::int16_t>(std::clamp(next, -0x8000, 0));
        sweep.active = sweep.level != 0;
    } else {
        sweep.level = static_cast<std::int16_t>(std::clamp(next, 0, 0x7FFF));
        sweep.active = sweep.level != 0;
    }
}

// One output frame of a voice's ADSR envelope, with the voice's two ADSR registers. A release that reaches
// level 0 ends the voice. The caller mirrors `adsrLevel` into the current-ADSR-volume register.
inline void tickAdsr(SpuVoice& voice, std::uint16_t adsrLow, std::uint16_t adsrHigh) {
    bool decrease = true;
    bool exponential = true;
    std::uint32_t rateBits = 0;
    std::uint32_t stillRate = spu_detail::kAdsrStillRateMultiple;
    switch (voice.adsrPhase) {
    case 1: // attack: up to 0x7FFF
        decrease = false;
        exponential = (adsrLow & 0x8000) != 0;
        rateBits = (adsrLow >> 8) & 0x7F;
        stillRate = spu_detail::kSweepStillRate;
        break;
    case 2: // decay: exponential, down to the sustain level
        rateBits = ((adsrLow >> 4) & 0xF) * 4;
        break;
    case 3: // sustain: until key off
        decrease = (adsrHigh & 0x4000) != 0;
        exponential = (adsrHigh & 0x8000) != 0;
        rateBits = (adsrHigh >> 6) & 0x7F;
        stillRate = spu_detail::kSweepStillRate;
        break;
    case 4: // release: down to 0
        exponential = (adsrHigh & 0x20) != 0;
        rateBits = (adsrHigh & 0x1F) * 4;
        break;
    default:
        return;
    }
    std::int32_t delta = 0;
    if (!spu_detail::envelopeStep(voice.adsrCounter, voice.adsrLevel,
                                  spu_detail::envelopeRate(rateBits, decrease, stillRate), rateBits, decrease,
                                  exponential, delta)) {
        return;
    }
    const std::int32_t next = voice.adsrLevel + delta;
    voice.adsrLevel = static_cast<std::int16_t>(std::clamp(next, 0, 0x7FFF));
    switch (voice.adsrPhase) {
    case 1:
        if (voice.adsrLevel == 0x7FFF) {
            voice.adsrPhase = 2;
            voice.adsrCounter = 0;
        }
        break;
    case 2: {
        const std::uint32_t sustainBits = adsrLow & 0xF;
        const std::int32_t sustainLevel =
            sustainBits == 15 ? 0x7FFF : static_cast<std::int32_t>(sustainBits + 1) * 0x800;
        if (voice.adsrLevel <= sustainLevel) {
            voice.adsrPhase = 3;
            voice.adsrCounter = 0;
        }
        break;
    }
    case 4:
        if (voice.adsrLevel == 0) {
            voice.active = false;
            voice.decoded = false;
            voice.firstBlock = false;
            voice.adsrPhase = 0;
            voice.adsrCounter = 0;
        }
        break;
    default:
        break;
    }
}

} // namespace cx::psx
