#pragma once

#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/executable/psx_executable.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <optional>

// The compiled workloads of the step benchmark (needs CX_GUEST_BENCH_WORKLOADS), and the interpreter baseline
// that several benchmarks measure their figure against in the same run.
namespace cx::bench {

inline const psx::PsxExecutable& workloads() {
    static const psx::PsxExecutable exe = psx::parsePsxExecutable(test::readFile(CX_GUEST_BENCH_WORKLOADS));
    return exe;
}

inline constexpr std::uint64_t kBaselineInstructions = 1'000'000;

// Runs the workloads on vm from their entry until a million instructions have run, starting again at every
// break. False when a run executed nothing.
inline bool runMillionInstructions(game::LegacyGameplayVm& vm) {
    const psx::PsxExecutable& exe = workloads();
    std::uint64_t done = 0;
    while (done < kBaselineInstructions) {
        vm.cpu.resetRegisters(exe.initialPc, exe.initialGp, exe.stackAddress + exe.stackSize);
        const game::LegacyGuestRunResult result =
            vm.runGuest(std::nullopt, kBaselineInstructions - done, false);
        if (result.instructions == 0) {
            return false;
        }
        done += result.instructions;
    }
    return true;
}

// The baseline as a benchmark of its own, for a program to register beside what it measures:
// BENCHMARK(cx::bench::interpreterMillionInstructions)->Name("BM_InterpreterMillionInstructions").
inline void interpreterMillionInstructions(benchmark::State& state) {
    game::LegacyGameplayVm vm(workloads(), 1, 1);
    for (auto _ : state) {
        if (!runMillionInstructions(vm)) {
            state.SkipWithError("the workloads ran no instruction");
            return;
        }
    }
}

} // namespace cx::bench
