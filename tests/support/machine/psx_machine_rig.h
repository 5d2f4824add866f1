#pragma once

#include "psx/cpu/r3000_cpu.h"
#include "psx/machine/psx_machine.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace cx::test {

// A core with its machine, reached the way the guest reaches it: through the core's memory API.
struct PsxMachineRig {
    explicit PsxMachineRig(psx::PsxClockScale scale = {1, 1}) : machine(core, scale) {}

    std::uint32_t read32(std::uint32_t address) {
        std::uint32_t value = 0;
        EXPECT_TRUE(core.readWord(address, value)) << std::hex << address;
        return value;
    }
    std::uint16_t read16(std::uint32_t address) {
        std::uint16_t value = 0;
        EXPECT_TRUE(core.readHalf(address, value)) << std::hex << address;
        return value;
    }
    std::uint8_t read8(std::uint32_t address) {
        std::uint8_t value = 0;
        EXPECT_TRUE(core.readByte(address, value)) << std::hex << address;
        return value;
    }
    void write32(std::uint32_t address, std::uint32_t value) {
        EXPECT_TRUE(core.writeWord(address, value)) << std::hex << address;
    }
    void write16(std::uint32_t address, std::uint16_t value) {
        EXPECT_TRUE(core.writeHalf(address, value)) << std::hex << address;
    }
    void write8(std::uint32_t address, std::uint8_t value) {
        EXPECT_TRUE(core.writeByte(address, value)) << std::hex << address;
    }
    // COP0 Cause bit 10: the interrupt controller's request to the core.
    bool interruptRequested() const {
        return (core.registers().words[psx::R3000Registers::kCause] & (1u << 10)) != 0;
    }

    psx::R3000Cpu core;
    psx::PsxMachine machine;
};

} // namespace cx::test
