/*
 * Encodes PCM by brute force: each block of 28 samples is tried with all 5 filters and 13 shifts,
 * and the trial with the least squared error is packed into 16 bytes. The last two decoded samples
 * of the winner seed the trials of the next block, so blocks must be encoded in order. A sine
 * generator supplies test input that fills whole blocks.
 */
#include "support/writers/spu_adpcm_encoder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace cx::test {
namespace {

// Weights of the previous two decoded samples, in 64ths: {60, 0} predicts 60/64 of the last one.
constexpr int kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

struct BlockChoice {
    std::uint8_t header = 0;
    std::uint8_t nibbles[28] = {};
    int h1 = 0;
    int h2 = 0;
    // Infinity lets the first trial replace an untouched choice.
    double error = std::numeric_limits<double>::infinity();
};

// Encodes one block with a given filter and shift, tracking the decoder's own history so errors do not pile
// up.
BlockChoice tryBlock(const std::int16_t* in, int filter, int shift, int h1, int h2) {
    BlockChoice choice;
    choice.header = static_cast<std::uint8_t>(shift | (filter << 4));
    choice.error = 0;
    for (int i = 0; i < 28; ++i) {
        const int predicted = ((h1 * kFilters[filter][0]) >> 6) + ((h2 * kFilters[filter][1]) >> 6);
        // Inverts the decoding step below. With filter 0 and shift 4, a sample of 1000 gives 1000
        // * 16 / 4096 = 3.9, so nibble 4, which decodes to 1024 and adds 24 squared to the error.
        const double wanted = (static_cast<double>(in[i]) - predicted) * std::ldexp(1.0, shift) / 4096.0;
        const int nibble = std::clamp(static_cast<int>(std::lround(wanted)), -8, 7);
        const int decoded = std::clamp(((nibble * 4096) >> shift) + predicted, -32768, 32767);
        choice.nibbles[i] = static_cast<std::uint8_t>(nibble & 0xF);
        choice.error += std::pow(decoded - in[i], 2);
        h2 = h1;
        h1 = decoded;
    }
    choice.h1 = h1;
    choice.h2 = h2;
    return choice;
}

} // namespace

std::vector<std::uint8_t> encodeSpuAdpcm(std::span<const std::int16_t> samples, std::uint8_t firstFlags,
                                         std::uint8_t lastFlags) {
    // Empty input still gives one block of silence; 29 samples give two blocks.
    const std::size_t blocks = std::max<std::size_t>(1, (samples.size() + 27) / 28);
    std::vector<std::int16_t> padded(samples.begin(), samples.end());
    padded.resize(blocks * 28, 0);
    std::vector<std::uint8_t> out(blocks * 16, 0);
    int h1 = 0;
    int h2 = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        BlockChoice best;
        for (int filter = 0; filter < 5; ++filter) {
            for (int shift = 0; shift <= 12; ++shift) {
                const BlockChoice choice = tryBlock(&padded[b * 28], filter, shift, h1, h2);
                // The strict comparison keeps the earliest of equal trials, so a block of zeros
                // takes filter 0 and shift 0.
                if (choice.error < best.error) {
                    best = choice;
                }
            }
        }
        std::uint8_t* block = &out[b * 16];
        block[0] = best.header;
        // A single block is both first and last and gets both sets of flags.
        block[1] = static_cast<std::uint8_t>((b == 0 ? firstFlags : 0) | (b + 1 == blocks ? lastFlags : 0));
        for (int i = 0; i < 28; ++i) {
            // Even samples go in the low nibble and odd ones in the high nibble of bytes 2 to 15.
            block[2 + i / 2] |= static_cast<std::uint8_t>(best.nibbles[i] << ((i & 1) * 4));
        }
        h1 = best.h1;
        h2 = best.h2;
    }
    return out;
}

std::vector<std::int16_t> loopableSine(std::uint32_t blocks, std::uint32_t cycles, double amplitude) {
    const std::size_t count = static_cast<std::size_t>(blocks) * 28;
    std::vector<std::int16_t> samples(count);
    // The sample at `count`, one past the end, would have a phase of `cycles` full turns, which is
    // where sample 0 starts.
    for (std::size_t i = 0; i < count; ++i) {
        const double phase =
            2 * std::numbers::pi * cycles * static_cast<double>(i) / static_cast<double>(count);
        samples[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase)));
    }
    return samples;
}

} // namespace cx::test
