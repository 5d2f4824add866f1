// Coverage: src/game/vm/core/guest_run_loop.cpp
// Guest code from the input run through runGuest, with host calls bound at input addresses that replace,
// observe, fail, rebind or unbind themselves, bind elsewhere or throw, with hardware timing and the guest-PC
// profile on or off and an input budget; the result's invariants are checked after every run.
#include "fuzz_check.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/guest_profile.h"
#include "gameplay_vm_fuzz.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

using cx::game::LegacyGameplayVm;
using cx::game::LegacyGuestRunResult;
using cx::game::LegacyHostCallContext;
using cx::psx::R3000Registers;
using cx::psx::R3000RunState;

constexpr std::uint32_t kCode = 0x80010000;
constexpr std::uint32_t kCodeSize = 0x1000;

using cx::fuzz::check;

// Every address bound during one input, for the clean-up after it.
std::vector<std::uint32_t>& boundAddresses() {
    static std::vector<std::uint32_t> addresses;
    return addresses;
}

// The host call of one behaviour; behaviour 7 throws.
void bindBehaviour(LegacyGameplayVm& vm, std::uint32_t address, std::uint8_t behaviour, std::uint32_t value) {
    boundAddresses().push_back(address);
    vm.bindHostCall(address, [address, behaviour, value](LegacyHostCallContext& context) {
        LegacyGameplayVm& self = *context.vm;
        switch (behaviour % 8) {
        case 0:
            cx::game::writeGuestRegister(self.cpu, R3000Registers::kV0, value);
            break;
        case 1:
            context.runOriginal = true;
            break;
        case 2:
            context.ok = false;
            break;
        case 3:
            self.bindHostCall(address, [](LegacyHostCallContext& c) { c.runOriginal = true; });
            break;
        case 4:
            self.unbindHostCall(address);
            context.runOriginal = (value & 1) != 0;
            break;
        case 5:
            boundAddresses().push_back(kCode + (value & (kCodeSize - 4)));
            self.bindHostCall(boundAddresses().back(), [](LegacyHostCallContext&) {});
            break;
        case 6:
            self.cpu.registers().words[R3000Registers::kRa] = value; // resume somewhere else
            break;
        default:
            throw std::runtime_error("host call failed");
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kBinding = 8;
    if (size < kHeader) {
        return 0;
    }
    LegacyGameplayVm& vm = cx::fuzz::sharedGameplayVm();
    static const cx::psx::PsxMachineState initialMachine = vm.machine.captureState();
    // Header: flags, binding count, budget (12 bits), stop-address offset (16 bits). The flags: hardware
    // timing, a run on to the stop address, the guest-PC profile.
    const bool timing = (data[0] & 1) != 0;
    const bool withStop = (data[0] & 2) != 0;
    cx::game::guestProfilingEnabled.store((data[0] & 4) != 0, std::memory_order_relaxed);
    const std::size_t bindings = std::min<std::size_t>(data[1] % 16, (size - kHeader) / kBinding);
    const std::uint64_t budget = (data[2] | (data[3] << 8)) & 0xFFF;
    const std::uint32_t stop = kCode + ((data[4] | (data[5] << 8)) & (kCodeSize - 4));

    // Bindings: address offset (16 bits), behaviour, three bytes of value; the code follows them.
    for (std::size_t i = 0; i < bindings; ++i) {
        const std::uint8_t* b = data + kHeader + kBinding * i;
        const std::uint32_t offset = b[0] | (b[1] << 8);
        // Mostly word-aligned code addresses, sometimes other segments and misaligned ones.
        const std::uint32_t address =
            (b[2] & 0x80) != 0 ? 0xA0000000 | (kCode + offset) : kCode + (offset % kCodeSize);
        std::uint32_t value = 0;
        std::memcpy(&value, b + 4, 4);
        bindBehaviour(vm, address, b[2], value);
    }
    // A blank guest: RAM and registers cleared, then the code.
    const std::span<std::uint8_t> ram = vm.cpu.ramBytes();
    std::memset(ram.data(), 0, ram.size());
    vm.cpu.resetRegisters(kCode, 0, 0x801FFFF0);
    const std::size_t codeStart = kHeader + kBinding * bindings;
    const std::span<std::uint8_t> code = vm.cpu.hostSpan(kCode, kCodeSize);
    std::copy_n(data + codeStart, std::min<std::size_t>(size - codeStart, kCodeSize), code.begin());

    const std::uint64_t timeBefore = vm.machine.scheduler.now;
    LegacyGuestRunResult result;
    bool threw = false;
    try {
        result = vm.callGuest(kCode, {}, budget, timing);
        if (withStop && result.state == R3000RunState::InstructionBudget) {
            result = vm.runGuest(stop, budget, timing);
        }
    } catch (const std::runtime_error&) {
        threw = true;
    }
    if (!threw) {
        check(result.instructions <= budget && result.hostCalls <= budget);
        check(result.stopAddress.has_value() == (result.state == R3000RunState::Running));
        check(result.state != R3000RunState::Running || (withStop && result.stopAddress == stop));
        check(result.state != R3000RunState::Returned || result.pc == cx::psx::R3000Cpu::kReturnSentinel);
        check(result.v0 == vm.cpu.registers().words[R3000Registers::kV0]);
        check(result.state <= R3000RunState::Breakpoint);
        check(timing || vm.machine.scheduler.now == timeBefore); // no time passes without timing
    }

    // Back to a blank VM for the next input.
    for (const std::uint32_t address : boundAddresses()) {
        vm.unbindHostCall(address);
    }
    boundAddresses().clear();
    check(vm.machine.restoreState(initialMachine));
    return 0;
}
