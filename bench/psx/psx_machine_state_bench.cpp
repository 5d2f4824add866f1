// Capture and restore of a whole machine with busy devices: voices playing, an SPU DMA in flight and root
// counters running. A checkpoint or a rollback copy pays one capture and one restore.
#include "psx/cpu/r3000_cpu.h"
#include "psx/machine/io_registers.h"
#include "psx/machine/psx_machine.h"
#include "psx/spu/spu_registers.h"

#include <benchmark/benchmark.h>

namespace {

void write(cx::psx::PsxMachine& machine, std::uint32_t address, std::uint8_t width, std::uint32_t value) {
    machine.writeIo(address, width, value);
}

// Keys on two voices over a plain ADPCM block loop, starts a 1024-word SPU DMA and lets 1000 cycles pass.
void makeBusy(cx::psx::PsxMachine& machine) {
    namespace io = cx::psx::io_reg;
    namespace sr = cx::psx::spu_reg;
    constexpr std::uint32_t spu = io::kSpuBase;
    constexpr unsigned kSpuChannel = cx::psx::dmaIndex(cx::psx::DmaChannel::Spu);
    write(machine, spu + sr::kTransferAddress, 2, 0x1000 / 8);
    for (int block = 0; block < 8; ++block) {
        write(machine, spu + sr::kDataPort, 2,
              block == 0   ? 0x0404
              : block == 7 ? 0x0304
                           : 0x0004); // header, flags
        for (int i = 0; i < 7; ++i) {
            write(machine, spu + sr::kDataPort, 2, 0x7C1E);
        }
    }
    for (std::uint32_t voice = 0; voice < 2; ++voice) {
        write(machine, spu + sr::voiceRegister(voice, sr::kVoiceVolumeLeft), 2, 0x3000);
        write(machine, spu + sr::voiceRegister(voice, sr::kVoiceVolumeRight), 2, 0x3000);
        write(machine, spu + sr::voiceRegister(voice, sr::kVoicePitch), 2, 0x0800 + 0x400 * voice);
        write(machine, spu + sr::voiceRegister(voice, sr::kVoiceStart), 2, 0x1000 / 8);
        write(machine, spu + sr::voiceRegister(voice, sr::kVoiceAdsrLow), 2, 0x000F);
    }
    write(machine, spu + sr::kMainVolumeLeft, 2, 0x3FFF);
    write(machine, spu + sr::kMainVolumeRight, 2, 0x3FFF);
    write(machine, spu + sr::kControl, 2, 0xC020);
    write(machine, spu + sr::kKeyOnLow, 2, 0x0003);
    write(machine, io::counterTarget(0), 4, 500);
    write(machine, io::counterMode(0), 4, 0x0058);
    write(machine, io::kIMask, 4, 0x0070);
    write(machine, io::kDpcr, 4, 0x076D4321); // channel 4 on
    write(machine, io::dmaMadr(kSpuChannel), 4, 0x00100000);
    write(machine, io::dmaBcr(kSpuChannel), 4, 0x00400010);
    write(machine, io::dmaChcr(kSpuChannel), 4, 0x01000201);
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
