#pragma once

#include <cstdint>

// Encoders of the few MIPS I instructions that hand-placed guest routines use.
namespace cx::test::mips {

enum Reg : std::uint32_t {
    zero = 0,
    at = 1,
    v0 = 2,
    v1 = 3,
    a0 = 4,
    a1 = 5,
    a2 = 6,
    a3 = 7,
    t0 = 8,
    t1 = 9,
    t2 = 10,
    t3 = 11,
    s0 = 16,
    s1 = 17,
    s2 = 18,
    s3 = 19,
    s4 = 20,
    s5 = 21,
    s6 = 22,
    s7 = 23,
    sp = 29,
    ra = 31,
};

constexpr std::uint32_t immediateForm(std::uint32_t opcode, std::uint32_t rs, std::uint32_t rt,
                                      std::uint32_t immediate) {
    return opcode << 26 | rs << 21 | rt << 16 | (immediate & 0xFFFFu);
}
constexpr std::uint32_t special(std::uint32_t function, std::uint32_t rs, std::uint32_t rt, std::uint32_t rd,
                                std::uint32_t shamt = 0) {
    return rs << 21 | rt << 16 | rd << 11 | shamt << 6 | function;
}

inline constexpr std::uint32_t nop = 0;
constexpr std::uint32_t sll(Reg rd, Reg rt, std::uint32_t shamt) {
    return special(0x00, 0, rt, rd, shamt);
}
constexpr std::uint32_t jr(Reg rs) {
    return special(0x08, rs, 0, 0);
}
constexpr std::uint32_t jalr(Reg rd, Reg rs) {
    return special(0x09, rs, 0, rd);
}
constexpr std::uint32_t breakpoint() {
    return 0x0000000D;
}
constexpr std::uint32_t addu(Reg rd, Reg rs, Reg rt) {
    return special(0x21, rs, rt, rd);
}
constexpr std::uint32_t move(Reg rd, Reg rs) {
    return addu(rd, rs, zero);
}
constexpr std::uint32_t jal(std::uint32_t target) {
    return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu);
}
constexpr std::uint32_t beq(Reg rs, Reg rt, std::int32_t wordOffset) {
    return immediateForm(0x04, rs, rt, static_cast<std::uint32_t>(wordOffset));
}
constexpr std::uint32_t bne(Reg rs, Reg rt, std::int32_t wordOffset) {
    return immediateForm(0x05, rs, rt, static_cast<std::uint32_t>(wordOffset));
}
constexpr std::uint32_t addiu(Reg rt, Reg rs, std::int32_t immediate) {
    return immediateForm(0x09, rs, rt, static_cast<std::uint32_t>(immediate));
}
constexpr std::uint32_t andi(Reg rt, Reg rs, std::uint32_t immediate) {
    return immediateForm(0x0C, rs, rt, immediate);
}
constexpr std::uint32_t ori(Reg rt, Reg rs, std::uint32_t immediate) {
    return immediateForm(0x0D, rs, rt, immediate);
}
constexpr std::uint32_t lui(Reg rt, std::uint32_t immediate) {
    return immediateForm(0x0F, 0, rt, immediate);
}
constexpr std::uint32_t lw(Reg rt, std::int32_t offset, Reg base) {
    return immediateForm(0x23, base, rt, static_cast<std::uint32_t>(offset));
}
constexpr std::uint32_t sw(Reg rt, std::int32_t offset, Reg base) {
    return immediateForm(0x2B, base, rt, static_cast<std::uint32_t>(offset));
}

} // namespace cx::test::mips
