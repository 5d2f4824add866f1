// One guest update of the mission bridge (runFrame) over the stub mission, whose retail routines all return at
// once, so that the figure is the bridge's own work around a frame: the pad write, the frame's guest calls,
// the snapshot and status reads and a published frame. Against it, in the same run, the interpreter running
// 1 million guest instructions of the step benchmark's workloads. The ratio is update time over interpreter
// time; the counters give the guest instructions one update ran and the allocations it made.
#include "allocation_counter.h"
#include "guest_workloads.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/vm/legacy_gameplay_vm.h"
#include "psx/executable/psx_executable.h"
#include "support/stub_mission.h"
#include "support/stub_mission_disc.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <optional>

namespace {

using cx::game::LegacyGameplayVm;
using cx::game::LegacyNativeMissionBridge;

using cx::bench::workloads;

void BM_InterpreterMillionInstructions(benchmark::State& state) {
    LegacyGameplayVm vm(workloads(), 1, 1);
    for (auto _ : state) {
        if (!cx::bench::runMillionInstructions(vm)) {
            state.SkipWithError("the workloads ran no instruction");
            return;
        }
    }
}
BENCHMARK(BM_InterpreterMillionInstructions)->Unit(benchmark::kMicrosecond);

void BM_BridgeRunFrame(benchmark::State& state) {
    const cx::game::LegacyMissionImage image =
        cx::test::missionImageWithExecutable(cx::test::stubMissionExecutable(64));
    LegacyNativeMissionBridge bridge(1, 1, image, false);
    if (!bridge.running) {
        state.SkipWithError("the stub mission did not boot");
        return;
    }
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        bridge.runFrame({});
        ++frames;
    }
    if (!bridge.running) {
        state.SkipWithError("the bridge halted");
        return;
    }
    state.counters["allocations/update"] =
        static_cast<double>(cx::bench::allocationCount() - allocationsBefore) / static_cast<double>(frames);
}
BENCHMARK(BM_BridgeRunFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
