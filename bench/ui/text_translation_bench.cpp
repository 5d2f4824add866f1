// Russian translation of a HUD line that no rule knows, the common case of every displayed text: with the
// built-in tables and a pack of 128 missions of 128 pairs each (one pair in eight a pattern), the line costs
// a few hash probes and the few patterns whose leading words it shares, not a scan of every key.
//
// BM_TranslateRussianMiss runs translateGameText on an untranslatable 40-byte line; the ratio to
// BM_TranslateRussianMissBaseline (one comparison of the line with every key of the same tables and pack, the
// least any scan costs) is the figure to hold: at most 2 ("miss/scan" of BM_TranslateRussianMissRatio).
// BM_TranslatePortugueseExactHit shows that a Portuguese exact hit allocates only its result.
#include "allocation_counter.h"
#include "support/active_language.h"
#include "support/temp_dir.h"
#include "support/writers/language_pack_writer.h"
#include "ui/text/russian/russian_pack_files.h"
#include "ui/text/russian/russian_text_tables.h"
#include "ui/text/text_translation.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kMissLine = "Zone 7 relay status: standby for uplink.";
static_assert(kMissLine.size() == 40);

// The Russian pack folder with the 128 x 128 mission menu, active for the program's run.
class BenchPack {
public:
    BenchPack()
        : language_(cx::game::Language::Russian, folder_.path() / "locales" / "ru-zem") {
        std::vector<cx::test::PackPairs> missions(128);
        for (int m = 0; m < 128; ++m) {
            for (int p = 0; p < 128; ++p) {
                const std::string tag = std::to_string(m) + " " + std::to_string(p);
                if (p % 8 == 7) {
                    missions[m].emplace_back("Destroy %d targets in area " + tag, "y\xE3%d " + tag);
                } else {
                    missions[m].emplace_back("Objective text of mission " + tag, "\xE3" + tag);
                }
            }
        }
        std::filesystem::create_directories(folder_.path() / "locales" / "ru-zem");
        cx::test::writeFile(folder_.path() / "locales" / "ru-zem" / "mission_menu.dat",
                            cx::test::writeMissionMenu(missions));
        if (!cx::game::loadRussianMissionMenu()) {
            std::abort();
        }
    }

private:
    cx::test::TempDir folder_;
    cx::test::ActiveLanguage language_;
};

BenchPack& benchPack() {
    static BenchPack pack;
    return pack;
}

void translateMiss() {
    std::string out = cx::game::translateGameText(kMissLine);
    benchmark::DoNotOptimize(out);
}

std::size_t compareWithEveryKey() {
    std::size_t equal = 0;
    for (const cx::game::RussianTextTables::Row& row : cx::game::builtInRussianTables().rows()) {
        equal += row.english == kMissLine ? 1 : 0;
    }
    for (const cx::game::MissionMenuPairs& pairs : *cx::game::loadRussianMissionMenu()) {
        for (const auto& pair : pairs) {
            equal += std::string_view(pair.first) == kMissLine ? 1 : 0;
        }
    }
    return equal;
}

void BM_TranslateRussianMiss(benchmark::State& state) {
    benchPack();
    if (cx::game::translateGameText(kMissLine) != kMissLine) {
        state.SkipWithError("the line translated");
        return;
    }
    for (auto _ : state) {
        translateMiss();
    }
}
BENCHMARK(BM_TranslateRussianMiss);

void BM_TranslateRussianMissBaseline(benchmark::State& state) {
    benchPack();
    for (auto _ : state) {
        benchmark::DoNotOptimize(compareWithEveryKey());
    }
}
BENCHMARK(BM_TranslateRussianMissBaseline);

// Both in the same iterations, so that the ratio does not depend on the machine's load between two
// benchmarks.
void BM_TranslateRussianMissRatio(benchmark::State& state) {
    benchPack();
    using Clock = std::chrono::steady_clock;
    Clock::duration miss{};
    Clock::duration scan{};
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < 16; ++i) {
            translateMiss();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < 16; ++i) {
            benchmark::DoNotOptimize(compareWithEveryKey());
        }
        const Clock::time_point t2 = Clock::now();
        miss += t1 - t0;
        scan += t2 - t1;
    }
    state.counters["miss/scan"] = std::chrono::duration<double>(miss) / std::chrono::duration<double>(scan);
}
BENCHMARK(BM_TranslateRussianMissRatio);

void BM_TranslatePortugueseExactHit(benchmark::State& state) {
    const cx::test::TempDir folder;
    const cx::test::ActiveLanguage portuguese(cx::game::Language::Portuguese,
                                              folder.path() / "locales" / "ru-zem");
    std::filesystem::create_directories(folder.path() / "locales" / "pt-br");
    cx::test::writeFile(folder.path() / "locales" / "pt-br" / "strings.tsv",
                        std::string_view("Playing on HARD difficulty\tJogando na dificuldade DIF\xC3\x8D"
                                         "CIL\n"));
    constexpr std::string_view kText = "Playing on HARD difficulty";
    if (cx::game::translateGameText(kText) == kText) {
        state.SkipWithError("the text did not translate");
        return;
    }
    const std::uint64_t before = cx::bench::allocationCount();
    for (auto _ : state) {
        std::string out = cx::game::translateGameText(kText);
        benchmark::DoNotOptimize(out);
    }
    // One allocation a call: the result's own buffer.
    state.counters["allocations/call"] =
        static_cast<double>(cx::bench::allocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TranslatePortugueseExactHit);

} // namespace

BENCHMARK_MAIN();
