// A 1 MB file read by a guest routine through the virtual-CD host calls (open, size, read part by part,
// close), every sector travelling through the emulated drive and DMA channel 3 into guest RAM, against
// Iso9660Image::readFile of the same file from the same MODE2/2352 image. Each iteration does both, one after
// the other, so that they see the same machine load; the ratio of their times is the figure: its median over
// the runs of each argument must be at most 10, or the program ends with status 1 after its report.
// The guest's read must allocate no more than a one-sector file's read: nothing per sector.
//
// Only faults that fail every run alike (wrong bytes, allocations) end a run with SkipWithError. Google
// Benchmark 1.7.1 computes the aggregates of repetitions through the first run's statistics, which a failed
// run does not carry: when the first repetition fails and two others do not, it follows a null pointer. A
// time limit checked per run fails some runs of a busy machine and not others, so it is judged once, at the
// end.
#include "allocation_counter.h"
#include "disc/fog_archive.h"
#include "disc/retail_disc.h"
#include "game/vm/cd/legacy_mission_image.h"
#include "game/vm/cd/legacy_virtual_cd.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/executable/psx_executable.h"
#include "support/disc/mission_disc_builder.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using cx::game::LegacyGameplayVm;

constexpr std::uint32_t kProgram = 0x80030000; // the guest reader, cd_file_reader.c
constexpr std::uint32_t kName = 0x80020000;
constexpr std::uint32_t kLog = 0x80020100;
constexpr std::uint32_t kData = 0x80080000; // 1 MB up to 0x80180000, below the stack
constexpr std::size_t kFileBytes = 1 << 20;
constexpr const char* kBigFile = "BIN/BIG.DAT";
constexpr const char* kOneSectorFile = "BIN/ONE.DAT";

struct Bench {
    Bench() {
        cx::test::MissionDiscContent content = cx::test::subwayMissionDisc();
        std::vector<std::uint8_t> big(kFileBytes);
        for (std::size_t i = 0; i < big.size(); ++i) {
            big[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
        }
        content.files.push_back({kBigFile, std::move(big)});
        content.files.push_back({kOneSectorFile, std::vector<std::uint8_t>(2048, 9)});
        // The virtual CD serves XA/INGAME.XA at its LBA on the user's disc, so that extent must lie above the
        // LBAs where it packs the BIN and COMMON files (from 150 on), as it does on the retail disc. A file
        // laid out before the XA directory keeps it there despite the megabyte added to BIN.
        content.files.push_back({"PAD/PAD.DAT", std::vector<std::uint8_t>(200 * 2048, 0)});
        paths = cx::test::buildMissionDisc(dir.path(), content);
        disc = std::make_unique<cx::game::RetailDiscImage>(cx::game::openRetailDisc(paths.cue));
        const cx::game::FogArchive level = cx::game::parseFogArchive(disc->image.readFile("FOG/SUBWAY.FOG"));
        const cx::game::LegacyMissionImage image =
            cx::game::makeLegacyMissionImage(*disc, level, "FOG/SUBWAY.FOG");
        cd = cx::game::LegacyVirtualCd::create(image);

        cx::psx::PsxExecutable program =
            cx::psx::parsePsxExecutable(cx::test::readFile(CX_GUEST_BENCH_CD_FILE_READER));
        program.stackAddress = 0x801FF000;
        program.stackSize = 0x800;
        vm = std::make_unique<LegacyGameplayVm>(program, 1, 1);
        vm->bindCorvaneUsaV11VirtualCdCalls(cd);
    }

    // Runs the guest reader over a file; the bytes it read, or 0 when the run failed.
    std::uint32_t guestRead(const char* path, std::uint32_t limit) {
        std::memcpy(vm->cpu.hostSpan(kName, 64).data(), path, std::strlen(path) + 1);
        const std::uint32_t arguments[] = {kName, kData, limit, kLog, 0};
        const cx::game::LegacyGuestRunResult result = vm->callGuest(kProgram, arguments, 10'000'000, false);
        return result.state == cx::psx::R3000RunState::Returned ? result.v0 : 0;
    }

    cx::test::TempDir dir;
    cx::test::DiscImagePaths paths;
    std::unique_ptr<cx::game::RetailDiscImage> disc;
    std::shared_ptr<cx::game::LegacyVirtualCd> cd;
    std::unique_ptr<LegacyGameplayVm> vm;
};

Bench& bench() {
    static Bench made;
    return made;
}

// Argument: the guest's byte limit per read call (the whole file at once, or 32 sectors at a time).
void BM_GuestReadThroughCdHooksAgainstIsoReadFile(benchmark::State& state) {
    Bench& b = bench();
    const auto limit = static_cast<std::uint32_t>(state.range(0));
    const std::vector<std::uint8_t> expected = b.disc->image.readFile(kBigFile);

    // Nothing per sector: a 512-sector read allocates what a one-sector read does.
    std::uint64_t before = cx::bench::allocationCount();
    b.guestRead(kOneSectorFile, limit);
    const std::uint64_t oneSector = cx::bench::allocationCount() - before;
    before = cx::bench::allocationCount();
    const std::uint32_t read = b.guestRead(kBigFile, 2 * 2048); // the most read calls: a part per two sectors
    const std::uint64_t wholeFileInParts = cx::bench::allocationCount() - before;
    if (read != kFileBytes ||
        std::memcmp(b.vm->cpu.hostSpan(kData, kFileBytes).data(), expected.data(), kFileBytes) != 0) {
        state.SkipWithError("the guest did not read the file's bytes");
        return;
    }

    using Clock = std::chrono::steady_clock;
    Clock::duration guestTime{};
    Clock::duration isoTime{};
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const std::uint64_t allocationsBefore = cx::bench::allocationCount();
        const std::uint32_t bytes = b.guestRead(kBigFile, limit);
        allocations = cx::bench::allocationCount() - allocationsBefore;
        const Clock::time_point middle = Clock::now();
        const std::vector<std::uint8_t> file = b.disc->image.readFile(kBigFile);
        benchmark::DoNotOptimize(file.data());
        isoTime += Clock::now() - middle;
        guestTime += middle - start;
        if (bytes != kFileBytes || file.size() != kFileBytes) {
            state.SkipWithError("a read came up short");
            return;
        }
    }
    const double ratio = std::chrono::duration<double>(guestTime) / std::chrono::duration<double>(isoTime);
    state.counters["guest_ms"] = std::chrono::duration<double, std::milli>(guestTime).count() /
                                 static_cast<double>(state.iterations());
    state.counters["iso_read_file_ms"] =
        std::chrono::duration<double, std::milli>(isoTime).count() / static_cast<double>(state.iterations());
    state.counters["ratio"] = ratio;
    state.counters["allocations_per_read"] = static_cast<double>(allocations);
    state.counters["allocations_one_sector_file"] = static_cast<double>(oneSector);
    state.counters["allocations_in_256_parts"] = static_cast<double>(wholeFileInParts);
    if (allocations != oneSector || wholeFileInParts != oneSector) {
        state.SkipWithError("the guest's read allocated per sector or per part");
    }
}
BENCHMARK(BM_GuestReadThroughCdHooksAgainstIsoReadFile)
    ->ArgName("limit")
    ->Arg(0x100000)
    ->Arg(0x10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

constexpr double kRatioLimit = 10.0;

// The console's report, then the median ratio of each argument's runs against the limit.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, and counters as name=value pairs, as the library's own console report.
    RatioReporter()
        : ConsoleReporter(::isatty(STDOUT_FILENO) == 1 ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            if (const auto ratio = run.counters.find("ratio"); ratio != run.counters.end()) {
                ratios_[run.run_name.str()].push_back(ratio->second.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (auto& [name, ratios] : ratios_) {
            const double ratio = median(ratios);
            std::printf("%s: guest read / readFile %.2f (median of %zu runs)\n", name.c_str(), ratio,
                        ratios.size());
            if (ratio > kRatioLimit) {
                std::printf("%s: the guest's read costs more than %.0f times readFile\n", name.c_str(),
                            kRatioLimit);
                overLimit_ = true;
            }
        }
    }
    bool overLimit() const { return overLimit_; }

private:
    static double median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    std::map<std::string, std::vector<double>> ratios_;
    bool overLimit_ = false;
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
    return reporter.overLimit() ? 1 : 0;
}
