#pragma once

#include "psx/spu.h"

#include <array>
#include <cstdint>

namespace cx::psx {

// The 512-entry interpolation table of the SPU, as published.
extern const std::array<std::int16_t, 512> kSpuGaussTable;

// The mixed voice outputs of one frame.
struct SpuVoiceSums {
    std::int32_t dryLeft = 0;
    std::int32_t dryRight = 0;
    std::int32_t reverbLeft = 0;
    std::int32_t reverbRight = 0;
};

// Decodes the 16-byte ADPCM block at the voice's address into its samples.
void decodeBlock(SpuState& state, std::uint32_t voice);

// One frame of all 24 voices: sample, envelope, volumes, pitch and block stepping; returns the mixed sums.
SpuVoiceSums mixVoices(SpuState& state);

// Ends a voice at once (key-on state cleared, envelope at 0, current-ADSR-volume register 0).
void silenceVoice(SpuState& state, std::uint32_t voice);

} // namespace cx::psx
