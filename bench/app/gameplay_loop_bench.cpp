// The gameplay loop's own work per presented frame, apart from the guest step and the drawing, on a session
// of the stub mission (the synthetic mission's guest): the step clock's scheduling, the follow-up of a
// completed step (snapshots swapped, the vibration and the carried inventory read, a snapshot captured and
// its items merged into the item cache) and the post-step checks (failure, fault, the sequence rule,
// completion, the movie request, the room). BM_LoopIteration times that work; "loop/runFrame" is its time
// over one runFrame of the same mission, timed in the same run, and must stay below 0.01. The timed loop must
// allocate nothing.
#include "allocation_counter.h"
#include "app/loop/gameplay_loop_class.h"
#include "app/loop/loop_queries.h"
#include "app/loop/loop_rules.h"
#include "app/loop/step_clock.h"
#include "game/session/gameplay_session.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

using cx::game::GameplaySession;
using cx::platform::GameplayLoop;
using Clock = std::chrono::steady_clock;

constexpr int kBaselineFrames = 64;

struct StubMission {
    StubMission()
        : package(cx::test::SyntheticMission(1).package()) {}
    cx::game::MissionPackage package;
};

const StubMission& stubMission() {
    static const StubMission mission;
    return mission;
}

// The mean time of one runFrame of a fresh session of the mission, in seconds.
double runFrameSeconds() {
    GameplaySession session(stubMission().package, false);
    const auto lineOfSight = session.lineOfSightCallback();
    session.bridge().runFrame(lineOfSight); // the first frame pays for the lists growing
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBaselineFrames; ++i) {
        session.bridge().runFrame(lineOfSight);
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / kBaselineFrames;
}

void BM_LoopIteration(benchmark::State& state) {
    ::setenv("CXVHD_SYNC_SIM", "", 1);
    cx::platform::GameplayLoopConfig config;
    cx::platform::GameplayLoopResult result;
    PADRAW pad{};
    std::unique_ptr<GameplaySession> session =
        std::make_unique<GameplaySession>(stubMission().package, false);
    cx::game::GameplaySessionTestAccess::setMode(*session, cx::game::GameplayMode::Gameplay, 0);
    GameplaySession& s = *session;
    std::unique_ptr<cx::platform::GameplayAudioOutput> audio;
    const std::filesystem::path disc = "stub.cue";
    {
        GameplayLoop loop(config, result, stubMission().package, pad, 0xFFFF, disc, 0, session, audio);
        if (!loop.startUp()) {
            state.SkipWithError("the loop did not start");
            return;
        }
        cx::platform::StepClock clock;
        std::uint64_t lastSequence = cx::platform::lastSequence(s);
        std::uint16_t lastRoom = s.currentRoom();
        for (int i = 0; i < 4; ++i) {
            loop.completeGuestStep(); // the snapshots' lists reach their size
        }
        const std::uint64_t allocationsBefore = cx::bench::allocationCount();
        std::uint64_t checks = 0;
        for (auto _ : state) {
            // The scheduler of a frame that collects a step.
            clock.addFrameTime(cx::platform::StepClock::kGuestStep);
            const bool inFlight = s.guestUpdatePending();
            const auto action = clock.decide(inFlight, inFlight && s.isAsyncGuestUpdateReady());
            benchmark::DoNotOptimize(action);
            // The step's follow-up.
            const bool ended = loop.completeGuestStep();
            clock.completeStep();
            // The post-step checks of a normal frame.
            const std::uint64_t sequence = cx::platform::lastSequence(s);
            const bool normal = !ended && !s.missionFailedLatched() && !s.faulted() &&
                                cx::platform::checkGuestSequence(sequence, lastSequence) !=
                                    cx::platform::SequenceVerdict::Refused &&
                                !cx::platform::missionComplete(s) &&
                                !cx::platform::takeMovieRequest(s).engaged;
            lastSequence = sequence;
            if (const std::uint16_t room = s.currentRoom(); room != lastRoom) {
                lastRoom = room;
            }
            checks += normal ? 1 : 0;
        }
        cx::bench::reportAllocations(state, allocationsBefore);
        benchmark::DoNotOptimize(checks);
        const double runFrame = runFrameSeconds();
        state.counters["runFrame us"] = runFrame * 1e6;
        // runFrame x iterations / time, inverted: the mean iteration over one runFrame.
        state.counters["loop/runFrame"] = benchmark::Counter(
            runFrame, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    }
    ::unsetenv("CXVHD_SYNC_SIM");
}
BENCHMARK(BM_LoopIteration)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
