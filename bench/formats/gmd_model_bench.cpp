#include "formats/gmd_model.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put16(out, static_cast<std::uint16_t>(value));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

// The heaviest smoothing the format allows: 256 vertices and as many faces as the 16-bit table offsets leave
// room for (4,030), every face sharing vertex 0, all of one surface with zero normals, so nearly every pair
// of corners at vertex 0 blends.
std::vector<std::uint8_t> hubModel() {
    constexpr std::uint32_t vertexCount = 256;
    constexpr std::uint32_t faceCount = (65535 - 24 - 4 * vertexCount) / 16;
    constexpr std::uint32_t vertexOffset = 24 + 16 * faceCount;
    std::vector<std::uint8_t> out;
    put32(out, 123);
    put16(out, faceCount);
    put16(out, vertexOffset);
    put16(out, vertexOffset + 4 * vertexCount);
    for (std::int16_t bound : {-512, -512, -2048, 511, 511, 2047, 0}) {
        put16(out, static_cast<std::uint16_t>(bound));
    }
    for (std::uint32_t f = 0; f < faceCount; ++f) {
        const std::uint8_t a = static_cast<std::uint8_t>(1 + f % 255);
        std::uint8_t b = static_cast<std::uint8_t>(1 + (f + 1 + f / 255) % 255);
        if (b == a) {
            b = static_cast<std::uint8_t>(1 + a % 255);
        }
        const std::uint8_t face[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, a, b, 1, 0, 0, 0, 0};
        out.insert(out.end(), face, face + 16);
    }
    put32(out, 0);
    for (std::uint32_t i = 1; i < vertexCount; ++i) {
        const double angle = 6.283185307179586 * i / vertexCount;
        const auto x = static_cast<std::int32_t>(300 * std::cos(angle));
        const auto y = static_cast<std::int32_t>(300 * std::sin(angle));
        const auto z = static_cast<std::int32_t>(i * 7 % 50);
        put32(out, (std::uint32_t(x) & 0x3FF) | ((std::uint32_t(y) & 0x3FF) << 10) |
                       ((std::uint32_t(z) & 0xFFF) << 20));
    }
    put32(out, 0); // the one zero normal
    return out;
}

void BM_GmdWorstCaseSmoothing(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = hubModel();
    if (cx::game::parseGmdModel(bytes).smoothNormals.empty()) {
        state.SkipWithError("the model was not smoothed");
        return;
    }
    for (auto _ : state) {
        cx::game::GmdModel model = cx::game::parseGmdModel(bytes);
        benchmark::DoNotOptimize(model.smoothNormals.data());
    }
}
BENCHMARK(BM_GmdWorstCaseSmoothing)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
