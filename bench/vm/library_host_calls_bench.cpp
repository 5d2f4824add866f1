// The library host calls that the retail program makes many times a frame, each against the host C library
// doing the same work on the same bytes: sprintf against snprintf, memcpy against memmove (a block within one
// RAM mirror, and one that wraps from the end of RAM into the next mirror), strlen against strlen. Each host
// call is invoked through the VM's table as the run loop does it. The ratio counter is the host call's time
// over the baseline's, measured alternately in the same run; every timed host call is checked to allocate
// nothing (the wrapping copy may: it crosses host regions).
#include "allocation_counter.h"
#include "blank_vm.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace {

using cx::game::LegacyGameplayVm;
using cx::game::LegacyHostCallContext;
using cx::psx::R3000Registers;

constexpr std::uint32_t kSprintf = 0x800EC924;
constexpr std::uint32_t kStrlen = 0x800EC8A4;
constexpr std::uint32_t kMemcpy = 0x800EC8D4;
constexpr std::uint32_t kFormat = 0x80100000;
constexpr std::uint32_t kText = 0x80101000;
constexpr std::uint32_t kSource = 0x80110000;
constexpr std::uint32_t kDestination = 0x80120000;
constexpr int kCallsPerBatch = 64;

std::unique_ptr<LegacyGameplayVm> libraryVm() {
    auto vm = cx::bench::makeBlankVm();
    vm->bindPsxLibcStringCalls();
    return vm;
}

void writeGuest(LegacyGameplayVm& vm, std::uint32_t address, std::string_view bytes) {
    std::memcpy(vm.cpu.hostSpan(address, static_cast<std::uint32_t>(bytes.size())).data(), bytes.data(),
                bytes.size());
}

// Times batches of the host call at address (registers as the caller set them) and of the baseline,
// alternately, and reports their ratio and the host call's allocations.
void compare(benchmark::State& state, LegacyGameplayVm& vm, std::uint32_t address,
             const std::function<void()>& baseline, bool mayAllocate = false) {
    const cx::game::LegacyHostCall& call = *vm.findHostCall(address);
    const std::array<std::uint32_t, 4> arguments = {
        vm.cpu.registers().words[R3000Registers::kA0], vm.cpu.registers().words[R3000Registers::kA0 + 1],
        vm.cpu.registers().words[R3000Registers::kA0 + 2], vm.cpu.registers().words[R3000Registers::kA0 + 3]};
    using Clock = std::chrono::steady_clock;
    Clock::duration hostTime{};
    Clock::duration baselineTime{};
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const std::uint64_t allocationsBefore = cx::bench::allocationCount();
        for (int i = 0; i < kCallsPerBatch; ++i) {
            std::copy(arguments.begin(), arguments.end(),
                      vm.cpu.registers().words.begin() + R3000Registers::kA0);
            LegacyHostCallContext context{&vm};
            call(context);
            benchmark::DoNotOptimize(vm.cpu.registers().words[R3000Registers::kV0]);
        }
        allocations += cx::bench::allocationCount() - allocationsBefore;
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kCallsPerBatch; ++i) {
            baseline();
        }
        hostTime += middle - start;
        baselineTime += Clock::now() - middle;
    }
    state.counters["ratio"] =
        std::chrono::duration<double>(hostTime).count() / std::chrono::duration<double>(baselineTime).count();
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0 && !mayAllocate) {
        state.SkipWithError("the host call allocated");
    }
}

void BM_SprintfAgainstSnprintf(benchmark::State& state) {
    const auto vm = libraryVm();
    writeGuest(*vm, kFormat, std::string_view("AMMO %03d/%d %s %X\0", 20));
    writeGuest(*vm, kText, std::string_view("PISTOL\0", 7));
    auto& r = vm->cpu.registers().words;
    r[R3000Registers::kA0] = kDestination;
    r[R3000Registers::kA0 + 1] = kFormat;
    r[R3000Registers::kA0 + 2] = 7;
    r[R3000Registers::kA0 + 3] = 120;
    vm->cpu.writeWord(0x801FF100 + 16, kText); // the stack arguments
    vm->cpu.writeWord(0x801FF100 + 20, 0xBEEF);
    char buffer[64];
    compare(state, *vm, kSprintf, [&buffer] {
        benchmark::DoNotOptimize(
            std::snprintf(buffer, sizeof buffer, "AMMO %03d/%d %s %X", 7, 120, "PISTOL", 0xBEEF));
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_SprintfAgainstSnprintf)->MinTime(1.0);

// Argument: the block's length.
void BM_MemcpyAgainstMemmove(benchmark::State& state) {
    const auto vm = libraryVm();
    const auto length = static_cast<std::uint32_t>(state.range(0));
    auto& r = vm->cpu.registers().words;
    r[R3000Registers::kA0] = kDestination;
    r[R3000Registers::kA0 + 1] = kSource;
    r[R3000Registers::kA0 + 2] = length;
    std::uint8_t* from = vm->cpu.hostPointer(kSource);
    std::uint8_t* to = vm->cpu.hostPointer(kDestination);
    compare(state, *vm, kMemcpy, [from, to, length] {
        std::memmove(to, from, length);
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_MemcpyAgainstMemmove)->Arg(64)->Arg(4096)->Arg(65536)->MinTime(1.0);

// A 4 KB block whose last half wraps from the end of RAM into the next mirror, against a memmove of 4 KB.
void BM_WrappingMemcpyAgainstMemmove(benchmark::State& state) {
    const auto vm = libraryVm();
    auto& r = vm->cpu.registers().words;
    r[R3000Registers::kA0] = 0x801FF800;
    r[R3000Registers::kA0 + 1] = kSource;
    r[R3000Registers::kA0 + 2] = 4096;
    std::uint8_t* from = vm->cpu.hostPointer(kSource);
    std::uint8_t* to = vm->cpu.hostPointer(kDestination);
    compare(
        state, *vm, kMemcpy,
        [from, to] {
            std::memmove(to, from, 4096);
            benchmark::ClobberMemory();
        },
        true);
}
BENCHMARK(BM_WrappingMemcpyAgainstMemmove)->MinTime(1.0);

void BM_StrlenAgainstStrlen(benchmark::State& state) {
    const auto vm = libraryVm();
    const std::string text(63, 'x');
    writeGuest(*vm, kText, std::string_view(text.c_str(), 64));
    vm->cpu.registers().words[R3000Registers::kA0] = kText;
    const char* host = reinterpret_cast<const char*>(vm->cpu.hostPointer(kText));
    compare(state, *vm, kStrlen, [host] {
        benchmark::DoNotOptimize(std::strlen(host));
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_StrlenAgainstStrlen)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
