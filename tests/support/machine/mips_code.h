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
constexpr std::uint32_t jr(Reg rs) {
    return special(0x08, rs, 0, 0);
}
constexpr std::uint32_t jalr(Reg rd, Reg rs) {
    return special(0x09, rs, 0, rd);
}
constexpr std::uint32_t breakpoint() {
    return 0x0000000D;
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
constexpr std::uint32_t andi(Reg rt, Reg rs, std::uint32_t immediate) {
    return immediateForm(0x0C, rs, rt, immediate);
}
constexpr std::uint32_t ori(Reg rt, Reg rs, std::uint32_t immediate) {
    return immediateForm(0x0D, rs, rt, immediate);
}
constexpr std::uint32_t lui(Reg rt, std::uint32_t immediate) {
    return immediateForm(0x0F, 0, rt, immediate);
}

// The families of instructions that differ only in their opcode or function field, each called as its
// assembler form is written.

// rd = rs op rt.
struct RegisterForm {
    std::uint32_t function;
    constexpr std::uint32_t operator()(Reg rd, Reg rs, Reg rt) const { return special(function, rs, rt, rd); }
};
inline constexpr RegisterForm add{0x20}, addu{0x21}, sub{0x22};

// rd = rt shifted by a constant.
struct ShiftForm {
    std::uint32_t function;
    constexpr std::uint32_t operator()(Reg rd, Reg rt, std::uint32_t shamt) const {
        return special(function, 0, rt, rd, shamt);
    }
};
inline constexpr ShiftForm sll{0x00}, srl{0x02}, sra{0x03};

// MFHI and MFLO write rd, MTHI and MTLO read rs.
struct HiLoForm {
    std::uint32_t function;
    bool reads;
    constexpr std::uint32_t operator()(Reg r) const {
        return reads ? special(function, r, 0, 0) : special(function, 0, 0, r);
    }
};
inline constexpr HiLoForm mfhi{0x10, false}, mthi{0x11, true}, mflo{0x12, false}, mtlo{0x13, true};

// rt = rs op the sign-extended immediate.
struct SignedImmediateForm {
    std::uint32_t opcode;
    constexpr std::uint32_t operator()(Reg rt, Reg rs, std::int32_t immediate) const {
        return immediateForm(opcode, rs, rt, static_cast<std::uint32_t>(immediate));
    }
};
inline constexpr SignedImmediateForm addi{0x08}, addiu{0x09}, slti{0x0A}, sltiu{0x0B};

// The branches that test one register against zero: BLEZ and BGTZ by their opcode, the REGIMM ones by rt,
// which selects the test and the link.
struct ZeroBranchForm {
    std::uint32_t opcode;
    std::uint32_t rt;
    constexpr std::uint32_t operator()(Reg rs, std::int32_t wordOffset) const {
        return immediateForm(opcode, rs, rt, static_cast<std::uint32_t>(wordOffset));
    }
};
inline constexpr ZeroBranchForm bltz{0x01, 0x00}, bgez{0x01, 0x01}, bltzal{0x01, 0x10}, bgezal{0x01, 0x11},
    blez{0x06, 0}, bgtz{0x07, 0};

// Loads and stores of rt at offset(base).
struct MemoryForm {
    std::uint32_t opcode;
    constexpr std::uint32_t operator()(Reg rt, std::int32_t offset, Reg base) const {
        return immediateForm(opcode, base, rt, static_cast<std::uint32_t>(offset));
    }
};
inline constexpr MemoryForm lb{0x20}, lh{0x21}, lw{0x23}, lbu{0x24}, lhu{0x25}, sb{0x28}, sh{0x29}, sw{0x2B};

// Moves between rt and a GTE data register (MFC2, MTC2) or control register (CFC2, CTC2): the reads land
// with a load delay, the writes at once.
struct Cop2MoveForm {
    std::uint32_t rs;
    constexpr std::uint32_t operator()(Reg rt, std::uint32_t gteRegister) const {
        return 0x48000000u | rs << 21 | rt << 16 | gteRegister << 11;
    }
};
inline constexpr Cop2MoveForm mfc2{0x00}, cfc2{0x02}, mtc2{0x04}, ctc2{0x06};

constexpr std::uint32_t move(Reg rd, Reg rs) {
    return addu(rd, rs, zero);
}

} // namespace cx::test::mips
