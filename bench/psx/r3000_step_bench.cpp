// Guest instructions per second of the R3000 step loop over compiled integer workloads (checksums, sorting,
// wide arithmetic, strings, unaligned records), and of runs of many steps and the block engine against it;
// proof that none allocates.
#include "allocation_counter.h"
#include "psx/cpu/r3000_block_engine.h"
#include "psx/cpu/r3000_cpu.h"
#include "psx/executable/psx_executable.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <chrono>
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

// The same program through runs of many steps (no stops), or through the block engine, against the step loop
// in the same iterations, so that both see the same machine load: the ratio of their instruction rates is the
// figure.
template <typename Candidate>
void compareWithStepLoop(benchmark::State& state) {
    const cx::psx::PsxExecutable exe =
        cx::psx::parsePsxExecutable(cx::test::readFile(CX_GUEST_BENCH_WORKLOADS));
    R3000Cpu stepped;
    stepped.loadExecutable(exe);
    R3000Cpu ran;
    ran.loadExecutable(exe);
    Candidate candidate(ran);
    const std::uint32_t sp = exe.stackAddress + exe.stackSize;
    // One run outside the timing: the block engine's tables are allocated and its blocks decoded there.
    ran.resetRegisters(exe.initialPc, exe.initialGp, sp);
    while (candidate.run(1u << 30, nullptr).state == R3000RunState::Running) {
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration stepTime{};
    Clock::duration runTime{};
    std::uint64_t stepInstructions = 0;
    std::uint64_t runInstructions = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        stepped.resetRegisters(exe.initialPc, exe.initialGp, sp);
        cx::psx::R3000StepResult step;
        do {
            step = stepped.step();
            stepInstructions += step.instructions;
        } while (step.state == R3000RunState::Running);
        stepTime += Clock::now() - start;

        start = Clock::now();
        const std::uint64_t allocationsBefore = cx::bench::allocationCount();
        ran.resetRegisters(exe.initialPc, exe.initialGp, sp);
        cx::psx::R3000RunResult run;
        do {
            run = candidate.run(1u << 30, nullptr);
            runInstructions += run.instructions;
        } while (run.state == R3000RunState::Running);
        allocations += cx::bench::allocationCount() - allocationsBefore;
        runTime += Clock::now() - start;
        if (step.state != R3000RunState::Breakpoint || run.state != R3000RunState::Breakpoint ||
            stepInstructions != runInstructions) {
            state.SkipWithError("the runs did not end alike on the workload's break");
            break;
        }
    }
    const auto rate = [](std::uint64_t instructions, Clock::duration time) {
        return static_cast<double>(instructions) / std::chrono::duration<double>(time).count();
    };
    state.counters["run_ips"] = rate(runInstructions, runTime);
    state.counters["step_ips"] = rate(stepInstructions, stepTime);
    state.counters["ratio"] = rate(runInstructions, runTime) / rate(stepInstructions, stepTime);
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) {
        state.SkipWithError("the run allocated");
    }
}

// The core's own runs.
struct CoreRuns {
    explicit CoreRuns(R3000Cpu& cpu)
        : cpu(cpu) {}
    cx::psx::R3000RunResult run(std::uint32_t limit, const std::uint8_t* stops) {
        return cpu.run(limit, stops);
    }
    R3000Cpu& cpu;
};

void BM_RunCompiledWorkloads(benchmark::State& state) {
    compareWithStepLoop<CoreRuns>(state);
}
BENCHMARK(BM_RunCompiledWorkloads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_BlockCompiledWorkloads(benchmark::State& state) {
    compareWithStepLoop<cx::psx::R3000BlockEngine>(state);
}
BENCHMARK(BM_BlockCompiledWorkloads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
