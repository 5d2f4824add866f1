// Capture and restore of a whole machine with busy devices: voices playing, an SPU DMA in flight and root
// counters running. A checkpoint or a rollback copy pays one capture and one restore.
#include "psx/machine/psx_machine.h"
#include "psx/cpu/r3000_cpu.h"

#include <benchmark/benchmark.h>

namespace {

void write(cx::psx::PsxMachine& machine, std::uint32_t address, std::uint8_t width, std::uint32_t value) {
    machine.writeIo(address, width, value);
}

// Keys on two voices over a plain ADPCM block loop, starts a 1024-word SPU DMA and lets 1000 cycles pass.
void makeBusy(cx::psx::PsxMachine& machine) {
    constexpr std::uint32_t spu = 0x1F801C00;
    write(machine, spu + 0x1A6, 2, 0x1000 / 8);
    for (int block = 0; block < 8; ++block) {
        write(machine, spu + 0x1A8, 2, block == 0 ? 0x0404 : block == 7 ? 0x0304 : 0x0004); // header, flags
        for (int i = 0; i < 7; ++i) {
            write(machine, spu + 0x1A8, 2, 0x7C1E);
        }
    }
    for (std::uint32_t voice = 0; voice < 2; ++voice) {
        write(machine, spu + 16 * voice + 0x0, 2, 0x3000);
        write(machine, spu + 16 * voice + 0x2, 2, 0x3000);
        write(machine, spu + 16 * voice + 0x4, 2, 0x0800 + 0x400 * voice);
        write(machine, spu + 16 * voice + 0x6, 2, 0x1000 / 8);
        write(machine, spu + 16 * voice + 0x8, 2, 0x000F);
    }
    write(machine, spu + 0x180, 2, 0x3FFF);
    write(machine, spu + 0x182, 2, 0x3FFF);
    write(machine, spu + 0x1AA, 2, 0xC020);
    write(machine, spu + 0x188, 2, 0x0003);
    write(machine, 0x1F801108, 4, 500);
    write(machine, 0x1F801104, 4, 0x0058);
    write(machine, 0x1F801074, 4, 0x0070);
    write(machine, 0x1F8010F0, 4, 0x076D4321); // channel 4 on
    write(machine, 0x1F8010C0, 4, 0x00100000);
    write(machine, 0x1F8010C4, 4, 0x00400010);
    write(machine, 0x1F8010C8, 4, 0x01000201);
    machine.advance(1000);
}

void CaptureAndRestore(benchmark::State& state) {
    cx::psx::R3000Cpu core;
    cx::psx::PsxMachine machine(core, {1, 1});
    makeBusy(machine);
    for (auto _ : state) {
        const cx::psx::PsxMachineState captured = machine.captureState();
        if (!machine.restoreState(captured)) {
            state.SkipWithError("the machine refused its own state");
            return;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CaptureAndRestore)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
