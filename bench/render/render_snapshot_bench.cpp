// The render snapshot's two hot operations.
//
// BM_CaptureAfterStep captures the retail-shaped mission (tests/support/guest/retail_mission) after each of
// its gameplay steps, as the loop does, with guest frames brought to about a million guest instructions by the
// guest's added work (RETAIL_MISSION_FRAME_WORK_ADDRESS), the size of a retail frame. Its time is the captures';
// "capture/runFrame" is that over the same steps' runFrame (runGuestUpdate) and should stay at or below 0.02.
// The captures after the first kWarmSteps of a pass must allocate nothing ("capture allocations").
//
// BM_InterpolateFrame blends two captures of 850 object transforms and 256 object slots into a kept output, as
// every presented frame does between two steps; "interpolate/memcpy" is its time over a memcpy of the same
// transform and slot bytes and should stay at or below 6. The timed blends must allocate nothing.
#include "allocation_counter.h"
#include "retail_mission_play.h"
#include "game/mission/mission_package.h"
#include "game/session/gameplay_session.h"
#include "render/world/snapshot/render_snapshot.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/retail_shaped_session.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using cx::game::GameplaySession;
using cx::platform::RenderSnapshot;
using Clock = std::chrono::steady_clock;

using cx::bench::kGameplaySteps;
using cx::bench::kWarmSteps;
using cx::bench::seconds;

void BM_CaptureAfterStep(benchmark::State& state) {
    static const cx::test::RetailShapedPackage mission(cx::test::readFile(CX_GUEST_RETAIL_MISSION));
    Clock::duration captureTime{};
    Clock::duration runFrameTime{};
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::unique_ptr<GameplaySession> session =
            cx::bench::startRetailPlaying(mission.package(), cx::bench::kRetailFrameWork);
        if (!session) {
            state.SkipWithError("the retail-shaped mission did not reach gameplay");
            return;
        }
        RenderSnapshot previous;
        RenderSnapshot current;
        std::uint64_t serial = 1;
        cx::platform::captureRenderSnapshot(*session, current, serial);
        Clock::duration passCapture{};
        for (std::uint32_t step = 0; step < kGameplaySteps; ++step) {
            if (!session->update({})) {
                state.SkipWithError("a gameplay step was not due");
                return;
            }
            const Clock::time_point t0 = Clock::now();
            session->runGuestUpdate();
            const Clock::time_point t1 = Clock::now();
            session->finishGuestUpdate();
            std::swap(previous, current);
            const std::uint64_t before = cx::bench::allocationCount();
            const Clock::time_point t2 = Clock::now();
            cx::platform::captureRenderSnapshot(*session, current, ++serial);
            const Clock::time_point t3 = Clock::now();
            if (step >= kWarmSteps) {
                allocations += cx::bench::allocationCount() - before;
            }
            passCapture += t3 - t2;
            runFrameTime += t1 - t0;
        }
        captureTime += passCapture;
        state.SetIterationTime(seconds(passCapture));
    }
    state.counters["capture/runFrame"] = seconds(captureTime) / seconds(runFrameTime);
    state.counters["capture allocations"] = static_cast<double>(allocations);
    if (allocations != 0) {
        state.SkipWithError("a warm capture allocated");
    }
}
BENCHMARK(BM_CaptureAfterStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr std::size_t kTransforms = 850;
constexpr std::size_t kObjects = 256;

// One capture of moving objects and transforms; `shift` moves every one of them.
void fillCapture(RenderSnapshot& s, std::uint64_t serial, std::int32_t shift) {
    s.serial = serial;
    s.guestFrame = serial;
    s.camera.eye = {static_cast<double>(shift), -200.0, 0.0};
    s.camera.target = {static_cast<double>(shift), -200.0, 500.0};
    s.objectTransforms.resize(kTransforms);
    for (std::size_t i = 0; i < kTransforms; ++i) {
        cx::platform::ObjectTransformRecord& r = s.objectTransforms[i];
        r.guestAddress = static_cast<std::uint32_t>(0x8010'0000 + 0x60 * i);
        r.word4 = 1;
        r.referencedMatrix.rotation = {4096, 0, static_cast<std::int16_t>(shift), 0, 4096, 0, 0, 0, 4096};
        r.referencedMatrix.translation = {static_cast<std::int32_t>(i) + shift, -64, 512};
        r.ownMatrix = r.referencedMatrix;
    }
    s.objects.resize(kObjects);
    for (std::size_t i = 0; i < kObjects; ++i) {
        cx::game::MissionObjectSlot& o = s.objects[i];
        o.modelIndex = static_cast<std::uint16_t>(i % 16);
        o.pose.m[0][0] = o.pose.m[1][1] = o.pose.m[2][2] = static_cast<std::int16_t>(4096 - shift);
        o.pose.t[0] = static_cast<std::int32_t>(i * 10) + shift;
        o.partPoses.partCount = i % 4 == 0 ? 15 : 0;
        for (auto& part : o.partPoses.parts) {
            part.translation = {shift, 100, 0};
        }
    }
}

void BM_InterpolateFrame(benchmark::State& state) {
    RenderSnapshot previous;
    RenderSnapshot current;
    fillCapture(previous, 1, 0);
    fillCapture(current, 2, 40);
    RenderSnapshot out;
    previous.interpolate(current, 0.5, out); // warms the output's storage

    const std::size_t bytes = kTransforms * sizeof(cx::platform::ObjectTransformRecord) +
                              kObjects * sizeof(cx::game::MissionObjectSlot);
    std::vector<std::byte> source(bytes, std::byte{1});
    std::vector<std::byte> target(bytes);
    Clock::duration blendTime{};
    Clock::duration copyTime{};
    double alpha = 0.0;
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    for (auto _ : state) {
        alpha = alpha >= 0.95 ? 0.05 : alpha + 0.1;
        const Clock::time_point t0 = Clock::now();
        previous.interpolate(current, alpha, out);
        const Clock::time_point t1 = Clock::now();
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
        const Clock::time_point t2 = Clock::now();
        benchmark::DoNotOptimize(out.objects.data());
        benchmark::DoNotOptimize(target.data());
        blendTime += t1 - t0;
        copyTime += t2 - t1;
        state.SetIterationTime(seconds(t1 - t0));
    }
    cx::bench::reportAllocations(state, allocationsBefore);
    state.counters["interpolate/memcpy"] = seconds(blendTime) / seconds(copyTime);
}
BENCHMARK(BM_InterpolateFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
