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
    const cx::bench::DenseLevelRun run;
    if (const char* problem = run.problem()) {
        state.SkipWithError(problem);
        return;
    }
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    std::uint64_t asked = 0;
    for (auto _ : state) {
        for (const DenseQuestion& q : run.questions) {
            benchmark::DoNotOptimize(run.ask(q));
        }
        asked += kDenseQuestions;
    }
    state.counters["allocations/question"] =
        static_cast<double>(cx::bench::allocationCount() - allocationsBefore) / static_cast<double>(asked);
}
BENCHMARK(BM_HundredWorstCaseLineOfSightQuestions)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
