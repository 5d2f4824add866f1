#include "psx/spu_envelope.h"

#include "psx/spu_registers.h"

#include <algorithm>

namespace cx::psx {
namespace {

constexpr std::uint32_t kSweepStillRate = 0x7F;        // all rate bits set: the level never moves
constexpr std::uint32_t kAdsrStillRateMultiple = 0x7C; // decay and release rates are multiples of 4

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

} // namespace

void decodeVolume(SpuSweep& sweep, std::uint16_t value) {
    sweep.counter = 0;
    if ((value & 0x8000) == 0) {
        sweep.active = false;
        const std::int32_t half =
            (value & 0x4000) ? static_cast<std::int32_t>(value & 0x7FFF) - 0x8000 : value;
        sweep.level = static_cast<std::int16_t>(half * 2);
        return;
    }
    sweep.rate = static_cast<std::uint8_t>(value & 0x7F);
    sweep.decrease = (value & 0x2000) != 0;
    sweep.exponential = (value & 0x4000) != 0;
    sweep.negativePhase = (value & 0x1000) != 0 && !(sweep.decrease && sweep.exponential);
    const bool negativeStep = sweep.negativePhase != sweep.decrease || (sweep.decrease && sweep.exponential);
    const EnvelopeRate rate = envelopeRate(sweep.rate, negativeStep, kSweepStillRate);
    sweep.step = static_cast<std::int16_t>(rate.step);
    sweep.increment = static_cast<std::uint16_t>(rate.increment);
    sweep.active = sweep.increment != 0;
}

void tickSweep(SpuSweep& sweep) {
    if (!sweep.active) {
        return;
    }
    std::int32_t delta = 0;
    if (!envelopeStep(sweep.counter, sweep.level, {sweep.step, sweep.increment}, sweep.rate, sweep.decrease,
                      sweep.exponential, delta)) {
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

void tickAdsr(SpuVoice& voice, std::uint16_t adsrLow, std::uint16_t adsrHigh) {
    bool decrease = true;
    bool exponential = true;
    std::uint32_t rateBits = 0;
    std::uint32_t stillRate = kAdsrStillRateMultiple;
    switch (voice.adsrPhase) {
    case 1: // attack: up to 0x7FFF
        decrease = false;
        exponential = (adsrLow & 0x8000) != 0;
        rateBits = (adsrLow >> 8) & 0x7F;
        stillRate = kSweepStillRate;
        break;
    case 2: // decay: exponential, down to the sustain level
        rateBits = ((adsrLow >> 4) & 0xF) * 4;
        break;
    case 3: // sustain: until key off
        decrease = (adsrHigh & 0x4000) != 0;
        exponential = (adsrHigh & 0x8000) != 0;
        rateBits = (adsrHigh >> 6) & 0x7F;
        stillRate = kSweepStillRate;
        break;
    case 4: // release: down to 0
        exponential = (adsrHigh & 0x20) != 0;
        rateBits = (adsrHigh & 0x1F) * 4;
        break;
    default:
        return;
    }
    std::int32_t delta = 0;
    if (!envelopeStep(voice.adsrCounter, voice.adsrLevel, envelopeRate(rateBits, decrease, stillRate),
                      rateBits, decrease, exponential, delta)) {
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

void advanceNoise(SpuState& state, std::uint64_t frames) {
    if (frames == 0) {
        return;
    }
    static constexpr std::uint32_t kFractionAdd[4] = {0, 84, 140, 180};
    const std::uint16_t control = state.registers[spu_reg::index(spu_reg::kControl)];
    const std::uint32_t add = kFractionAdd[(control >> 8) & 3];
    const std::uint32_t period = 0x8000u >> ((control >> 10) & 0xF);
    std::uint32_t fraction = state.noiseTimer & 0xFFFF;
    std::uint32_t ticks = state.noiseTimer >> 16;
    std::uint64_t updates = 0;

    // Frames one at a time while the fraction still moves (at most three with a non-zero add) and at least
    // one, which also brings a tick count from an older, longer period below this one.
    bool first = true;
    while (frames > 0 && (first || (add != 0 && fraction + add < 210))) {
        first = false;
        if (fraction + add < 210) {
            ticks += 1;
            fraction += add;
        } else {
            ticks += 2;
        }
        if (ticks >= period) {
            ticks %= period;
            ++updates;
        }
        --frames;
    }
    // From here every frame adds the same 1 or 2 ticks, with at most one update per frame.
    if (frames > 0) {
        const std::uint64_t perFrame = fraction + add < 210 ? 1 : 2;
        if (period == 1) {
            updates += frames;
            ticks = 0;
        } else {
            const std::uint64_t total = ticks + frames * perFrame;
            updates += total / period;
            ticks = static_cast<std::uint32_t>(total % period);
        }
    }
    state.noiseTimer = (ticks << 16) | fraction;

    // The LFSR runs through all 65,535 levels but 0xFFFF, which never changes.
    std::uint16_t level = state.noiseLevel;
    for (std::uint64_t n = updates % 65535; n > 0; --n) {
        level = nextNoiseLevel(level);
    }
    state.noiseLevel = level;
}

} // namespace cx::psx
