#pragma once

#include "allocation_counter.h"

#include <benchmark/benchmark.h>
#include <chrono>

namespace cx::bench {

// Times runs of `work` against runs of `reference` in the same iteration, as the ratio counter named `counter`;
// the iteration time (manual) is one call of `work`. Short calls are timed in runs of `run`, so that the clock's
// own cost stays out of them. Checks that the timed calls of both allocate nothing.
template <typename Work, typename Reference>
void timeRunsAgainst(benchmark::State& state, const char* counter, int run, Work&& work, Reference&& reference) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    Clock::duration workTime{};
    Clock::duration referenceTime{};
    const std::uint64_t before = allocationCount();
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < run; ++i) {
            work();
            benchmark::ClobberMemory();
        }
        const Clock::time_point t1 = Clock::now();
        for (int i = 0; i < run; ++i) {
            reference();
            benchmark::ClobberMemory();
        }
        const Clock::time_point t2 = Clock::now();
        workTime += t1 - t0;
        referenceTime += t2 - t1;
        state.SetIterationTime(seconds(t1 - t0) / run);
    }
    reportAllocations(state, before);
    state.counters[counter] = seconds(workTime) / seconds(referenceTime);
}

} // namespace cx::bench
