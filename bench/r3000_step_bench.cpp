// Guest instructions per second of the R3000 step loop over compiled integer workloads (checksums, sorting,
// wide arithmetic, strings, unaligned records), and proof that stepping allocates nothing.
#include "allocation_counter.h"
#include "psx/executable/psx_executable.h"
#include "psx/cpu/r3000_cpu.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

using cx::psx::R3000Cpu;
using cx::psx::R3000RunState;

void BM_StepCompiledWorkloads(benchmark::State& state) {
    const cx::psx::PsxExecutable exe =
        cx::psx::parsePsxExecutable(cx::test::readFile(CX_GUEST_BENCH_WORKLOADS));
    if (cx::bench::allocationCount() == 0) {
        state.SkipWithError("the allocation counter is not in use"); // reading the file allocated
        return;
    }
    R3000Cpu cpu;
    cpu.loadExecutable(exe);
    const std::uint32_t sp = exe.stackAddress + exe.stackSize;

    std::uint64_t instructions = 0;
    std::uint64_t runs = 0;
    std::uint64_t allocationsWhileStepping = 0;
    for (auto _ : state) {
        // One run of the program from its entry: the workloads generate their own inputs each time.
        cpu.resetRegisters(exe.initialPc, exe.initialGp, sp);
        const std::uint64_t allocationsBefore = cx::bench::allocationCount();
        cx::psx::R3000StepResult step;
        do {
            step = cpu.step();
            instructions += step.instructions;
        } while (step.state == R3000RunState::Running);
        allocationsWhileStepping += cx::bench::allocationCount() - allocationsBefore;
        if (step.state != R3000RunState::Breakpoint) {
            state.SkipWithError("the workload did not end on its break");
            break;
        }
        ++runs;
    }
    if (allocationsWhileStepping != 0) {
        state.SkipWithError("the step loop allocated");
    }
    state.counters["guest_instructions_per_second"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["instructions_per_run"] = static_cast<double>(runs == 0 ? 0 : instructions / runs);
    state.counters["allocations_while_stepping"] = static_cast<double>(allocationsWhileStepping);
}
BENCHMARK(BM_StepCompiledWorkloads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
