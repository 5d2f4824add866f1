// Reading files out of a CUE/BIN image should cost no more than the disk: this compares readFile over every
// file of a ~50 MB MODE2/2352 image with `cat` of the same binary, both from the page cache, and prints the
// ratio of their speeds over the binary's bytes (the medians of the runs, so repetitions with random
// interleaving give a fair figure on a busy machine). A ratio of 1 reads the files as fast as cat reads the
// binary.
#include "allocation_counter.h"
#include "disc/iso9660_image.h"
#include "support/disc/disc_image_builder.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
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
    // The path lookups and the returned vector; the sector reads themselves allocate nothing.
    state.counters["allocations/file"] =
        static_cast<double>(cx::bench::allocationCount() - allocationsBefore) /
        static_cast<double>(state.iterations() * disc.files.size());
}
BENCHMARK(BM_ReadEveryFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs cat on the binary with its output thrown away, started directly rather than through a shell; the CPU
// seconds cat itself used, or a negative value when it failed.
double runCat(const std::filesystem::path& bin) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string path = bin.string();
    std::string name = "cat";
    char* arguments[] = {name.data(), path.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "cat", &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_CatBinary(benchmark::State& state) {
    const BenchDisc& disc = benchDisc();
    double catCpu = 0;
    for (auto _ : state) {
        const double used = runCat(disc.paths.bin);
        if (used < 0) {
            state.SkipWithError("cat failed");
            return;
        }
        catCpu += used;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * disc.binBytes));
    // The time cat spent on the CPU, which a busy machine does not stretch as it stretches the wall clock.
    state.counters["cat_cpu_ms"] = benchmark::Counter(catCpu * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CatBinary)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console's report, then the ratios: cat's time over readFile's, from the medians of the runs of each
// (both pass over the same binary). The wall-clock ratio is the one that counts; the CPU one (cat's own CPU
// time against this process's) shows the same comparison without the waits of a busy machine.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            Times& times = times_[run.run_name.function_name];
            times.real.push_back(run.GetAdjustedRealTime());
            const auto cat = run.counters.find("cat_cpu_ms");
            times.cpu.push_back(cat != run.counters.end() ? cat->second.value : run.GetAdjustedCPUTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto read = times_.find("BM_ReadEveryFile");
        const auto cat = times_.find("BM_CatBinary");
        if (read != times_.end() && cat != times_.end()) {
            std::printf(
                "readFile / cat over the binary's bytes: %.2f wall clock, %.2f CPU (medians of %zu and "
                "%zu runs)\n",
                median(cat->second.real) / median(read->second.real),
                median(cat->second.cpu) / median(read->second.cpu), read->second.real.size(),
                cat->second.real.size());
        }
    }

private:
    struct Times {
        std::vector<double> real; // ms per iteration
        std::vector<double> cpu;
    };

    static double median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    std::map<std::string, Times> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
