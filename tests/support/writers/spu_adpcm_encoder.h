#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace cx::test {

// Encodes 16-bit PCM into SPU ADPCM blocks of 16 bytes (28 samples each, the last block padded with zeros).
// Each block takes the filter and shift that decode closest to the input. The first block gets
// `firstFlags`, the last `lastFlags` (bit 0 loop end, bit 1 repeat, bit 2 loop start).
std::vector<std::uint8_t> encodeSpuAdpcm(std::span<const std::int16_t> samples, std::uint8_t firstFlags,
                                         std::uint8_t lastFlags);

// A sine of `blocks` whole ADPCM blocks (28 samples each) with `cycles` periods in them, so that it loops
// without a seam.
std::vector<std::int16_t> loopableSine(std::uint32_t blocks, std::uint32_t cycles, double amplitude);

} // namespace cx::test
