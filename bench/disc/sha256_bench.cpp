// SHA-256 throughput on 64 MiB, beside the sha256sum command on the same bytes as a file in the page cache.
#include "core/sha256.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBytes = 64u << 20;

const std::vector<std::uint8_t>& data() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> v(kBytes);
        std::mt19937_64 random(1);
        for (std::size_t i = 0; i < v.size(); i += 8) {
            const std::uint64_t r = random();
            for (std::size_t b = 0; b < 8; ++b) {
                v[i + b] = static_cast<std::uint8_t>(r >> (8 * b));
            }
        }
        return v;
    }();
    return bytes;
}

void Sha256(benchmark::State& state) {
    const std::vector<std::uint8_t>& bytes = data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(cx::core::sha256(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(Sha256)->Unit(benchmark::kMillisecond)->UseRealTime();

void Sha256sumCommand(benchmark::State& state) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "cx_sha256_bench.bin";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data().data()), static_cast<std::streamsize>(kBytes));
    }
    const std::string command = "sha256sum '" + path.string() + "' > /dev/null";
    if (std::system(command.c_str()) != 0) { // also brings the file into the page cache
        state.SkipWithError("sha256sum failed");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::system(command.c_str()));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
    std::filesystem::remove(path);
}
BENCHMARK(Sha256sumCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
