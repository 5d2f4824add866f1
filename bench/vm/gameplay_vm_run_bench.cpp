// The VM's run loop against the bare step loop, in guest instructions per second over the compiled workloads
// of the step benchmark: runGuest with a host-call table of the retail size bound (none of its addresses
// reached), with hardware timing off (guest frames) and on (boot), profiling off and on. Every run checks
// that the loop allocates nothing. Also host calls of a replaced routine, and the host-call lookup of a KSEG0
// PC against a plain table read.
#include "allocation_counter.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/guest_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "guest_workloads.h"
#include "psx/cpu/r3000_block_engine.h"
#include "psx/cpu/r3000_cpu.h"
#include "psx/executable/psx_executable.h"
#include "psx/machine/psx_machine.h"
#include "support/machine/mips_code.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace {

using cx::game::LegacyGameplayVm;
using cx::psx::R3000Cpu;
using cx::psx::R3000RunState;

using cx::bench::workloads;

// Puts the core back at the program's entry: each run executes the whole program again.
void restart(R3000Cpu& cpu) {
    const cx::psx::PsxExecutable& exe = workloads();
    cpu.resetRegisters(exe.initialPc, exe.initialGp, exe.stackAddress + exe.stackSize);
}

// The baseline: the core stepped until the program stops on its break. Returns the instructions executed.
std::uint64_t bareStepRun(R3000Cpu& cpu) {
    restart(cpu);
    std::uint64_t instructions = 0;
    cx::psx::R3000StepResult step;
    do {
        step = cpu.step();
        instructions += step.instructions;
    } while (step.state == R3000RunState::Running);
    return step.state == R3000RunState::Breakpoint ? instructions : 0;
}

// The second baseline for runs with hardware timing: the same loop handing each step's cycles to a machine
// by its own rule, as runGuest does with timing on.
std::uint64_t machineStepRun(R3000Cpu& cpu, cx::psx::PsxMachine& machine) {
    restart(cpu);
    std::uint64_t instructions = 0;
    cx::psx::R3000StepResult step;
    while ((step = cpu.step()).state == R3000RunState::Running) {
        instructions += step.instructions;
        machine.addExecutedCycles(std::max<std::uint64_t>(step.instructions, 1));
    }
    return step.state == R3000RunState::Breakpoint ? instructions : 0;
}

// A VM with about as many host calls bound as the retail build has: most in KSEG0 RAM away from the
// workload's code, a few BIOS vectors that only the map finds.
std::unique_ptr<LegacyGameplayVm> retailSizedVm() {
    auto vm = std::make_unique<LegacyGameplayVm>(workloads(), 1, 1);
    for (std::uint32_t i = 0; i < 76; ++i) {
        vm->bindHostCall(0x80100000 + 0x100 * i, [](cx::game::LegacyHostCallContext& context) {
            context.ok = false; // never reached
        });
    }
    for (std::uint32_t vector : {0xBFC00100u, 0xBFC00200u, 0xBFC00300u, 0xBFC00400u}) {
        vm->bindHostCall(vector, [](cx::game::LegacyHostCallContext& context) { context.ok = false; });
    }
    return vm;
}

// Arguments: hardware timing, profiling, the engine under runGuest (1 Run, 2 Block). Each iteration runs the
// program once under runGuest and once on the bare step loop, alternately, so that both see the same machine
// load; the ratio of their instruction rates is the figure.
void BM_RunGuestAgainstBareStepLoop(benchmark::State& state) {
    const bool timing = state.range(0) != 0;
    const bool profiling = state.range(1) != 0;
    const auto vm = retailSizedVm();
    vm->guestEngine = static_cast<LegacyGameplayVm::GuestEngine>(state.range(2));
    R3000Cpu bare;
    bare.loadExecutable(workloads());
    R3000Cpu timed;
    cx::psx::PsxMachine machine(timed, {1, 1});
    timed.loadExecutable(workloads());
    cx::game::guestProfilingEnabled = profiling;
    const auto vmRun = [&]() -> std::uint64_t {
        restart(vm->cpu);
        const cx::game::LegacyGuestRunResult result =
            vm->runGuest(std::nullopt, std::numeric_limits<std::uint64_t>::max(), timing);
        return result.state == R3000RunState::Breakpoint && result.hostCalls == 0 ? result.instructions : 0;
    };
    vmRun(); // the profile's histogram meets every sampled PC once
    using Clock = std::chrono::steady_clock;
    Clock::duration vmTime{};
    Clock::duration bareTime{};
    Clock::duration timedTime{};
    std::uint64_t vmInstructions = 0;
    std::uint64_t bareInstructions = 0;
    std::uint64_t timedInstructions = 0;
    std::uint64_t allocations = 0;
    const auto measure = [](Clock::duration& total, auto&& run) {
        const Clock::time_point start = Clock::now();
        const std::uint64_t count = run();
        total += Clock::now() - start;
        return count;
    };
    // The order of the loops turns with every iteration, so that none always runs on caches the previous one
    // left.
    unsigned turn = 0;
    for (auto _ : state) {
        std::uint64_t vmCount = 0;
        std::uint64_t bareCount = 0;
        std::uint64_t timedCount = 0;
        for (unsigned k = 0; k < 3; ++k, ++turn) {
            switch (turn % 3) {
            case 0: {
                const std::uint64_t allocationsBefore = cx::bench::allocationCount();
                vmCount = measure(vmTime, vmRun);
                allocations += cx::bench::allocationCount() - allocationsBefore;
                break;
            }
            case 1:
                bareCount = measure(bareTime, [&] { return bareStepRun(bare); });
                break;
            default:
                if (timing) {
                    timedCount = measure(timedTime, [&] { return machineStepRun(timed, machine); });
                }
                break;
            }
        }
        ++turn;
        if (vmCount == 0 || vmCount != bareCount || (timing && timedCount != bareCount)) {
            state.SkipWithError("a run did not end on the workload's break");
            break;
        }
        vmInstructions += vmCount;
        bareInstructions += bareCount;
        timedInstructions += timedCount;
    }
    cx::game::guestProfilingEnabled = false;
    cx::game::guestPcHistogram.clear();
    const auto rate = [](std::uint64_t instructions, Clock::duration time) {
        return static_cast<double>(instructions) / std::chrono::duration<double>(time).count();
    };
    state.counters["run_guest_ips"] = rate(vmInstructions, vmTime);
    state.counters["bare_step_ips"] = rate(bareInstructions, bareTime);
    state.counters["ratio"] = rate(vmInstructions, vmTime) / rate(bareInstructions, bareTime);
    if (timing) {
        state.counters["ratio_to_step_with_handover"] =
            rate(vmInstructions, vmTime) / rate(timedInstructions, timedTime);
    }
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) {
        state.SkipWithError("runGuest allocated");
    }
}
BENCHMARK(BM_RunGuestAgainstBareStepLoop)
    ->ArgNames({"timing", "profiling", "engine"})
    ->Args({0, 0, 1})
    ->Args({0, 0, 2})
    ->Args({0, 1, 2})
    ->Args({1, 0, 1})
    ->Args({1, 0, 2})
    ->Args({1, 1, 2})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// runGuest on the block engine with the retail-sized table bound (none of it reached), timing off, against
// the block engine alone over a bare core, alternately in the same iterations: the cost of the loop around
// the engine.
void BM_RunGuestAgainstBareBlockEngine(benchmark::State& state) {
    const auto vm = retailSizedVm();
    vm->guestEngine = LegacyGameplayVm::GuestEngine::Block;
    R3000Cpu bare;
    bare.loadExecutable(workloads());
    cx::psx::R3000BlockEngine engine(bare);
    const auto vmRun = [&]() -> std::uint64_t {
        restart(vm->cpu);
        const cx::game::LegacyGuestRunResult result =
            vm->runGuest(std::nullopt, std::numeric_limits<std::uint64_t>::max(), false);
        return result.state == R3000RunState::Breakpoint && result.hostCalls == 0 ? result.instructions : 0;
    };
    const auto engineRun = [&]() -> std::uint64_t {
        restart(bare);
        std::uint64_t instructions = 0;
        cx::psx::R3000RunResult run;
        do {
            run = engine.run(1u << 30, nullptr);
            instructions += run.instructions;
        } while (run.state == R3000RunState::Running);
        return run.state == R3000RunState::Breakpoint ? instructions : 0;
    };
    // Outside the timing: the tables are allocated and the blocks decoded.
    vmRun();
    engineRun();
    using Clock = std::chrono::steady_clock;
    Clock::duration vmTime{};
    Clock::duration engineTime{};
    std::uint64_t vmInstructions = 0;
    std::uint64_t engineInstructions = 0;
    std::uint64_t allocations = 0;
    unsigned turn = 0;
    for (auto _ : state) {
        std::uint64_t counts[2] = {};
        for (unsigned k = 0; k < 2; ++k, ++turn) {
            const Clock::time_point start = Clock::now();
            if (turn % 2 == 0) {
                const std::uint64_t allocationsBefore = cx::bench::allocationCount();
                counts[0] = vmRun();
                allocations += cx::bench::allocationCount() - allocationsBefore;
                vmTime += Clock::now() - start;
            } else {
                counts[1] = engineRun();
                engineTime += Clock::now() - start;
            }
        }
        ++turn;
        if (counts[0] == 0 || counts[0] != counts[1]) {
            state.SkipWithError("a run did not end on the workload's break");
            break;
        }
        vmInstructions += counts[0];
        engineInstructions += counts[1];
    }
    const auto rate = [](std::uint64_t instructions, Clock::duration time) {
        return static_cast<double>(instructions) / std::chrono::duration<double>(time).count();
    };
    state.counters["run_guest_ips"] = rate(vmInstructions, vmTime);
    state.counters["block_engine_ips"] = rate(engineInstructions, engineTime);
    state.counters["ratio"] = rate(vmInstructions, vmTime) / rate(engineInstructions, engineTime);
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) {
        state.SkipWithError("runGuest allocated");
    }
}
BENCHMARK(BM_RunGuestAgainstBareBlockEngine)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Host calls that replace a guest routine, called from a guest loop 1000 times per run: calls per second,
// and proof that a call allocates nothing.
void BM_ReplacedRoutineCalls(benchmark::State& state) {
    using namespace cx::test::mips;
    constexpr std::uint32_t kLoop = 0x80180000;
    constexpr std::uint32_t kRoutine = 0x80190000;
    const auto vm = retailSizedVm();
    const std::uint32_t code[] = {
        move(s0, ra), ori(t0, zero, 1000), jal(kRoutine), addiu(t0, t0, -1), bne(t0, zero, -3), nop, jr(s0),
        nop,
    };
    for (std::uint32_t i = 0; i < std::size(code); ++i) {
        vm->cpu.writeWord(kLoop + 4 * i, code[i]);
    }
    std::uint32_t sum = 0;
    vm->bindHostCall(kRoutine, [&sum](cx::game::LegacyHostCallContext& context) {
        sum += context.vm->cpu.registers().words[cx::psx::R3000Registers::kA0];
        cx::game::writeGuestRegister(context.vm->cpu, cx::psx::R3000Registers::kV0, sum);
    });
    std::uint64_t calls = 0;
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    for (auto _ : state) {
        const cx::game::LegacyGuestRunResult result = vm->callGuest(kLoop, {}, 1'000'000, false);
        if (!result.returnedToHost() || result.hostCalls != 1000) {
            state.SkipWithError("the loop did not make its calls");
            break;
        }
        calls += result.hostCalls;
    }
    const std::uint64_t allocations = cx::bench::allocationCount() - allocationsBefore;
    state.counters["host_calls_per_second"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) {
        state.SkipWithError("a host call allocated");
    }
}
BENCHMARK(BM_ReplacedRoutineCalls);

// The host-call lookup over every word of a 64 KB stretch of code in KSEG0 RAM, with the retail-sized table.
void BM_FindHostCall(benchmark::State& state) {
    const auto vm = retailSizedVm();
    std::uint32_t pc = 0x80010000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vm->findHostCall(pc));
        pc = 0x80010000 + ((pc + 4) & 0xFFFC);
    }
}
BENCHMARK(BM_FindHostCall);

// Its baseline: the same walk reading a table of pointers of the same size.
void BM_PlainTableRead(benchmark::State& state) {
    const std::vector<const void*> table(R3000Cpu::kRamSize / 4, nullptr);
    std::uint32_t pc = 0x80010000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table[(pc - 0x80000000) >> 2]);
        pc = 0x80010000 + ((pc + 4) & 0xFFFC);
    }
}
BENCHMARK(BM_PlainTableRead);

} // namespace

BENCHMARK_MAIN();
