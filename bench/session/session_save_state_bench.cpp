// The session's half of a save against the bridge's, on the retail-shaped mission (tests/support/guest/
// retail_mission) in gameplay: each iteration takes the bridge's save state into its quick-save slot, puts it
// back (untimed; that publishes the fresh frame a session restore needs), then captures the session's state
// into one kept record and restores it.
//
// "session/bridge" is the time of captureState plus restoreState over the time of the bridge's
// captureSaveState in the same iterations, and should stay below 0.2. "capture allocations" counts what the
// captures after the first allocated into the kept record: the checkpoint runs inside a step, so it must be
// 0.
#include "allocation_counter.h"
#include "game/session/gameplay_session.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/retail_shaped_session.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <memory>

namespace {

using cx::game::GameplayMode;
using cx::game::GameplaySession;
using Clock = std::chrono::steady_clock;

// Steps into gameplay before the timing: past the intro (RETAIL_MISSION_CONTROL_FRAME) and the shot.
constexpr std::uint32_t kStepsBeforeTiming = 40;
static_assert(kStepsBeforeTiming + 2 < RETAIL_MISSION_OUTCOME_FRAME);

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void BM_SessionStateAgainstBridgeSaveState(benchmark::State& state) {
    static const cx::test::RetailShapedPackage mission(cx::test::readFile(CX_GUEST_RETAIL_MISSION));
    const auto session = std::make_unique<GameplaySession>(mission.package(), false);
    for (std::uint32_t step = 0; step < kStepsBeforeTiming; ++step) {
        if (session->update({})) {
            session->runGuestUpdate();
        }
        session->finishGuestUpdate();
    }
    cx::game::LegacyNativeMissionBridge& bridge = session->bridge();
    if (session->mode() != GameplayMode::Gameplay || !bridge.running) {
        state.SkipWithError("the retail-shaped mission did not reach gameplay");
        return;
    }
    cx::game::GameplaySessionState record;
    session->captureState(record); // the first capture sizes the record's tables

    Clock::duration bridgeTime{};
    Clock::duration sessionTime{};
    std::uint64_t captureAllocations = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        const bool captured = bridge.captureSaveState(bridge.quickSave);
        const Clock::time_point t1 = Clock::now();
        if (!captured || !bridge.restoreSaveState(*bridge.quickSave, false)) {
            state.SkipWithError("the bridge refused its save state");
            return;
        }
        const std::uint64_t before = cx::bench::allocationCount();
        const Clock::time_point t2 = Clock::now();
        session->captureState(record);
        const std::uint64_t afterCapture = cx::bench::allocationCount();
        const bool restored = session->restoreState(record);
        const Clock::time_point t3 = Clock::now();
        if (!restored) {
            state.SkipWithError("the session refused its state");
            return;
        }
        bridgeTime += t1 - t0;
        sessionTime += t3 - t2;
        captureAllocations += afterCapture - before;
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["bridge capture us"] = seconds(bridgeTime) * 1e6 / iterations;
    state.counters["session capture+restore us"] = seconds(sessionTime) * 1e6 / iterations;
    state.counters["session/bridge"] = seconds(sessionTime) / seconds(bridgeTime);
    state.counters["capture allocations"] = static_cast<double>(captureAllocations);
    if (captureAllocations != 0) {
        state.SkipWithError("a capture into the kept record allocated");
    }
}
BENCHMARK(BM_SessionStateAgainstBridgeSaveState)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
