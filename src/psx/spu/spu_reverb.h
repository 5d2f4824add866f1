#pragma once

#include "psx/spu/spu.h"

#include <cstdint>

namespace cx::psx {

struct SpuReverbOutput {
    std::int16_t left = 0;
    std::int16_t right = 0;
};

// One output frame of the reverb: takes the frame's clamped reverb sums and returns the reverb output after
// vLOUT and vROUT. Runs the reflection, comb and all-pass network at 22,050 Hz (every odd phase) on the work
// area in sound RAM, which it writes only while SPUCNT bit 7 is set.
SpuReverbOutput processReverb(SpuState& state, std::int16_t left, std::int16_t right);

// The sound RAM bytes the reverb may write in the next `frames` frames, as one inclusive range: `first` above
// `last` when it writes nothing.
struct SpuByteRange {
    std::uint32_t first = 1;
    std::uint32_t last = 0;
};
SpuByteRange reverbWrites(const SpuState& state, std::uint32_t frames);

} // namespace cx::psx
