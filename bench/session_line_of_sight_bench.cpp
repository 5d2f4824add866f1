// The guest's line-of-sight questions at their worst, answered by a session over a dense box level: every room
// section's bounds meet every sight line, so each clearance test walks all 800 room triangles and ray-tests all
// 20 blocking objects; and each question takes all nine clearance tests (the centre is hidden from the
// observer, and each of the four other samples is seen from the observer but cut off from the centre). Against
// it, in the same run, the interpreter running 1 million guest instructions of the step benchmark's workloads;
// the ratio is the 100 questions' time over the interpreter's. The questions must allocate nothing
// (allocations/question).
#include "allocation_counter.h"
#include "guest_workloads.h"
#include "session_dense_level.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

using cx::bench::DenseQuestion;
using cx::bench::kDenseQuestions;
using cx::game::GameplaySession;

void BM_InterpreterMillionInstructions(benchmark::State& state) {
    cx::game::LegacyGameplayVm vm(cx::bench::workloads(), 1, 1);
    for (auto _ : state) {
        if (!cx::bench::runMillionInstructions(vm)) {
            state.SkipWithError("the workloads ran no instruction");
            return;
        }
    }
}
BENCHMARK(BM_InterpreterMillionInstructions)->Unit(benchmark::kMicrosecond);

void BM_HundredWorstCaseLineOfSightQuestions(benchmark::State& state) {
    const cx::game::MissionPackage package = cx::bench::denseLevel().package();
    const GameplaySession session(package, false);
    const std::array<DenseQuestion, kDenseQuestions> all = cx::bench::denseQuestions();
    if (const char* problem = cx::bench::denseLevelProblem(session, all)) {
        state.SkipWithError(problem);
        return;
    }
    const auto lineOfSight = session.lineOfSightCallback();
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    std::uint64_t asked = 0;
    for (auto _ : state) {
        for (const DenseQuestion& q : all) {
            // As the VM asks: y up.
            const bool seen = lineOfSight({q.observer.x, -q.observer.y, q.observer.z},
                                          {q.target.x, -q.target.y, q.target.z}, false);
            benchmark::DoNotOptimize(seen);
        }
        asked += kDenseQuestions;
    }
    state.counters["allocations/question"] =
        static_cast<double>(cx::bench::allocationCount() - allocationsBefore) / static_cast<double>(asked);
}
BENCHMARK(BM_HundredWorstCaseLineOfSightQuestions)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
