#pragma once

#include "psx/cpu/r3000_cpu.h"
#include "psx/machine/psx_machine.h"

#include <cstdint>

namespace cx::test {

// How a guest run of the test driver ended: the state (Returned at the call sentinel, InstructionBudget
// when the cap ran out, else the state of the step that stopped it), the instructions executed and the last
// step's result.
struct GuestRun {
    psx::R3000RunState state = psx::R3000RunState::Running;
    std::uint64_t instructions = 0;
    psx::R3000StepResult last;
};

// Steps the core until the guest returns to the call sentinel (RA of prepareCall), a step stops with a
// non-zero state (a crt0 program ends on its break), or maxInstructions instructions have executed.
GuestRun runGuest(psx::R3000Cpu& cpu, std::uint64_t maxInstructions);

// The run loop with hardware timing on: steps the core like runGuest (without the call sentinel) and counts
// one CPU cycle per executed instruction, at least one per step, handed to the machine when more than 255 are
// waiting or when an event falls due within them.
GuestRun runGuestWithMachine(psx::R3000Cpu& cpu, psx::PsxMachine& machine, std::uint64_t maxInstructions);

// Parses the PS-X EXE at path and loads it into the core.
void loadGuestProgram(psx::R3000Cpu& cpu, const char* path);

} // namespace cx::test
