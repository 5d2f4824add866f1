/*
 * Answers both coprocessor 2 entry points with UnsupportedInstruction, whatever the operands, and
 * changes no CPU state.
 */
#include "psx/r3000_cpu.h"

namespace cx::psx {

R3000RunState R3000Cpu::executeCop2(std::uint32_t) {
    return R3000RunState::UnsupportedInstruction;
}

R3000RunState R3000Cpu::executeGteTransfer(std::uint32_t, std::uint32_t) {
    return R3000RunState::UnsupportedInstruction;
}

} // namespace cx::psx
