// Throughput of the GTE commands that a retail frame issues most: projection, lighting and matrix products;
// and the host GTE of the platform layer on the same registers, whose commands run the same kernel plus, for
// projections, the precise side channel.
#include "allocation_counter.h"
#include "platform/hal/gte/hal_gte.h"
#include "platform/hal/gte/pgxp.h"
#include "psx/cpu/gte.h"
#include "support/machine/precise_gte_inputs.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <cstdint>

namespace {

using cx::psx::executeGteCommand;
using cx::psx::writeGteControl;
using cx::psx::writeGteData;
using namespace cx::psx::gte;

constexpr std::uint32_t kSf = 1u << 19;
constexpr std::uint32_t kLm = 1u << 10;

constexpr std::uint32_t pair(std::int32_t low, std::int32_t high) {
    return (static_cast<std::uint32_t>(low) & 0xFFFF) | (static_cast<std::uint32_t>(high) << 16);
}

using Registers = std::array<std::uint32_t, cx::psx::kGteRegisterCount>;

// Nine 16-bit matrix elements into the five control words from `first`, then three 32-bit words after them.
void writeMatrix(Registers& gte, std::uint32_t first, const std::array<std::int32_t, 9>& m,
                 const std::array<std::int32_t, 3>& after) {
    for (std::uint32_t word = 0; word < 4; ++word) {
        writeGteControl(gte, first + word, pair(m[2 * word], m[2 * word + 1]));
    }
    writeGteControl(gte, first + 4, static_cast<std::uint32_t>(m[8]));
    for (std::uint32_t i = 0; i < 3; ++i) {
        writeGteControl(gte, first + 5 + i, static_cast<std::uint32_t>(after[i]));
    }
}

// A scene as a game sets it up: a rotation of about 30 degrees with the model in front of the camera, a light
// matrix with the background colour, a colour matrix with the far colour, screen centre and depth cue.
Registers sceneRegisters() {
    Registers gte{};
    writeMatrix(gte, RT11RT12, {3547, -2048, 0, 2048, 3547, 0, 0, 0, 4096}, {50, -20, 2000});
    writeMatrix(gte, L11L12, {2896, 0, -2896, 1000, 3000, 500, 0, 0, 0}, {0x200, 0x200, 0x300});
    writeMatrix(gte, LR1LR2, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}, {0x400, 0x400, 0x800});
    writeGteControl(gte, OFX, 160 << 16);
    writeGteControl(gte, OFY, 120 << 16);
    writeGteControl(gte, H, 300);
    writeGteControl(gte, DQA, static_cast<std::uint32_t>(-100));
    writeGteControl(gte, DQB, 0x1400000);
    writeGteControl(gte, ZSF3, 0x555);
    writeGteControl(gte, ZSF4, 0x400);
    writeGteData(gte, VXY0, pair(-100, 50));
    writeGteData(gte, VZ0, 30);
    writeGteData(gte, VXY1, pair(120, -40));
    writeGteData(gte, VZ1, static_cast<std::uint32_t>(-60));
    writeGteData(gte, VXY2, pair(10, 90));
    writeGteData(gte, VZ2, 200);
    writeGteData(gte, RGBC, 0x30808080);
    writeGteData(gte, IR0, 0x800);
    return gte;
}

void runCommand(benchmark::State& state, std::uint32_t instruction) {
    // The measured commands read none of the registers they write (DPCT settles on a fixed point of its
    // colour FIFO), so every round does the same work.
    auto gte = sceneRegisters();
    for (auto _ : state) {
        benchmark::DoNotOptimize(executeGteCommand(gte, instruction));
        benchmark::DoNotOptimize(gte.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_Rtpt(benchmark::State& state) {
    runCommand(state, 0x4A000030 | kSf);
}
void BM_Rtps(benchmark::State& state) {
    runCommand(state, 0x4A000001 | kSf);
}
void BM_Ncdt(benchmark::State& state) {
    runCommand(state, 0x4A000016 | kSf | kLm);
}
void BM_Ncds(benchmark::State& state) {
    runCommand(state, 0x4A000013 | kSf | kLm);
}
void BM_MvmvaRotationV0Translation(benchmark::State& state) {
    runCommand(state, 0x4A000012 | kSf);
}
void BM_MvmvaLightV1FarColour(benchmark::State& state) {
    runCommand(state, 0x4A000012 | kSf | (1u << 17) | (1u << 15) | (2u << 13));
}
void BM_Nclip(benchmark::State& state) {
    runCommand(state, 0x4A000006);
}
void BM_Avsz4(benchmark::State& state) {
    runCommand(state, 0x4A00002E);
}
void BM_Avsz3(benchmark::State& state) {
    runCommand(state, 0x4A00002D);
}
void BM_Dpct(benchmark::State& state) {
    runCommand(state, 0x4A00002A | kSf);
}

BENCHMARK(BM_Rtpt);
BENCHMARK(BM_Rtps);
BENCHMARK(BM_Ncdt);
BENCHMARK(BM_Ncds);
BENCHMARK(BM_MvmvaRotationV0Translation);
BENCHMARK(BM_MvmvaLightV1FarColour);
BENCHMARK(BM_Nclip);
BENCHMARK(BM_Avsz4);
BENCHMARK(BM_Avsz3);
BENCHMARK(BM_Dpct);

// The host GTE on the scene's registers; its command words are the guest's without the COP2 bits.
void setHostRegisters(const Registers& words) {
    Hal_GTERegisters& host = Hal_GetGTERegisters();
    std::copy(words.begin(), words.begin() + 32, host.data.begin());
    std::copy(words.begin() + 32, words.end(), host.control.begin());
}

void runHostCommand(benchmark::State& state, std::uint32_t command) {
    PGXP_ResetFrame();
    setHostRegisters(sceneRegisters());
    for (auto _ : state) {
        benchmark::DoNotOptimize(Hal_GTE_Execute(command));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// RTPT with its three vertices' precise values loaded and the precise transform active: the host's path for
// every triangle of native drawing. The list is emptied before it fills, as a frame's reset would.
void BM_HostRtptPrecise(benchmark::State& state) {
    PGXP_ResetFrame();
    setHostRegisters(sceneRegisters());
    // Precise values a few tenths off the integers.
    if (!cx::test::loadPreciseGteInputs([n = 0]() mutable { return 0.1 * (++n % 7) - 0.3; })) {
        state.SkipWithError("the precise inputs did not load");
        return;
    }
    PGXP_VertexList& list = PGXP_GetVertexList();
    const std::uint64_t allocations = cx::bench::allocationCount();
    std::uint32_t round = 0;
    for (auto _ : state) {
        if ((++round & 0x3FFF) == 0) {
            list.count = 0;
        }
        benchmark::DoNotOptimize(Hal_GTE_Execute(0x280030));
        benchmark::ClobberMemory();
    }
    if (list.count == 0 || list.entries[list.count - 1].alwaysMatch != 1) {
        state.SkipWithError("the projection did not take the precise path");
    }
    state.counters["allocations"] = static_cast<double>(cx::bench::allocationCount() - allocations);
    state.SetItemsProcessed(state.iterations());
}
void BM_HostNcdt(benchmark::State& state) {
    runHostCommand(state, 0x16 | kSf | kLm);
}
void BM_HostMvmvaRotationV0Translation(benchmark::State& state) {
    runHostCommand(state, 0x12 | kSf);
}
void BM_HostAvsz3(benchmark::State& state) {
    runHostCommand(state, 0x2D);
}

BENCHMARK(BM_HostRtptPrecise);
BENCHMARK(BM_HostNcdt);
BENCHMARK(BM_HostMvmvaRotationV0Translation);
BENCHMARK(BM_HostAvsz3);

} // namespace

BENCHMARK_MAIN();
