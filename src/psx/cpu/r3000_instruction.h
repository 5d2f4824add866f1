#pragma once

#include "psx/cpu/r3000_cpu.h"

#include <cstdint>

// The instruction encoding of the R3000A and the arithmetic of its partial-word loads and stores, shared by
// the step (the reference, one instruction at a time) and the run (many instructions with the pipeline in
// locals). Internal to the core.
namespace cx::psx::r3000_instruction {

// Primary opcodes (instruction bits 26..31).
enum Opcode : std::uint32_t {
    kSpecial = 0x00,
    kRegimm = 0x01,
    kJ = 0x02,
    kJal = 0x03,
    kBeq = 0x04,
    kBne = 0x05,
    kBlez = 0x06,
    kBgtz = 0x07,
    kAddi = 0x08,
    kAddiu = 0x09,
    kSlti = 0x0A,
    kSltiu = 0x0B,
    kAndi = 0x0C,
    kOri = 0x0D,
    kXori = 0x0E,
    kLui = 0x0F,
    kCop0 = 0x10,
    kCop2 = 0x12,
    kLb = 0x20,
    kLh = 0x21,
    kLwl = 0x22,
    kLw = 0x23,
    kLbu = 0x24,
    kLhu = 0x25,
    kLwr = 0x26,
    kSb = 0x28,
    kSh = 0x29,
    kSwl = 0x2A,
    kSw = 0x2B,
    kSwr = 0x2E,
    kLwc2 = 0x32,
    kSwc2 = 0x3A,
};

// SPECIAL functions (instruction bits 0..5).
enum Function : std::uint32_t {
    kSll = 0x00,
    kSrl = 0x02,
    kSra = 0x03,
    kSllv = 0x04,
    kSrlv = 0x06,
    kSrav = 0x07,
    kJr = 0x08,
    kJalr = 0x09,
    kSyscall = 0x0C,
    kBreak = 0x0D,
    kMfhi = 0x10,
    kMthi = 0x11,
    kMflo = 0x12,
    kMtlo = 0x13,
    kMult = 0x18,
    kMultu = 0x19,
    kDiv = 0x1A,
    kDivu = 0x1B,
    kAdd = 0x20,
    kAddu = 0x21,
    kSub = 0x22,
    kSubu = 0x23,
    kAnd = 0x24,
    kOr = 0x25,
    kXor = 0x26,
    kNor = 0x27,
    kSlt = 0x2A,
    kSltu = 0x2B,
};

constexpr std::uint32_t signedImmediate(std::uint32_t instruction) noexcept {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(instruction)));
}

constexpr std::int32_t asSigned(std::uint32_t value) noexcept {
    return static_cast<std::int32_t>(value);
}

// LWL/LWR: merge the aligned memory word into the register's value by the address's byte offset
// (little-endian R3000).
constexpr std::uint32_t mergeLeft(std::uint32_t registerValue, std::uint32_t memoryWord,
                                  std::uint32_t offset) noexcept {
    const std::uint32_t shift = offset * 8;
    return (registerValue & (0x00FFFFFFu >> shift)) | (memoryWord << (24 - shift));
}
constexpr std::uint32_t mergeRight(std::uint32_t registerValue, std::uint32_t memoryWord,
                                   std::uint32_t offset) noexcept {
    const std::uint32_t shift = offset * 8;
    return (registerValue & ~(0xFFFFFFFFu >> shift)) | (memoryWord >> shift);
}
// SWL/SWR: the memory word after storing the register's left or right bytes.
constexpr std::uint32_t storeLeft(std::uint32_t memoryWord, std::uint32_t registerValue,
                                  std::uint32_t offset) noexcept {
    const std::uint32_t shift = offset * 8;
    return (memoryWord & ~(0xFFFFFFFFu >> (24 - shift))) | (registerValue >> (24 - shift));
}
constexpr std::uint32_t storeRight(std::uint32_t memoryWord, std::uint32_t registerValue,
                                   std::uint32_t offset) noexcept {
    const std::uint32_t shift = offset * 8;
    return (memoryWord & ~(0xFFFFFFFFu << shift)) | (registerValue << shift);
}

// DIV and DIVU with the R3000's results for a zero divisor and for the one overflowing quotient.
constexpr void divide(std::uint32_t dividend, std::uint32_t divisor, std::uint32_t& lo,
                      std::uint32_t& hi) noexcept {
    if (divisor == 0) [[unlikely]] {
        hi = dividend;
        lo = asSigned(dividend) < 0 ? 1u : 0xFFFFFFFFu;
    } else if (dividend == 0x80000000u && divisor == 0xFFFFFFFFu) [[unlikely]] {
        hi = 0;
        lo = 0x80000000u;
    } else {
        lo = static_cast<std::uint32_t>(asSigned(dividend) / asSigned(divisor));
        hi = static_cast<std::uint32_t>(asSigned(dividend) % asSigned(divisor));
    }
}
constexpr void divideUnsigned(std::uint32_t dividend, std::uint32_t divisor, std::uint32_t& lo,
                              std::uint32_t& hi) noexcept {
    if (divisor == 0) [[unlikely]] {
        hi = dividend;
        lo = 0xFFFFFFFFu;
    } else {
        lo = dividend / divisor;
        hi = dividend % divisor;
    }
}

// The result of a run of steps from its last step: all of them completed instructions unless the last failed.
constexpr R3000RunResult runResult(R3000RunState state, std::uint32_t steps, std::uint32_t pcOfLast,
                                   std::uint32_t wordOfLast) noexcept {
    return {state, steps, state == R3000RunState::Running ? steps : steps - 1, pcOfLast, wordOfLast};
}

// A load-delay record in one word, so that the pipeline of the run and of the block engine moves with one
// register copy instead of a record written a byte and a word at a time and read back whole: value in bits
// 0..31, register in 32..39, valid in bit 40.
using PackedLoad = std::uint64_t;
inline constexpr PackedLoad kLoadValid = PackedLoad{1} << 40;

constexpr PackedLoad pack(const R3000LoadDelay& load) noexcept {
    return load.value | (PackedLoad{load.reg} << 32) | (load.valid ? kLoadValid : 0);
}
constexpr R3000LoadDelay unpack(PackedLoad load) noexcept {
    return {static_cast<std::uint8_t>(load >> 32), static_cast<std::uint32_t>(load),
            (load & kLoadValid) != 0};
}
// A valid load into general register index (0..31).
constexpr bool loadsInto(PackedLoad load, std::uint32_t index) noexcept {
    return (load >> 32) == (index | 0x100u);
}

} // namespace cx::psx::r3000_instruction
