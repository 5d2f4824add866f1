// The gameplay loop's own work per presented frame, apart from the guest step and the drawing, on a session
// of the stub mission (the synthetic mission's guest), each against one runFrame of that mission timed in the
// same run ("x/runFrame", the mean iteration over one runFrame). The timed loops must allocate nothing.
//
// BM_LoopIteration is the loop's bookkeeping of a frame that collects a step: the step clock's scheduling,
// the post-step checks (failure, fault, the sequence rule, completion, the movie request, the room) and the
// merge of a full presentation item list (30 items) into the item cache; "loop/runFrame" must stay below
// 0.01.
//
// BM_StepFollowUp is the loop's whole follow-up of a completed step (GameplayLoop::completeGuestStep): the
// snapshots swapped, the vibration and the carried inventory read from the session, a snapshot captured and
// its items merged. Most of it is the session's reads of the guest frame; "follow-up/runFrame" shows their
// share.
#include "allocation_counter.h"
#include "app/loop/gameplay_loop_class.h"
#include "app/loop/loop_queries.h"
#include "app/loop/loop_rules.h"
#include "app/loop/mission_renderer.h"
#include "app/loop/presentation_item_cache.h"
#include "app/loop/step_clock.h"
#include "game/session/gameplay_session.h"
#include "support/session/session_test_access.h"
#include "support/session/synthetic_mission.h"

#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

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

// runFrame x iterations / time, inverted: the mean iteration over one runFrame.
void reportRatio(benchmark::State& state, const char* name) {
    const double runFrame = runFrameSeconds();
    state.counters["runFrame us"] = runFrame * 1e6;
    state.counters[name] = benchmark::Counter(runFrame, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

// A session of the stub mission with the player in control, as the loop receives it.
std::unique_ptr<GameplaySession> playingSession() {
    auto session = std::make_unique<GameplaySession>(stubMission().package, false);
    cx::game::GameplaySessionTestAccess::setMode(*session, cx::game::GameplayMode::Gameplay, 0);
    return session;
}

void BM_LoopIteration(benchmark::State& state) {
    const std::unique_ptr<GameplaySession> session = playingSession();
    GameplaySession& s = *session;
    cx::platform::StepClock clock;
    cx::platform::PresentationItemCache cache;
    std::array<cx::platform::PresentationItem, cx::platform::PresentationItemCache::kSlotCount> frameItems{};
    for (std::uint32_t i = 0; i < frameItems.size(); ++i) {
        frameItems[i].slot = static_cast<std::uint8_t>(i);
        frameItems[i].itemId = static_cast<std::uint16_t>(i * 7);
    }
    std::vector<cx::platform::PresentationItem> items(frameItems.begin(), frameItems.end());
    std::uint64_t serial = 1;
    std::uint64_t lastSequence = cx::platform::lastSequence(s);
    std::uint16_t lastRoom = s.currentRoom();
    std::uint64_t checks = 0;
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    for (auto _ : state) {
        // The scheduler of a frame that collects a step.
        clock.addFrameTime(cx::platform::StepClock::kGuestStep);
        const bool inFlight = s.guestUpdatePending();
        const auto action = clock.decide(inFlight, inFlight && s.isAsyncGuestUpdateReady());
        benchmark::DoNotOptimize(action);
        clock.completeStep();
        // The captured frame's items into the cache. The capture fills the list; with every item present the
        // merge hands the same full list back, so it stands for a new capture's list here.
        cache.merge(++serial, cx::platform::RenderSnapshot::kItemMaskBits, items);
        // The post-step checks of a normal frame.
        const std::uint64_t sequence = cx::platform::lastSequence(s);
        const bool normal = !s.missionFailedLatched() && !s.faulted() &&
                            cx::platform::checkGuestSequence(sequence, lastSequence) !=
                                cx::platform::SequenceVerdict::Refused &&
                            !cx::platform::missionComplete(s) && !cx::platform::takeMovieRequest(s).engaged;
        lastSequence = sequence;
        if (const std::uint16_t room = s.currentRoom(); room != lastRoom) {
            lastRoom = room;
        }
        checks += normal ? 1 : 0;
    }
    cx::bench::reportAllocations(state, allocationsBefore);
    benchmark::DoNotOptimize(checks);
    reportRatio(state, "loop/runFrame");
}
BENCHMARK(BM_LoopIteration)->Unit(benchmark::kMicrosecond);

void BM_StepFollowUp(benchmark::State& state) {
    ::setenv("CXVHD_SYNC_SIM", "", 1);
    cx::platform::GameplayLoopConfig config;
    cx::platform::GameplayLoopResult result;
    PADRAW pad{};
    std::unique_ptr<GameplaySession> session = playingSession();
    std::unique_ptr<cx::platform::GameplayAudioOutput> audio;
    const std::filesystem::path disc = "stub.cue";
    {
        GameplayLoop loop(config, result, stubMission().package, pad, 0xFFFF, disc, 0, session, audio);
        if (!loop.startUp()) {
            state.SkipWithError("the loop did not start");
            ::unsetenv("CXVHD_SYNC_SIM");
            return;
        }
        for (int i = 0; i < 4; ++i) {
            loop.completeGuestStep(); // the snapshots' lists reach their size
        }
        const std::uint64_t allocationsBefore = cx::bench::allocationCount();
        for (auto _ : state) {
            benchmark::DoNotOptimize(loop.completeGuestStep());
        }
        cx::bench::reportAllocations(state, allocationsBefore);
        reportRatio(state, "follow-up/runFrame");
    }
    ::unsetenv("CXVHD_SYNC_SIM");
}
BENCHMARK(BM_StepFollowUp)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
