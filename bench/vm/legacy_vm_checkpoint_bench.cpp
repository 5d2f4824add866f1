// Capture plus restore of a whole VM checkpoint (2 MB of RAM, the machine with its SPU, the hook lists),
// against one memcpy of as many bytes as the checkpoint holds, in the same run. The bridge pays one capture
// per quick save and one restore per quick load; the volume application pays both.
#include "allocation_counter.h"
#include "blank_vm.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/core/legacy_vm_checkpoint.h"
#include "support/machine/spu_voices.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using cx::game::LegacyGameplayVm;
using cx::game::LegacyVmCheckpoint;

// A VM over a blank executable with voices playing and hook lists of a busy mission.
std::unique_ptr<LegacyGameplayVm> makeBusyVm() {
    std::unique_ptr<LegacyGameplayVm> vm = cx::bench::makeBlankVm();
    cx::test::startLoopingVoices(vm->cpu);
    vm->machine.advance(100'000);
    for (std::uint32_t i = 0; i < 40; ++i) {
        vm->textRecordOriginals.push_back({0x80090000 + 0x40 * i, "TEXT " + std::to_string(i), 0});
    }
    for (std::uint32_t i = 0; i < 100; ++i) {
        vm->deadActorDrops.push_back({i, 0x800A0000 + 0x100 * i, 1});
    }
    vm->capturedTexts.push_back({.kind = 0, .text = "PAUSED"});
    return vm;
}

std::size_t checkpointBytes() {
    return cx::psx::R3000Cpu::kRamSize + sizeof(cx::psx::SpuState) + sizeof(LegacyVmCheckpoint);
}

void CaptureAndRestore(benchmark::State& state) {
    const std::unique_ptr<LegacyGameplayVm> vm = makeBusyVm();
    std::uint64_t restoreAllocations = 0;
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    for (auto _ : state) {
        const LegacyVmCheckpoint checkpoint = vm->captureCheckpoint();
        const std::uint64_t beforeRestore = cx::bench::allocationCount();
        if (!vm->restoreCheckpoint(checkpoint)) {
            state.SkipWithError("the VM refused its own checkpoint");
            return;
        }
        restoreAllocations += cx::bench::allocationCount() - beforeRestore;
        benchmark::ClobberMemory();
    }
    const double iterations = static_cast<double>(state.iterations());
    // A checkpoint is the RAM vector, the SPU state, and one block per non-empty list and per text that does
    // not fit a string in place; the restore allocates nothing.
    state.counters["allocations_per_checkpoint"] =
        static_cast<double>(cx::bench::allocationCount() - allocationsBefore) / iterations;
    state.counters["restore_allocations"] = static_cast<double>(restoreAllocations) / iterations;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(checkpointBytes()));
}
BENCHMARK(CaptureAndRestore)->Unit(benchmark::kMicrosecond);

// The baseline: one copy of the checkpoint's bytes between two buffers that already exist.
void MemcpyOfTheCheckpointBytes(benchmark::State& state) {
    const std::size_t bytes = checkpointBytes();
    std::vector<std::uint8_t> from(bytes, 0x5A);
    std::vector<std::uint8_t> to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
BENCHMARK(MemcpyOfTheCheckpointBytes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
