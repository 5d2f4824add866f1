// The machine's advance for one run-loop batch of 256 CPU cycles with nothing due, and a check that it never
// allocates: every global operator new of the program is counted.
#include "allocation_counter.h"
#include "psx/cpu/r3000_cpu.h"
#include "psx/machine/io_registers.h"
#include "psx/machine/psx_machine.h"

#include <benchmark/benchmark.h>

namespace {

void AdvanceBatchNothingDue(benchmark::State& state) {
    cx::psx::R3000Cpu core;
    cx::psx::PsxMachine machine(core, {1, 1});
    // Counters as a game sets them up: counter 0 on the system clock with a target interrupt, counter 2 on
    // the divided clock, counter 1 free-running.
    namespace io = cx::psx::io_reg;
    machine.writeIo(io::counterMode(0), 4, 0x0058);
    machine.writeIo(io::counterTarget(0), 4, 0x8000);
    machine.writeIo(io::counterMode(2), 4, 0x0258);
    machine.writeIo(io::counterTarget(2), 4, 0x4000);
    machine.writeIo(io::kIMask, 4, 0x0070);
    const std::uint64_t before = cx::bench::allocationCount();
    if (before == 0) { // the machine's construction allocates: the counter must have seen it
        state.SkipWithError("the counting operator new is not in effect");
        return;
    }
    for (auto _ : state) {
        machine.advance(256);
        benchmark::ClobberMemory();
    }
    const std::uint64_t allocated = cx::bench::allocationCount() - before;
    state.counters["allocations"] = static_cast<double>(allocated);
    if (allocated != 0) {
        state.SkipWithError("advance allocated");
    }
}
BENCHMARK(AdvanceBatchNothingDue);

} // namespace

BENCHMARK_MAIN();
