#pragma once

#include "psx/cpu/r3000_cpu.h"

#include <cstdint>
#include <optional>

namespace cx::game {

// How one guest run ended. The state reuses the core's run states: Running (0) means the run stopped at the
// requested stop address, Returned (1) that the routine returned to the call sentinel, InstructionBudget (2)
// that the budget ran out; UnsupportedInstruction (3) also covers a host call that cleared ok, and
// MemoryFault (4) a failed DMA completion or a guest call that could not be prepared. Only Returned is
// success.
struct LegacyGuestRunResult {
    psx::R3000RunState state = psx::R3000RunState::Running;
    std::uint64_t instructions = 0; // guest instructions executed; a replaced routine counts nothing
    std::uint32_t pc = 0;           // where the run stopped; for a fault of the core, the faulting PC
    std::uint32_t instruction = 0;  // the faulting instruction word for a fault of the core, else 0
    std::uint32_t v0 = 0;           // register 2 when the run stopped: the routine's result
    std::uint64_t hostCalls = 0;    // host calls made in this run
    std::optional<std::uint32_t> stopAddress; // present only when the run stopped at it

    bool returnedToHost() const noexcept { return state == psx::R3000RunState::Returned; }

    bool operator==(const LegacyGuestRunResult&) const = default;
};

} // namespace cx::game
