/*
 * Times the decoding of one synthetic XA sector, built once and decoded again in each iteration.
 * The decoder state is not reset between iterations, so the filters run on from earlier output. A
 * refused sector or any allocation in the loop turns the result into an error.
 */
#include "allocation_counter.h"
#include "psx/cdrom/xa_adpcm.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace {

// A raw XA audio sector with the given coding byte and pseudo-random sound groups (filters 0..3, shifts
// 0..12).
std::vector<std::uint8_t> makeSector(std::uint8_t coding) {
    std::vector<std::uint8_t> sector(cx::psx::kXaSectorBytes, 0);
    // Sync pattern: ten 0xFF bytes between the zeros at 0 and 11.
    for (std::size_t i = 1; i <= 10; ++i) {
        sector[i] = 0xFF;
    }
    sector[15] = 2;
    // Submode 0x64 combines the real-time, form 2 and audio bits; the subheader is stored twice,
    // at 16 and at 20.
    const std::uint8_t subheader[4] = {1, 0, 0x64, coding};
    for (std::size_t i = 0; i < 4; ++i) {
        sector[16 + i] = sector[20 + i] = subheader[i];
    }
    // The fixed seed gives the same sector in each run, so timings can be compared.
    std::uint32_t x = 12345;
    for (std::size_t g = 0; g < cx::psx::kXaSoundGroups; ++g) {
        std::uint8_t* group = sector.data() + cx::psx::kXaFirstSoundGroup + cx::psx::kXaSoundGroupBytes * g;
        for (std::size_t i = 0; i < cx::psx::kXaSoundGroupBytes; ++i) {
            x = x * 1103515245u + 12345u;
            group[i] = static_cast<std::uint8_t>(x >> 16);
        }
        for (std::size_t u = 0; u < 8; ++u) {
            // Overwrites the random parameter bytes to keep the shift within 0 to 12: group 1,
            // unit 5 gets filter 1 and shift 6, 0x16.
            group[4 + u] = static_cast<std::uint8_t>((u % 4) << 4 | (u + g) % 13);
        }
    }
    return sector;
}

void decodeSectors(benchmark::State& state, std::uint8_t coding) {
    const std::vector<std::uint8_t> sector = makeSector(coding);
    std::vector<cx::psx::XaStereoFrame> output(cx::psx::kXaSectorFrameCapacity);
    cx::psx::XaAdpcmDecoderState decoder;
    // Read after the sector and output vectors exist, so only the loop is counted.
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        const cx::psx::XaDecodeResult result =
            cx::psx::decodeXaSector(decoder, sector.data(), sector.size(), output.data(), output.size());
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(output.data());
        if (result.status != cx::psx::XaDecodeStatus::Decoded) {
            state.SkipWithError("sector refused");
            break;
        }
    }
    const std::uint64_t allocated = cx::bench::allocationCount() - before;
    state.counters["allocations"] = static_cast<double>(allocated);
    if (allocated != 0) {
        state.SkipWithError("the decoder allocated");
    }
}

void BM_XaSector37800Stereo(benchmark::State& state) {
    decodeSectors(state, 0x01);
}
void BM_XaSector18900Mono(benchmark::State& state) {
    // Bit 2 selects 18,900 Hz and a clear bit 0 selects mono.
    decodeSectors(state, 0x04);
}
BENCHMARK(BM_XaSector37800Stereo)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_XaSector18900Mono)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
