/*
 * Does the less frequent work behind volume sweeps, ADSR envelopes and the noise generator. The
 * inline ticks in the header add to a counter each frame and call the step functions here once bit
 * 15 of that counter is set; a step clears the counter and moves the level. decodeVolume prepares
 * the step and increment those sweep ticks use. advanceNoise takes many frames in one call and has
 * to end with the same timer and level as ticking them singly.
 */
#include "psx/spu/spu_envelope.h"

#include "psx/spu/spu_registers.h"

#include <algorithm>

namespace cx::psx {

void decodeVolume(SpuSweep& sweep, std::uint16_t value) {
    sweep.counter = 0;
    if ((value & 0x8000) == 0) {
        sweep.active = false;
        // Bits 0..14 are a signed value, doubled: 0x3FFF gives 0x7FFE, and 0x4000 becomes -0x4000
        // and gives -0x8000.
        const std::int32_t half =
            (value & 0x4000) ? static_cast<std::int32_t>(value & 0x7FFF) - 0x8000 : value;
        sweep.level = static_cast<std::int16_t>(half * 2);
        return;
    }
    sweep.rate = static_cast<std::uint8_t>(value & 0x7F);
    sweep.decrease = (value & 0x2000) != 0;
    sweep.exponential = (value & 0x4000) != 0;
    // An exponential decrease drops the phase bit, so it takes the negative step here and the
    // 0..0x7FFF branch in stepSweep.
    sweep.negativePhase = (value & 0x1000) != 0 && !(sweep.decrease && sweep.exponential);
    // In the negative phase an increase moves toward -0x8000 and a decrease climbs back to 0, so
    // the sign of the step is reversed.
    const bool negativeStep = sweep.negativePhase != sweep.decrease || (sweep.decrease && sweep.exponential);
    const spu_detail::EnvelopeRate rate =
        spu_detail::envelopeRate(sweep.rate, negativeStep, spu_detail::kSweepStillRate);
    sweep.step = static_cast<std::int16_t>(rate.step);
    sweep.increment = static_cast<std::uint16_t>(rate.increment);
    // Only rate 0x7F has increment 0; its sweep is inactive and keeps its level.
    sweep.active = sweep.increment != 0;
}

void stepSweep(SpuSweep& sweep, std::int32_t step) {
    sweep.counter = 0;
    // The shift rounds down, so a negative step still moves level 1 by -1 and the fade reaches 0.
    const std::int32_t delta = sweep.exponential && sweep.decrease ? (step * sweep.level) >> 15 : step;
    const std::int32_t next = sweep.level + delta;
    if (!sweep.decrease) {
        sweep.level = static_cast<std::int16_t>(std::clamp(next, -0x8000, 0x7FFF));
        // The sign of the delta tells which end of the range finishes the sweep.
        sweep.active = delta >= 0 ? sweep.level != 0x7FFF : sweep.level != -0x8000;
    } else if (sweep.negativePhase) {
        // A level that is still positive is clamped to 0 by the first step, which ends the sweep.
        sweep.level = static_cast<std::int16_t>(std::clamp(next, -0x8000, 0));
        sweep.active = sweep.level != 0;
    } else {
        sweep.level = static_cast<std::int16_t>(std::clamp(next, 0, 0x7FFF));
        sweep.active = sweep.level != 0;
    }
}

void stepEnvelope(SpuVoice& voice, const SpuEnvelopePhase& phase) {
    voice.adsrCounter = 0;
    const std::int32_t level = voice.adsrLevel;
    // Uses the level before the change, as tickEnvelope did to pick the increment. With step -8,
    // level 0x4000 falls by 4.
    const std::int32_t delta = phase.exponentialDecrease       ? (phase.step * level) >> 15
                               : level >= spu_detail::kSlowTop ? phase.stepTop
                                                               : phase.step;
    voice.adsrLevel = static_cast<std::int16_t>(std::clamp(level + delta, 0, 0x7FFF));
    switch (voice.adsrPhase) {
    case SpuAdsrPhase::Attack:
        if (voice.adsrLevel == 0x7FFF) {
            voice.adsrPhase = SpuAdsrPhase::Decay;
        }
        break;
    case SpuAdsrPhase::Decay:
        if (voice.adsrLevel <= phase.sustainLevel) {
            voice.adsrPhase = SpuAdsrPhase::Sustain;
        }
        break;
    case SpuAdsrPhase::Release:
        if (voice.adsrLevel == 0) {
            voice.active = false;
            voice.decoded = false;
            voice.firstBlock = false;
            voice.adsrPhase = SpuAdsrPhase::Off;
        }
        break;
    // Sustain has no final level: the clamp holds it at 0 or 0x7FFF, and a voice at 0 stays
    // active.
    default:
        break;
    }
}

void advanceNoise(SpuState& state, std::uint64_t frames) {
    if (frames == 0) {
        return;
    }
    const SpuNoiseClock clock = noiseClock(state.registers[spu_reg::index(spu_reg::kControl)]);
    const std::uint32_t add = clock.add;
    const std::uint32_t period = clock.periodMask + 1;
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
        // The fraction is now settled: with an add of 84 it goes 0, 84, 168 and stays there,
        // giving 2 ticks a frame.
        const std::uint64_t perFrame = fraction + add < 210 ? 1 : 2;
        // Dividing by a period of 1 would count two updates for a frame of 2 ticks, but a frame
        // updates the level once.
        if (period == 1) {
            updates += frames;
            ticks = 0;
        } else {
            const std::uint64_t total = ticks + frames * perFrame;
            // For example, 5 ticks and 10 frames of 2 with period 8 total 25: 3 updates, 1 tick
            // left.
            updates += total / period;
            ticks = static_cast<std::uint32_t>(total % period);
        }
    }
    state.noiseTimer = (ticks << 16) | fraction;

    // The LFSR runs through all 65,535 levels but 0xFFFF, which never changes.
    std::uint16_t level = state.noiseLevel;
    // Whole cycles change nothing, so 65,540 updates cost 5 steps.
    for (std::uint64_t n = updates % 65535; n > 0; --n) {
        level = nextNoiseLevel(level);
    }
    state.noiseLevel = level;
}

} // namespace cx::psx
