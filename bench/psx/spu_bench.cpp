// SPU mixing cost: one second of output (44,100 frames) with 24 active voices and reverb, and the silence
// path, each as one advance and as the machine's batches of 256 cycles. A counting operator new checks that
// nothing allocates while frames are produced.
#include "allocation_counter.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_registers.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

using cx::psx::Spu;
using namespace cx::psx::spu_reg;

// 33,868,800 / 44,100 = 768 cycles per output frame, so a batch of 256 is a third of a frame and a
// second divides into exactly 132,300 batches.
constexpr std::uint64_t kCyclesPerSecond = 33868800;

void write(Spu& spu, std::uint32_t offset, std::uint16_t value) {
    spu.writeRegister(offset, value);
}

// A looping 8-block ADPCM block train: filter 1, shift 4, a rough saw that never decays to silence.
void uploadLoop(Spu& spu, std::uint32_t address) {
    write(spu, kTransferAddress, static_cast<std::uint16_t>(address / 8));
    for (int block = 0; block < 8; ++block) {
        // Flag 0x04 marks the loop start, and 0x03 ends the train and repeats it, so a voice goes
        // from block 7 back to block 0 and keeps playing.
        const std::uint8_t flags = block == 0 ? 0x04 : (block == 7 ? 0x03 : 0x00);
        // Shift and filter sit in the low byte and the flags in the high one: block 0 sends
        // 0x0414. With seven data halfwords this fills one 16-byte block.
        write(spu, kDataPort, static_cast<std::uint16_t>(0x14 | (flags << 8)));
        for (int i = 0; i < 7; ++i) {
            write(spu, kDataPort, static_cast<std::uint16_t>(0x1F7E + block * 0x1111 + i * 0x0202));
        }
    }
}

void setUpActive(Spu& spu) {
    uploadLoop(spu, 0x1000);
    // In units of 8 bytes, like the transfer address: the reverb work area starts at byte 0x70000,
    // far above the samples at 0x1000.
    write(spu, kReverbStart, 0xE000);
    const std::uint16_t reverb[32] = {0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80,
                                      0x5800, 0x5300, 0x04D6, 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF,
                                      0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
                                      0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000};
    for (std::uint32_t i = 0; i < 32; ++i) {
        write(spu, kReverbConfig + 2 * i, reverb[i]);
    }
    write(spu, kReverbVolumeLeft, 0x3000);
    write(spu, kReverbVolumeRight, 0x3000);
    write(spu, kMainVolumeLeft, 0x3FFF);
    write(spu, kMainVolumeRight, 0x3FFF);
    write(spu, kControl,
          kControlEnable | kControlUnmute | kControlReverbMaster | 0x0D00); // noise clock 0x0D00
    write(spu, kEchoLow, 0xFFFF);
    write(spu, kEchoHigh, 0x00FF);
    write(spu, kNoiseLow, 0x0100);    // one noise voice
    write(spu, kPitchModLow, 0x0010); // one modulated voice
    for (std::uint32_t v = 0; v < 24; ++v) {
        write(spu, voiceRegister(v, kVoiceVolumeLeft), static_cast<std::uint16_t>(0x0400 + v * 0x20));
        write(spu, voiceRegister(v, kVoiceVolumeRight),
              static_cast<std::uint16_t>(0x8000 | 0x4000 | 0x7E)); // slow sweep
        // 0x1000 is 44,100 Hz, so the pitches spread from half speed (0x0800) to about one and a
        // half (0x17FE for voice 23).
        write(spu, voiceRegister(v, kVoicePitch), static_cast<std::uint16_t>(0x0800 + v * 0xB2));
        write(spu, voiceRegister(v, kVoiceStart), 0x1000 / 8);
        write(spu, voiceRegister(v, kVoiceAdsrLow), 0x20FF);
        // Bit 14 is clear, so the envelope does not fall during sustain and the voices stay
        // audible for the whole run.
        write(spu, voiceRegister(v, kVoiceAdsrHigh), 0x1FC0);
    }
    // Key-on comes last because it starts the voices from the registers written above; the two
    // masks cover voices 0 to 15 and 16 to 23.
    write(spu, kKeyOnLow, 0xFFFF);
    write(spu, kKeyOnHigh, 0x00FF);
}

void drain(Spu& spu) {
    std::uint32_t frame = 0;
    while (spu.takeFrame(frame)) {
    }
}

// `batch` must not be zero, or the inner loop never ends; one that does not divide the second
// would overshoot it.
void runSecond(benchmark::State& state, bool active, std::uint64_t batch) {
    Spu spu;
    if (active) {
        setUpActive(spu);
    }
    // These 4,410 frames are produced before the first count is read, so allocations made while
    // warming up are not held against the run.
    spu.advance(kCyclesPerSecond / 10); // envelopes up, reverb filled
    drain(spu);
    std::uint64_t allocated = 0;
    for (auto _ : state) {
        const std::uint64_t before = cx::bench::allocationCount();
        for (std::uint64_t done = 0; done < kCyclesPerSecond; done += batch) {
            spu.advance(batch);
        }
        allocated += cx::bench::allocationCount() - before;
        // Emptying the queue is kept out of the timing, and each iteration starts with no frames
        // left from the one before.
        state.PauseTiming();
        drain(spu);
        state.ResumeTiming();
    }
    if (active) {
        int voices = 0;
        for (const auto& voice : spu.state->voices) {
            voices += voice.active ? 1 : 0;
        }
        state.counters["activeVoices"] = voices;
    }
    state.counters["allocations"] = static_cast<double>(allocated);
    // One iteration is one second of sound, so iterations per second of CPU time give the speed
    // relative to real time.
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (allocated != 0) {
        state.SkipWithError("the SPU allocated while producing frames");
    }
}

void BM_ActiveSecondOneAdvance(benchmark::State& state) {
    runSecond(state, true, kCyclesPerSecond);
}
void BM_ActiveSecondBatches256(benchmark::State& state) {
    runSecond(state, true, 256);
}
void BM_SilentSecondOneAdvance(benchmark::State& state) {
    runSecond(state, false, kCyclesPerSecond);
}
void BM_SilentSecondBatches256(benchmark::State& state) {
    runSecond(state, false, 256);
}

BENCHMARK(BM_ActiveSecondOneAdvance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActiveSecondBatches256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SilentSecondOneAdvance)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SilentSecondBatches256)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
