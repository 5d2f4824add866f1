#pragma once

#include "psx/cpu/r3000_cpu.h"

#include <array>
#include <cstdint>
#include <vector>

// Seeded random guest programs for the lockstep check: straight-line code with forward branches and jumps (so
// that every program ends), loads and stores of every width in RAM and in the other segments, loads and
// branches in delay slots, multiplies and divides (by zero too), COP0 moves that raise and mask software
// interrupts, COP2 moves and commands, and rare faults. The same seed gives the same program.
namespace cx::test::lockstep {

struct RandomGuestProgram {
    static constexpr std::uint32_t kCode = 0x80010000;    // the stream, then a BREAK
    static constexpr std::uint32_t kData = 0x80100000;    // gp: 4 KB of random bytes around it
    static constexpr std::uint32_t kHandler = 0x80000080; // returns from an interrupt after clearing Cause
    static constexpr std::uint32_t kIoBase = 0x1F801000; // r30: the I/O window, for the handler's acknowledge

    std::vector<std::uint32_t> code;
    std::uint32_t otherBase = 0; // r27: the base of accesses outside the cached view of RAM
    std::array<std::uint32_t, 26> initialRegisters{}; // r0..r25
};

// The program of a seed, length instructions long before its closing BREAK.
RandomGuestProgram makeRandomGuestProgram(std::uint32_t seed, std::size_t length);

// Puts the program, its handler and data into the core's memory and sets its registers: PC at the stream,
// interrupts off until the stream enables them.
void placeRandomGuestProgram(psx::R3000Cpu& cpu, const RandomGuestProgram& program, std::uint32_t seed);

} // namespace cx::test::lockstep
