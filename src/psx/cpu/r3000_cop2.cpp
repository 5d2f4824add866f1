#include "psx/cpu/gte.h"
#include "psx/cpu/r3000_cpu.h"

namespace cx::psx {
namespace {

constexpr std::uint32_t kCommandBit = 1u << 25; // a GTE command rather than a register transfer
// rs field of the transfers.
constexpr std::uint32_t kMfc2 = 0x00;
constexpr std::uint32_t kCfc2 = 0x02;
constexpr std::uint32_t kMtc2 = 0x04;
constexpr std::uint32_t kCtc2 = 0x06;
constexpr std::uint32_t kLwc2Primary = 0x32;

} // namespace

// Reads from the GTE are delayed like loads; writes take effect at once.
R3000RunState R3000Cpu::executeCop2(std::uint32_t instruction) {
    const GteRegisters gte = gteRegisters();
    if ((instruction & kCommandBit) != 0) {
        return executeGteCommand(gte, instruction) ? R3000RunState::Running
                                                   : R3000RunState::UnsupportedInstruction;
    }
    const std::uint32_t rt = (instruction >> 16) & 31u;
    const std::uint32_t rd = (instruction >> 11) & 31u;
    switch ((instruction >> 21) & 31u) {
    case kMfc2:
        issueLoad(rt, readGteData(gte, rd));
        return R3000RunState::Running;
    case kCfc2:
        issueLoad(rt, readGteControl(gte, rd));
        return R3000RunState::Running;
    case kMtc2:
        writeGteData(gte, rd, registers_.words[rt]);
        return R3000RunState::Running;
    case kCtc2:
        writeGteControl(gte, rd, registers_.words[rt]);
        return R3000RunState::Running;
    default:
        return R3000RunState::UnsupportedInstruction;
    }
}

// LWC2 and SWC2: a word between memory and GTE data register rt, with no load delay.
R3000RunState R3000Cpu::executeGteTransfer(std::uint32_t instruction, std::uint32_t address) {
    if ((address & 3u) != 0) {
        return R3000RunState::AlignmentFault;
    }
    const std::uint32_t reg = (instruction >> 16) & 31u;
    if ((instruction >> 26) == kLwc2Primary) {
        std::uint32_t value;
        if (!readWord(address, value)) {
            return R3000RunState::MemoryFault;
        }
        writeGteData(gteRegisters(), reg, value);
        return R3000RunState::Running;
    }
    return writeWord(address, readGteData(gteRegisters(), reg)) ? R3000RunState::Running
                                                                : R3000RunState::MemoryFault;
}

} // namespace cx::psx
