#pragma once

#include "psx/spu.h"

#include <cstdint>

namespace cx::psx {

// Decodes a voice or main volume register value into its sweep: a fixed level (bit 15 clear) or a sweep
// from the current level (bit 15 set).
void decodeVolume(SpuSweep& sweep, std::uint16_t value);

// One output frame of a sweep; an inactive sweep stays as it is.
void tickSweep(SpuSweep& sweep);

// One output frame of a voice's ADSR envelope, with the voice's two ADSR registers. A release that reaches
// level 0 ends the voice. The caller mirrors `adsrLevel` into the current-ADSR-volume register.
void tickAdsr(SpuVoice& voice, std::uint16_t adsrLow, std::uint16_t adsrHigh);

// Advances the noise generator by `frames` output frames at the clock of SPUCNT bits 8..13.
void advanceNoise(SpuState& state, std::uint64_t frames);

// One update of the noise LFSR.
constexpr std::uint16_t nextNoiseLevel(std::uint16_t level) {
    const unsigned feedback = 1u ^ (((level >> 15) ^ (level >> 12) ^ (level >> 11) ^ (level >> 10)) & 1u);
    return static_cast<std::uint16_t>((level << 1) | feedback);
}

} // namespace cx::psx
