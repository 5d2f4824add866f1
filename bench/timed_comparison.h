#pragma once

#include "allocation_counter.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace cx::bench {

// Times runs of `work` against runs of `baseline` in the same iterations, and puts the ratio of their times
// into the counter named `counter`; the iteration time (the benchmark uses manual time) is one call of `work`.
// Both are called in runs of `run`, so that the clock's own cost stays out of short calls. Checks that the
// timed calls allocate nothing.
template <typename Work, typename Baseline>
void timeAgainst(benchmark::State& state, const char* counter, int run, Work&& work, Baseline&& baseline) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration duration) { return std::chrono::duration<double>(duration).count(); };
    Clock::duration workTime{};
    Clock::duration baselineTime{};
    const std::uint64_t before = allocationCount();
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < run; ++i) {
            work();
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < run; ++i) {
            baseline();
            benchmark::ClobberMemory();
        }
        const Clock::time_point t2 = Clock::now();
        workTime += t1 - t0;
        baselineTime += t2 - t1;
        state.SetIterationTime(seconds(t1 - t0) / run);
    }
    reportAllocations(state, before);
    state.counters[counter] = seconds(workTime) / seconds(baselineTime);
}

} // namespace cx::bench
