// The first-person camera at its most expensive, against one worst-case line-of-sight question of the same
// dense level (session_dense_level.h) in the same run: the body aims along a lane just short of its half-way
// post, so the eye, 34 ahead of the body, lies beyond the post and is pulled back to the body, and the view
// from there meets the post within 38 units, so the eye also backs away: both of the camera's clearance tests
// hit, each walking all 800 room triangles and all 20 blocking objects. The ratio is the camera's time over
// one question's (the question benchmark's time per item); it should stay below 1. The camera must allocate
// nothing (allocations).
#include "allocation_counter.h"
#include "session_dense_level.h"
#include "support/session/session_test_access.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using cx::bench::kDenseQuestions;
using cx::game::GameplayCameraPose;
using cx::game::GameplaySession;

// The body's x, 10 short of the half-way post's near face.
constexpr double kBodyX = cx::bench::kDenseHalfWayX - cx::bench::kDensePostHalfWidth - 10;
constexpr double kLaneZ = cx::bench::kDenseLanes[0];

void BM_WorstCaseLineOfSightQuestion(benchmark::State& state) {
    const cx::bench::DenseLevelRun run;
    if (const char* problem = run.problem()) {
        state.SkipWithError(problem);
        return;
    }
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(run.ask(run.questions[next]));
        next = next + 1 == kDenseQuestions ? 0 : next + 1;
    }
    cx::bench::reportAllocations(state, allocationsBefore);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorstCaseLineOfSightQuestion)->Unit(benchmark::kMicrosecond);

void BM_FirstPersonCameraWithBothPullsHitting(benchmark::State& state) {
    cx::bench::DenseLevelRun run;
    GameplaySession& session = run.session;
    // The body on the lane's floor below the sight lines, aiming along +x: eye 34 ahead at the sight lines'
    // height, target 1600 ahead of the eye.
    const double eyeX = kBodyX + 34;
    cx::game::GameplaySessionTestAccess::placeBody(session, {kBodyX, cx::bench::kDenseEyeHeight + 50, kLaneZ},
                                                   1024, true, {eyeX, cx::bench::kDenseEyeHeight, kLaneZ},
                                                   {eyeX + 1600, cx::bench::kDenseEyeHeight, kLaneZ});
    cx::game::GameplaySessionTestAccess::setAim(session, true, 0.0);

    // The post's near face is 10 beyond the body: the eye is pulled onto the body (10 - 18 clamped to 0),
    // then backs away by (1 - 10/38) * 38 + 2 = 30.
    const GameplayCameraPose pose = session.cameraPose();
    if (std::abs(pose.eyeX - (kBodyX - 30)) > 1e-6 || std::abs(pose.targetX - (kBodyX + 1600 - 30)) > 1e-6) {
        state.SkipWithError("the camera is not in first person with both pulls hitting");
        return;
    }
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(session.cameraPose());
    }
    cx::bench::reportAllocations(state, allocationsBefore);
}
BENCHMARK(BM_FirstPersonCameraWithBothPullsHitting)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
