#pragma once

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

} // namespace cx::psx::r3000_instruction
