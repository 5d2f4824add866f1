// The gameplay loop's statistics of one presented frame with profiling on: the frame-rate window (its text
// rebuilt every thirtieth frame), the profile's frame sums, a step's simulation time every third frame and
// the audio clock's pending slices, against the three performance-counter reads that the frame's end makes
// for them
// ("statistics/counter"). The timed loop must allocate nothing.
#include "allocation_counter.h"
#include "app/loop/statistics/audio_diagnostic_lines.h"
#include "app/loop/statistics/frame_profile.h"
#include "app/loop/statistics/frame_statistics.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>

namespace {

using Clock = std::chrono::steady_clock;

// The mean time of three performance-counter reads, in seconds.
double counterReadsSeconds() {
    constexpr int kReads = 1 << 16;
    std::uint64_t sum = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kReads; ++i) {
        sum += SDL_GetPerformanceCounter();
        sum += SDL_GetPerformanceCounter();
        sum += SDL_GetPerformanceCounter();
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(Clock::now() - start).count() / kReads;
}

void BM_FrameStatistics(benchmark::State& state) {
    cx::platform::PerformanceRecord performance;
    cx::platform::ProfileRecord profile{.enabled = true};
    double now = 0.0;
    std::uint64_t frame = 0;
    const std::uint64_t allocationsBefore = cx::bench::allocationCount();
    for (auto _ : state) {
        ++frame;
        now += 1.0 / 60.0;
        const bool stepped = frame % 3 == 0;
        if (stepped) {
            profile.addSimulation(0.4);
        }
        benchmark::DoNotOptimize(
            cx::platform::advancePerformanceWindow(performance, 1.0 / 60.0, stepped ? 1 : 0));
        profile.addFrame(0.1, now);
        if (profile.frames == cx::platform::kProfileReportFrames) {
            profile.startPeriod(); // the report itself may allocate; it is not part of a frame
        }
        benchmark::DoNotOptimize(cx::platform::pendingAudioSlices(static_cast<double>(frame % 31) / 120.0));
    }
    cx::bench::reportAllocations(state, allocationsBefore);
    benchmark::DoNotOptimize(performance);
    const double baseline = counterReadsSeconds();
    state.counters["counter ns"] = baseline * 1e9;
    state.counters["statistics/counter"] = benchmark::Counter(
        baseline, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameStatistics);

} // namespace

BENCHMARK_MAIN();
