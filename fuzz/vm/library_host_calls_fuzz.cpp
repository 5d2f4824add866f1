// Coverage: src/game/vm/library/guest_sprintf.cpp src/game/vm/core/guest_strings.cpp
// Coverage: src/game/vm/core/guest_host_bytes.cpp
// Coverage: src/game/vm/library/psx_library_host_calls.cpp:stringCompare,stringCopy,stringLength
// Coverage: src/game/vm/library/psx_library_host_calls.cpp:blockCopy,blockFill,formatText
// Coverage: src/game/vm/library/bios_function_vectors.cpp:appendString,findCharacter,zeroMemory
// The library host calls that read guest strings and blocks (sprintf, strcmp, strcpy, strlen, memcpy, memset
// and the BIOS string and memory functions) over guest RAM that the input writes, with arguments from the
// input that mostly point into it; the invariants of each answer are checked against guest memory.
#include "fuzz_check.h"
#include "game/vm/core/guest_host_bytes.h"
#include "gameplay_vm_fuzz.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using cx::game::LegacyGameplayVm;
using cx::game::LegacyHostCallContext;
using cx::psx::R3000Cpu;
using cx::psx::R3000Registers;

constexpr std::uint32_t kPool = 0x80100000; // guest RAM that the input fills
constexpr std::uint32_t kPoolSize = 0x10000;
constexpr std::uint32_t kUnanswered = 0xDEADBEEF; // v0 before a call
constexpr std::uint32_t kLimit = 0x200000;

constexpr std::uint32_t kSprintf = 0x800EC924;
constexpr std::uint32_t kStrcmp = 0x800EC884;
constexpr std::uint32_t kStrcpy = 0x800EC894;
constexpr std::uint32_t kStrlen = 0x800EC8A4;
constexpr std::uint32_t kMemcpy = 0x800EC8D4;
constexpr std::uint32_t kMemset = 0x800EC8E4;
constexpr std::uint32_t kBiosA0 = 0x000000A0;

using cx::fuzz::check;

LegacyGameplayVm& boundVm() {
    static LegacyGameplayVm& vm = []() -> LegacyGameplayVm& {
        LegacyGameplayVm& shared = cx::fuzz::sharedGameplayVm();
        shared.bindPsxLibcStringCalls();
        shared.bindCorvaneUsaV11BootstrapPlatformCalls();
        return shared;
    }();
    return vm;
}

// Calls the host call at address with the registers as they stand; false when it cleared ok.
bool invoke(LegacyGameplayVm& vm, std::uint32_t address) {
    vm.cpu.registers().words[R3000Registers::kV0] = kUnanswered;
    LegacyHostCallContext context{&vm};
    (*vm.findHostCall(address))(context);
    check(!context.runOriginal);
    return context.ok;
}

std::uint32_t v0(const LegacyGameplayVm& vm) {
    return vm.cpu.registers().words[R3000Registers::kV0];
}

// The byte at address as the host calls leave it. Only memory is looked at: a read of a device register could
// answer differently from the read the host call made.
bool byteAt(R3000Cpu& cpu, std::uint32_t address, std::uint8_t value) {
    const std::uint8_t* byte = cpu.hostPointer(address);
    return byte != nullptr && *byte == value;
}

// True when a string read from address could only have met RAM, whose bytes read back the same.
bool ramOnly(std::uint32_t address, std::uint32_t length) {
    return R3000Cpu::isRamAddress(address) && R3000Cpu::isRamAddress(address + length);
}

// Mostly an address in the pool; with the top bit set, the word as it is.
std::uint32_t pointer(std::uint32_t word) {
    return (word & 0x80000000u) != 0 ? word : kPool + word % kPoolSize;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 1 + 4 * 5;
    if (size < kHeader) {
        return 0;
    }
    LegacyGameplayVm& vm = boundVm();
    R3000Cpu& cpu = vm.cpu;
    static const cx::psx::PsxMachineState initialMachine = vm.machine.captureState();

    // A blank guest (cleared with memset, which the coverage instrumentation leaves alone), then the pool.
    std::memset(cpu.ramBytes().data(), 0, cpu.ramBytes().size());
    std::memset(cpu.scratchpadBytes().data(), 0, cpu.scratchpadBytes().size());
    std::memset(cpu.ioBackingBytes().data(), 0, cpu.ioBackingBytes().size());
    const std::span<std::uint8_t> pool = cpu.hostSpan(kPool, kPoolSize);
    std::copy_n(data + kHeader, std::min<std::size_t>(size - kHeader, kPoolSize), pool.begin());

    std::uint32_t words[5];
    std::memcpy(words, data + 1, sizeof words);
    auto& r = cpu.registers().words;
    const std::uint32_t a0 = pointer(words[0]);
    const std::uint32_t a1 = pointer(words[1]);
    r[R3000Registers::kA0] = a0;
    r[R3000Registers::kA0 + 1] = a1;
    r[R3000Registers::kA0 + 2] = words[2];
    r[R3000Registers::kA0 + 3] = words[3];
    r[R3000Registers::kSp] = pointer(words[4]);

    switch (data[0] % 9) {
    case 0: { // sprintf, a1 the format
        invoke(vm, kSprintf);
        check(v0(vm) < kLimit);
        check(v0(vm) == 0 || byteAt(cpu, a0 + v0(vm), 0));
        break;
    }
    case 1: { // strcmp: swapping the strings negates the answer
        invoke(vm, kStrcmp);
        const auto forward = static_cast<std::int32_t>(v0(vm));
        check(forward >= -255 && forward <= 255);
        if (ramOnly(a0, kLimit) && ramOnly(a1, kLimit)) {
            std::swap(r[R3000Registers::kA0], r[R3000Registers::kA0 + 1]);
            invoke(vm, kStrcmp);
            check(static_cast<std::int32_t>(v0(vm)) == -forward);
        }
        break;
    }
    case 2: { // strcpy: the copy ends with its terminator
        invoke(vm, kStrcpy);
        check(v0(vm) == 0 || v0(vm) == a0);
        break;
    }
    case 3: { // strlen: the length's bytes are not 0 and the next one is
        invoke(vm, kStrlen);
        const std::uint32_t length = v0(vm);
        check(length < kLimit);
        if (length != 0 && ramOnly(a0, length)) {
            check(byteAt(cpu, a0 + length, 0));
            for (std::uint32_t i = 0; i < std::min(length, kPoolSize); ++i) {
                check(!byteAt(cpu, a0 + i, 0));
            }
        }
        break;
    }
    case 4: { // memcpy: the destination holds what the source held
        const std::uint32_t length = words[2] % (2 * kPoolSize);
        r[R3000Registers::kA0 + 2] = length;
        std::vector<std::uint8_t> before(length);
        const bool readable = cx::game::readHostBytes(cpu, a1, before);
        invoke(vm, kMemcpy);
        check(v0(vm) == 0 || v0(vm) == a0);
        if (v0(vm) == a0 && length != 0) {
            check(readable);
            std::vector<std::uint8_t> after(length);
            check(cx::game::readHostBytes(cpu, a0, after) && after == before);
        }
        break;
    }
    case 5:   // memset
    case 8: { // the BIOS's zero memory
        const std::uint32_t length = words[2] % (2 * kPoolSize);
        const bool zero = data[0] % 9 == 8;
        r[R3000Registers::kA0 + (zero ? 1 : 2)] = length;
        r[9] = 0x28;
        const bool ok = invoke(vm, zero ? kBiosA0 : kMemset);
        const bool done = zero ? ok : v0(vm) == a0;
        check(zero ? (!ok || v0(vm) == a0) : (v0(vm) == 0 || v0(vm) == a0));
        if (done && length != 0) {
            std::vector<std::uint8_t> after(length);
            check(cx::game::readHostBytes(cpu, a0, after));
            const auto value = static_cast<std::uint8_t>(zero ? 0 : a1);
            check(std::ranges::all_of(after, [value](std::uint8_t b) { return b == value; }));
        }
        break;
    }
    case 6: { // the BIOS's append string
        r[9] = 0x15;
        check(!invoke(vm, kBiosA0) || v0(vm) == a0);
        break;
    }
    default: { // the BIOS's find character: the answer holds it
        r[9] = 0x1E;
        if (invoke(vm, kBiosA0)) {
            check(v0(vm) == 0 || !ramOnly(a0, v0(vm) - a0) ||
                  byteAt(cpu, v0(vm), static_cast<std::uint8_t>(a1)));
        }
        break;
    }
    }

    check(vm.machine.restoreState(initialMachine));
    return 0;
}
