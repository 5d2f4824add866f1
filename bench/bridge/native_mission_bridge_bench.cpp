// One guest update of the mission bridge (runFrame) over the stub mission, whose retail routines all return at
// once, so that the figure is the bridge's own work around a frame: the pad write, the frame's guest calls,
// the snapshot and status reads and a published frame. Against it, in the same run, the interpreter running
// 1 million guest instructions of the step benchmark's workloads. The ratio is update time over interpreter
// time. The counters give the guest instructions one update ran (counted by the guest profile in passes
// outside the timing), the share of an update's time spent outside the guest frame (against the same frame run
// by runGuestFrame alone on a second bridge, in turn with it) and the allocations one update made.
#include "allocation_counter.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/vm/core/guest_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "guest_workloads.h"
#include "psx/executable/psx_executable.h"
#include "support/bridge/stub_mission.h"
#include "support/disc/stub_mission_disc.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace {

using cx::game::LegacyGameplayVm;
using cx::game::LegacyNativeMissionBridge;
using Clock = std::chrono::steady_clock;

using cx::bench::workloads;

// Updates over which the guest profile counts the instructions of one.
constexpr std::uint64_t kCountedUpdates = 64;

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

// The guest instructions of one runFrame, counted over kCountedUpdates of them with the guest profile on.
double guestInstructionsPerUpdate(LegacyNativeMissionBridge& bridge) {
    const std::uint64_t before = cx::game::guestProfiledInstructions.load();
    cx::game::guestProfilingEnabled = true;
    for (std::uint64_t i = 0; i < kCountedUpdates; ++i) {
        bridge.runFrame({});
    }
    cx::game::guestProfilingEnabled = false;
    cx::game::guestPcHistogram.clear();
    return static_cast<double>(cx::game::guestProfiledInstructions.load() - before) /
           static_cast<double>(kCountedUpdates);
}

void BM_BridgeRunFrame(benchmark::State& state) {
    const cx::game::LegacyMissionImage image =
        cx::test::missionImageWithExecutable(cx::test::stubMissionExecutable(64));
    LegacyNativeMissionBridge bridge(1, 1, image, false);
    LegacyNativeMissionBridge guestOnly(1, 1, image, false);
    if (!bridge.running || !guestOnly.running) {
        state.SkipWithError("the stub mission did not boot");
        return;
    }
    const double instructions = guestInstructionsPerUpdate(bridge);
    const cx::game::LegacyGuestFrameProfile frameProfile;
    const cx::game::LegacyFrameRoutines routines;

    Clock::duration updateTime{};
    Clock::duration guestTime{};
    std::uint64_t allocations = 0;
    std::uint64_t frames = 0;
    bool guestFramesRan = true;
    for (auto _ : state) {
        const std::uint64_t allocationsBefore = cx::bench::allocationCount();
        const Clock::time_point updateBegin = Clock::now();
        bridge.runFrame({});
        const Clock::duration update = Clock::now() - updateBegin;
        allocations += cx::bench::allocationCount() - allocationsBefore;

        const Clock::time_point guestBegin = Clock::now();
        guestFramesRan &= guestOnly.vm->runGuestFrame(frameProfile, routines).succeeded();
        guestTime += Clock::now() - guestBegin;

        updateTime += update;
        ++frames;
        state.SetIterationTime(std::chrono::duration<double>(update).count());
    }
    if (!bridge.running || !guestFramesRan) {
        state.SkipWithError("the bridge halted or a guest frame failed");
        return;
    }
    const double updateSeconds = std::chrono::duration<double>(updateTime).count();
    const double guestSeconds = std::chrono::duration<double>(guestTime).count();
    state.counters["guest instructions/update"] = instructions;
    state.counters["outside guest frame"] = 1.0 - guestSeconds / updateSeconds;
    state.counters["allocations/update"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_BridgeRunFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
