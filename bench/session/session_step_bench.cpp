// Guest steps of the retail-shaped mission (tests/support/guest/retail_mission) through the gameplay session,
// from its disc through the package: each pass builds a session (outside the timing), lets the intro run
// until the player has control and then runs kGameplaySteps steps, stopping short of the mission's outcome.
//
// BM_SynchronousStep times the three calls of a step on the main thread. Its time is the session's own work
// of a pass, `update` plus `finishGuestUpdate` (which imports the new frame); "session/runFrame" is that work
// over the step's runFrame (runGuestUpdate) of the same steps and should stay below 0.1. "update allocations"
// and "import allocations" count the allocations of the two after the first kWarmSteps steps of a pass: the
// import must allocate nothing then.
//
// BM_AsynchronousStep runs the steps on a worker as the loop does, polling between presented frames (the
// pause stands for one). Its time is what stepping leaves on the main thread: the launch, the ready polls and
// the collect without the import it runs (the session's "bridge" total); "main thread/runFrame" is that over
// the worker's runFrame (the session's "vm" total), and "launch us", "polls us", "collect us" and "runFrame
// us" give each part per step. The launch starts a thread per step, a fixed cost of some microseconds that a
// retail guest frame of milliseconds dwarfs, but that the retail-shaped guest's bare frames of a few tens of
// microseconds do not: both benchmarks run with the bare frames (argument 0) and with frames that the guest's
// added work (RETAIL_MISSION_FRAME_WORK_ADDRESS) brings to about a million guest instructions, the size of a
// retail frame (argument kRetailFrameWork).
#include "allocation_counter.h"
#include "retail_mission_play.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/retail_shaped_session.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace {

using cx::bench::kGameplaySteps;
using cx::bench::kRetailFrameWork;
using cx::bench::kWarmSteps;
using cx::bench::seconds;
using cx::game::GameplaySession;
using Clock = std::chrono::steady_clock;

// What the main thread does between two ready polls: draw a frame.
constexpr std::chrono::microseconds kPresentedFrame{100};

// The mission's package, built once from the retail-shaped disc.
struct RetailMission {
    RetailMission() : built(cx::test::readFile(CX_GUEST_RETAIL_MISSION)) {}

    // A new session with the intro behind it, each of its gameplay frames doing `frameWork` rounds of added
    // work; null when the guest did not hand control over.
    std::unique_ptr<GameplaySession> startPlaying(std::uint32_t frameWork) const {
        return cx::bench::startRetailPlaying(built.package(), frameWork);
    }

    // The session of one pass of a benchmark, at the added work its argument names; null, with the benchmark
    // skipped, when the guest did not hand control over.
    std::unique_ptr<GameplaySession> startPass(benchmark::State& state) const {
        std::unique_ptr<GameplaySession> session = startPlaying(static_cast<std::uint32_t>(state.range(0)));
        if (!session) {
            state.SkipWithError("the retail-shaped mission did not reach gameplay");
        }
        return session;
    }

    cx::test::RetailShapedPackage built;
};

const RetailMission& retailMission() {
    static const RetailMission mission;
    return mission;
}

void BM_SynchronousStep(benchmark::State& state) {
    const RetailMission& mission = retailMission();
    Clock::duration sessionTime{};
    Clock::duration runFrameTime{};
    std::uint64_t updateAllocations = 0;
    std::uint64_t importAllocations = 0;
    std::uint64_t counted = 0;
    for (auto _ : state) {
        const std::unique_ptr<GameplaySession> session = mission.startPass(state);
        if (!session) {
            return;
        }
        Clock::duration passSession{};
        for (std::uint32_t step = 0; step < kGameplaySteps; ++step) {
            const std::uint64_t before = cx::bench::allocationCount();
            const Clock::time_point t0 = Clock::now();
            const bool due = session->update({});
            const Clock::time_point t1 = Clock::now();
            const std::uint64_t afterUpdate = cx::bench::allocationCount();
            session->runGuestUpdate();
            const Clock::time_point t2 = Clock::now();
            const std::uint64_t beforeImport = cx::bench::allocationCount();
            session->finishGuestUpdate();
            const Clock::time_point t3 = Clock::now();
            const std::uint64_t afterImport = cx::bench::allocationCount();
            if (!due || session->faulted()) {
                state.SkipWithError("a gameplay step was not due or faulted");
                return;
            }
            passSession += (t1 - t0) + (t3 - t2);
            runFrameTime += t2 - t1;
            if (step >= kWarmSteps) {
                updateAllocations += afterUpdate - before;
                importAllocations += afterImport - beforeImport;
                ++counted;
            }
        }
        sessionTime += passSession;
        state.SetIterationTime(seconds(passSession));
    }
    state.counters["session/runFrame"] = seconds(sessionTime) / seconds(runFrameTime);
    state.counters["update allocations"] =
        static_cast<double>(updateAllocations) / static_cast<double>(counted);
    state.counters["import allocations"] =
        static_cast<double>(importAllocations) / static_cast<double>(counted);
    if (importAllocations != 0) {
        state.SkipWithError("the import allocated after the first steps");
    }
}
BENCHMARK(BM_SynchronousStep)
    ->Arg(0)
    ->Arg(kRetailFrameWork)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_AsynchronousStep(benchmark::State& state) {
    const RetailMission& mission = retailMission();
    Clock::duration mainTime{};
    Clock::duration launchTime{};
    Clock::duration pollTime{};
    Clock::duration collectTime{};
    double runFrameMilliseconds = 0.0;
    std::uint64_t polls = 0;
    for (auto _ : state) {
        const std::unique_ptr<GameplaySession> session = mission.startPass(state);
        if (!session) {
            return;
        }
        Clock::duration passMain{};
        for (std::uint32_t step = 0; step < kGameplaySteps; ++step) {
            if (!session->update({})) {
                state.SkipWithError("a gameplay step was not due");
                return;
            }
            const cx::game::GuestUpdateTotals before = cx::game::guestUpdateTotals();
            const Clock::time_point launchBegin = Clock::now();
            const bool launched = session->launchAsyncGuestUpdate();
            const Clock::duration launch = Clock::now() - launchBegin;
            passMain += launch;
            launchTime += launch;
            if (!launched) {
                state.SkipWithError("a due step was not launched");
                return;
            }
            for (bool ready = false; !ready;) {
                std::this_thread::sleep_for(kPresentedFrame);
                const Clock::time_point pollBegin = Clock::now();
                ready = session->isAsyncGuestUpdateReady();
                const Clock::duration poll = Clock::now() - pollBegin;
                passMain += poll;
                pollTime += poll;
                ++polls;
            }
            const Clock::time_point collectBegin = Clock::now();
            session->collectAsyncGuestUpdate();
            const Clock::duration collect = Clock::now() - collectBegin;
            const cx::game::GuestUpdateTotals after = cx::game::guestUpdateTotals();
            const auto import =
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(
                    after.bridgeMilliseconds - before.bridgeMilliseconds));
            passMain += collect - std::min(collect, import);
            collectTime += collect - std::min(collect, import);
            runFrameMilliseconds += after.vmMilliseconds - before.vmMilliseconds;
            if (session->faulted()) {
                state.SkipWithError("a gameplay step faulted");
                return;
            }
        }
        mainTime += passMain;
        state.SetIterationTime(seconds(passMain));
    }
    state.counters["main thread/runFrame"] = seconds(mainTime) * 1000.0 / runFrameMilliseconds;
    const auto steps = static_cast<double>(state.iterations() * kGameplaySteps);
    const auto microsecondsPerStep = [&](Clock::duration d) { return seconds(d) * 1e6 / steps; };
    state.counters["polls/step"] = static_cast<double>(polls) / steps;
    state.counters["launch us"] = microsecondsPerStep(launchTime);
    state.counters["polls us"] = microsecondsPerStep(pollTime);
    state.counters["collect us"] = microsecondsPerStep(collectTime);
    state.counters["runFrame us"] = runFrameMilliseconds * 1000.0 / steps;
}
BENCHMARK(BM_AsynchronousStep)
    ->Arg(0)
    ->Arg(kRetailFrameWork)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
