// Guest frames of the retail-shaped mission (tests/support/guest/retail_mission) through the mission bridge's
// runFrame, from its disc through the package, against the same frames run by runGuestFrame alone on a second
// bridge's VM, booted the same way. The two run pass by pass in turn in one benchmark, each pass the
// mission's frames 2 to 98 from its start checkpoint (restored outside the timing), so that both see the same
// guest work and the same machine load. The benchmark's time is one pass through runFrame; the counters give
// the guest frames per second of each loop, the guest instructions of one frame (counted by the guest profile
// in a pass outside the timing), the share of runFrame's time spent outside the guest frame (the pad write,
// the snapshot and status reads, the frame build and publication) and the allocations per frame.
#include "allocation_counter.h"
#include "disc/retail_disc.h"
#include "game/bridge/legacy_native_mission_bridge.h"
#include "game/mission/mission_package.h"
#include "game/vm/core/guest_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/core/legacy_vm_checkpoint.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <memory>

namespace {

using cx::game::LegacyNativeMissionBridge;
using Clock = std::chrono::steady_clock;

// The boot ran frame 1; a pass stops short of the frame whose status says complete.
constexpr std::uint32_t kFramesPerPass = RETAIL_MISSION_OUTCOME_FRAME - 2;

void BM_RetailMissionFrames(benchmark::State& state) {
    const cx::test::TempDir folder;
    const cx::test::DiscImagePaths paths =
        cx::test::buildRetailShapedDisc(folder.path(), cx::test::readFile(CX_GUEST_RETAIL_MISSION));
    cx::game::RetailDiscImage disc = cx::game::openRetailDisc(paths.cue);
    const cx::game::MissionPackage package = cx::game::buildMissionPackage(disc, 0);
    LegacyNativeMissionBridge bridged(package, package.missionImage, false);
    LegacyNativeMissionBridge guestOnly(package, package.missionImage, false);
    if (!bridged.running || !guestOnly.running) {
        state.SkipWithError("the retail-shaped mission did not boot");
        return;
    }
    const cx::game::LegacyVmCheckpoint& bridgedStart = *bridged.missionStartCheckpoint;
    const cx::game::LegacyVmCheckpoint& guestStart = *guestOnly.missionStartCheckpoint;
    const cx::game::LegacyGuestFrameProfile frameProfile;
    const cx::game::LegacyFrameRoutines routines;

    // One pass with the guest profile on, for the guest instructions of a frame.
    if (!bridged.vm->restoreCheckpoint(bridgedStart)) {
        state.SkipWithError("a start checkpoint was refused");
        return;
    }
    const std::uint64_t instructionsBefore = cx::game::guestProfiledInstructions.load();
    cx::game::guestProfilingEnabled = true;
    for (std::uint32_t i = 0; i < kFramesPerPass; ++i) {
        bridged.runFrame({});
    }
    cx::game::guestProfilingEnabled = false;
    cx::game::guestPcHistogram.clear();
    const double instructionsPerFrame =
        static_cast<double>(cx::game::guestProfiledInstructions.load() - instructionsBefore) / kFramesPerPass;

    Clock::duration bridgedTime{};
    Clock::duration guestTime{};
    std::uint64_t frames = 0;
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        if (!bridged.vm->restoreCheckpoint(bridgedStart) || !guestOnly.vm->restoreCheckpoint(guestStart)) {
            state.SkipWithError("a start checkpoint was refused");
            return;
        }
        guestOnly.vm->clearCapturedText();

        const std::uint64_t allocationsBefore = cx::bench::allocationCount();
        const Clock::time_point bridgedBegin = Clock::now();
        for (std::uint32_t i = 0; i < kFramesPerPass; ++i) {
            bridged.runFrame({});
        }
        const Clock::duration bridgedPass = Clock::now() - bridgedBegin;
        allocations += cx::bench::allocationCount() - allocationsBefore;

        bool guestFramesRan = true;
        const Clock::time_point guestBegin = Clock::now();
        for (std::uint32_t i = 0; i < kFramesPerPass; ++i) {
            guestFramesRan &= guestOnly.vm->runGuestFrame(frameProfile, routines).succeeded();
        }
        guestTime += Clock::now() - guestBegin;

        if (!bridged.running || bridged.ended || !guestFramesRan) {
            state.SkipWithError("a frame of the mission failed");
            return;
        }
        bridgedTime += bridgedPass;
        frames += kFramesPerPass;
        state.SetIterationTime(std::chrono::duration<double>(bridgedPass).count());
    }
    const double bridgedSeconds = std::chrono::duration<double>(bridgedTime).count();
    const double guestSeconds = std::chrono::duration<double>(guestTime).count();
    const auto perFrame = static_cast<double>(frames);
    state.counters["runFrame frames/s"] = perFrame / bridgedSeconds;
    state.counters["runGuestFrame frames/s"] = perFrame / guestSeconds;
    state.counters["guest instructions/frame"] = instructionsPerFrame;
    state.counters["outside guest frame"] = 1.0 - guestSeconds / bridgedSeconds;
    state.counters["allocations/frame"] = static_cast<double>(allocations) / perFrame;
}
BENCHMARK(BM_RetailMissionFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
