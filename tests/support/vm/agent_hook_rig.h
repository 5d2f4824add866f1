#pragma once

#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/cpu/r3000_cpu.h"
#include "support/machine/guest_ram_builder.h"
#include "support/machine/routine_stubs.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace cx::test {

// A VM whose Agent hooks are bound, with a builder of the retail records they read. call() reaches a hook as
// the run loop would: the PC at the bound address, the registers and guest RAM as the test left them.
struct AgentHookRig {
    AgentHookRig() {
        vm->bindRetailHostCalls();
        set(psx::R3000Registers::kSp, kStack);
    }

    static constexpr std::uint32_t kStack = 0x801F0000;

    void set(std::size_t reg, std::uint32_t value) { vm->cpu.registers().words[reg] = value; }
    std::uint32_t get(std::size_t reg) const { return vm->cpu.registers().words[reg]; }
    // A delayed load into reg that would retire next.
    void pendLoad(std::size_t reg, std::uint32_t value) {
        vm->cpu.registers().pendingLoad = {static_cast<std::uint8_t>(reg), value, true};
    }
    bool loadPending() const { return vm->cpu.registers().pendingLoad.valid; }

    game::LegacyHostCallContext call(std::uint32_t address) {
        set(psx::R3000Registers::kPc, address);
        const game::LegacyHostCall* hook = vm->findHostCall(address);
        game::LegacyHostCallContext context{vm.get()};
        EXPECT_NE(hook, nullptr) << std::hex << address;
        if (hook != nullptr) {
            (*hook)(context);
        }
        EXPECT_TRUE(context.ok) << std::hex << address;
        return context;
    }

    // Everything a hook could change: the registers (but the PC, which call() sets) and guest RAM.
    struct Picture {
        psx::R3000Registers registers;
        std::vector<std::uint8_t> ram;
        bool operator==(const Picture&) const = default;
    };
    Picture picture() const {
        const std::uint8_t* ram = vm->cpu.hostPointer(0x80000000);
        Picture picture{vm->cpu.registers(), std::vector<std::uint8_t>(ram, ram + psx::R3000Cpu::kRamSize)};
        picture.registers.words[psx::R3000Registers::kPc] = 0;
        return picture;
    }

    std::unique_ptr<game::LegacyGameplayVm> vm = makeRoutineStubVm();
    GuestRamBuilder ram{vm->cpu};
};

} // namespace cx::test
