#include "psx/cpu/r3000_cpu.h"

namespace cx::psx {
namespace {

using R = R3000Registers;

// The COP0 registers that interrupt handling needs, by COP0 register number; -1: not provided.
constexpr int kNoRegister = -1;
constexpr int cop0Word(std::uint32_t cop0Register) noexcept {
    switch (cop0Register) {
    case 8:
        return R::kBadVaddr;
    case 12:
        return R::kSr;
    case 13:
        return R::kCause;
    case 14:
        return R::kEpc;
    default:
        return kNoRegister;
    }
}

constexpr std::uint32_t kRfe = 0x42000010;
constexpr std::uint32_t kMfc0 = 0x00; // rs field
constexpr std::uint32_t kMtc0 = 0x04;
constexpr std::uint32_t kCauseSoftwareBits = 0x300; // Cause bits 8 and 9: the software interrupts

} // namespace

R3000RunState R3000Cpu::executeCop0(std::uint32_t instruction) noexcept {
    std::uint32_t* const w = registers_.words.data();
    if (instruction == kRfe) {
        // Pops the KU/IE stack: the previous mode becomes current, the old mode stays where it was.
        w[R::kSr] = (w[R::kSr] & ~0xFu) | ((w[R::kSr] >> 2) & 0xFu);
        return R3000RunState::Running;
    }
    const std::uint32_t op = (instruction >> 21) & 31u;
    const std::uint32_t rt = (instruction >> 16) & 31u;
    const int word = cop0Word((instruction >> 11) & 31u);
    if ((instruction & 0x7FFu) != 0 || word == kNoRegister) {
        return R3000RunState::UnsupportedInstruction;
    }
    if (op == kMfc0) {
        issueLoad(rt, w[word]);
        return R3000RunState::Running;
    }
    if (op != kMtc0 || word == R::kBadVaddr) {
        return R3000RunState::UnsupportedInstruction;
    }
    const std::uint32_t value = w[rt];
    if (word == R::kCause) {
        // The hardware lines (bits 10..15) belong to the machine; only the software interrupts are writable.
        w[R::kCause] = (w[R::kCause] & ~kCauseSoftwareBits) | (value & kCauseSoftwareBits);
    } else {
        w[word] = value;
    }
    return R3000RunState::Running;
}

} // namespace cx::psx
