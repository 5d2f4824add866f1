// Reading files out of a CUE/BIN image should cost no more than the disk: this compares readFile over every
// file of a ~50 MB MODE2/2352 image with `cat` of the same binary, both from the page cache.
#include "disc/iso9660_image.h"
#include "support/disc_image_builder.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

namespace {

struct BenchDisc {
    cx::test::TempDir dir;
    cx::test::DiscImagePaths paths;
    std::vector<std::string> files;
    std::uint64_t fileBytes = 0;
    std::uint64_t binBytes = 0;
};

// Fifty files of one mebibyte and a few odd sizes, spread over folders, made once.
const BenchDisc& benchDisc() {
    static const BenchDisc* disc = [] {
        auto* made = new BenchDisc;
        std::vector<cx::test::DiscFile> files;
        for (int i = 0; i < 56; ++i) {
            const std::size_t size = i < 50 ? (1u << 20) : 4096u * i + 17;
            std::vector<std::uint8_t> bytes(size);
            for (std::size_t b = 0; b < size; ++b) {
                bytes[b] = static_cast<std::uint8_t>(b * 131 + i);
            }
            const std::string path = "DIR" + std::to_string(i % 5) + "/FILE" + std::to_string(i) + ".DAT";
            made->files.push_back(path);
            made->fileBytes += size;
            files.push_back({path, std::move(bytes)});
        }
        cx::test::DiscImageOptions options;
        options.mode = cx::test::DiscTrackMode::Mode2_2352;
        made->paths = cx::test::buildDiscImage(made->dir.path(), files, options);
        made->binBytes = std::filesystem::file_size(made->paths.bin);
        return made;
    }();
    return *disc;
}

void BM_ReadEveryFile(benchmark::State& state) {
    const BenchDisc& disc = benchDisc();
    for (auto _ : state) {
        cx::game::Iso9660Image image = cx::game::Iso9660Image::open(disc.paths.cue);
        for (const std::string& path : disc.files) {
            std::vector<std::uint8_t> bytes = image.readFile(path);
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * disc.fileBytes));
    state.counters["bin_bytes_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * disc.binBytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadEveryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatBinary(benchmark::State& state) {
    const BenchDisc& disc = benchDisc();
    const std::string command = "cat '" + disc.paths.bin.string() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("cat failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * disc.binBytes));
}
BENCHMARK(BM_CatBinary)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
