/*
 * Checks the interpreter one instruction at a time: arithmetic, branches, load delays, coprocessor
 * transfers, refusals, fetches and interrupt entry. Most tests encode an instruction word with the
 * small builders, place it in guest memory, set up registers through the core's own register file
 * and take one step. The expected register file is a copy taken before the step with just the
 * permitted changes applied, so comparing the whole file also catches stray writes. Setup must
 * follow placement and precede the copy, since placement rewrites PC, next PC and the delay-slot
 * flag.
 */
#include "psx/cpu/r3000_cpu.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>

namespace cx::psx {
namespace {

using R = R3000Registers;
using S = R3000RunState;

constexpr std::uint32_t kStepCode = 0x80001000; // where the single-instruction tests place their code
// Lies 0x1000 bytes past the code, so the small offsets the tests store at do not reach the
// instructions.
constexpr std::uint32_t kData = 0x80002000;

// The fields are not masked, so register numbers and shift amounts must be below 32 or they spill
// into the next field. ADDU r3, r1, r2 is special(0x21, 1, 2, 3) = 0x00221821.
constexpr std::uint32_t special(std::uint32_t function, std::uint32_t rs, std::uint32_t rt, std::uint32_t rd,
                                std::uint32_t shamt = 0) {
    return rs << 21 | rt << 16 | rd << 11 | shamt << 6 | function;
}
// The immediate is cut to 16 bits, which keeps a negative value passed as 32 bits from overwriting
// the register fields. ADDI r3, r1, -1 gives 0x2023FFFF.
constexpr std::uint32_t immediateForm(std::uint32_t opcode, std::uint32_t rs, std::uint32_t rt,
                                      std::uint32_t immediate) {
    return opcode << 26 | rs << 21 | rt << 16 | (immediate & 0xFFFFu);
}
constexpr std::uint32_t mfc0(std::uint32_t rt, std::uint32_t cop0Register) {
    return 0x40000000u | rt << 16 | cop0Register << 11;
}
// Differs from MFC0 in the rs field alone, which is 4 here and 0 there.
constexpr std::uint32_t mtc0(std::uint32_t rt, std::uint32_t cop0Register) {
    return 0x40800000u | rt << 16 | cop0Register << 11;
}

// COP2 register transfers (rs 0 MFC2, 2 CFC2, 4 MTC2, 6 CTC2) and commands.
constexpr std::uint32_t cop2Transfer(std::uint32_t rs, std::uint32_t rt, std::uint32_t gteRegister) {
    return 0x48000000u | rs << 21 | rt << 16 | gteRegister << 11;
}
// Bit 25 marks a COP2 command rather than a register transfer; the low bits select NCLIP.
constexpr std::uint32_t kGteNclip = 0x4A000006;

// The all-zero word is SLL r0, r0, 0, whose write to r0 is dropped.
constexpr std::uint32_t kNop = 0;
constexpr std::uint32_t kRfe = 0x42000010;
// Takes its operands in assembler order, destination first, while the form below it takes the base
// first.
constexpr std::uint32_t lw(std::uint32_t rt, std::uint32_t base, std::uint32_t offset) {
    return immediateForm(0x23, base, rt, offset);
}
constexpr std::uint32_t addiu(std::uint32_t rt, std::uint32_t rs, std::uint32_t immediate) {
    return immediateForm(0x09, rs, rt, immediate);
}

// Places code at an address and points PC at it, as after a jump that has left its delay slot.
void place(R3000Cpu& cpu, std::initializer_list<std::uint32_t> code, std::uint32_t at = kStepCode) {
    // A failed write leaves this helper but not the calling test. Loads in flight and the branch
    // origin are kept, so a test that reuses a core must account for them itself.
    std::uint32_t address = at;
    for (const std::uint32_t word : code) {
        ASSERT_TRUE(cpu.writeWord(address, word));
        address += 4;
    }
    R& r = cpu.registers();
    r.words[R::kPc] = at;
    r.words[R::kNextPc] = at + 4;
    r.words[R::kBranchDelay] = 0;
}

// The register file after an instruction completed at kCode with nothing else changed.
R advancedPast(const R& before) {
    // PC takes the old next PC, not PC + 4, which is what lets a branch target set earlier take
    // effect after the delay slot. Callers add the instruction's own effects to this copy.
    R after = before;
    after.words[R::kPc] = before.words[R::kNextPc];
    after.words[R::kNextPc] = before.words[R::kNextPc] + 4;
    after.words[R::kBranchDelay] = 0;
    return after;
}

// The list follows the numeric order of the states, so inserting or reordering a state breaks it.
// Index 9 is the first value past the named ones, and the all-ones value below checks the far end.
TEST(R3000Step, RunStateNames) {
    const std::array<const char*, 10> names{
        "running",      "returned",        "instruction budget",  "unsupported instruction",
        "memory fault", "alignment fault", "arithmetic overflow", "syscall",
        "breakpoint",   "unknown"};
    for (std::uint32_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(runStateName(static_cast<S>(i)), names[i]) << i;
    }
    EXPECT_EQ(runStateName(static_cast<S>(0xFFFFFFFF)), "unknown");
}

// What the ALU, shift, multiply and divide instructions must produce, from host arithmetic written
// independently of the step.
struct AluOutcome {
    // An empty optional means the register must keep its value. HI and LO are set together or not
    // at all, and an overflow comes with no result.
    bool overflow = false;
    std::optional<std::uint32_t> result; // for the destination register
    std::optional<std::uint32_t> hi;
    std::optional<std::uint32_t> lo;
};

struct AluCase {
    const char* name;
    std::uint32_t opcode;   // 0: SPECIAL with function below
    std::uint32_t function; // SPECIAL function
};

// A row added here needs a matching case in expectedAlu, or the random test fails with "no model".
// The array size has to grow with it.
constexpr std::array<AluCase, 28> kAluCases{{
    {"SLL", 0, 0x00},  {"SRL", 0, 0x02},   {"SRA", 0, 0x03},   {"SLLV", 0, 0x04},  {"SRLV", 0, 0x06},
    {"SRAV", 0, 0x07}, {"MULT", 0, 0x18},  {"MULTU", 0, 0x19}, {"DIV", 0, 0x1A},   {"DIVU", 0, 0x1B},
    {"ADD", 0, 0x20},  {"ADDU", 0, 0x21},  {"SUB", 0, 0x22},   {"SUBU", 0, 0x23},  {"AND", 0, 0x24},
    {"OR", 0, 0x25},   {"XOR", 0, 0x26},   {"NOR", 0, 0x27},   {"SLT", 0, 0x2A},   {"SLTU", 0, 0x2B},
    {"ADDI", 0x08, 0}, {"ADDIU", 0x09, 0}, {"SLTI", 0x0A, 0},  {"SLTIU", 0x0B, 0}, {"ANDI", 0x0C, 0},
    {"ORI", 0x0D, 0},  {"XORI", 0x0E, 0},  {"LUI", 0x0F, 0},
}};

// Sign-extends to 64 bits, so sums and products of two operands cannot overflow on the host:
// 0xFFFFFFFB becomes -5.
std::int64_t wide(std::uint32_t value) {
    return static_cast<std::int32_t>(value);
}
// Keeps the low 32 bits, which is how a wrapped or negative result looks in a register: -3 becomes
// 0xFFFFFFFD.
std::uint32_t low(std::int64_t value) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
}

// Here a is the value of rs and b that of rt. Shifts therefore move b, and the variable forms take
// their amount from a.
AluOutcome expectedAlu(const AluCase& c, std::uint32_t a, std::uint32_t b, std::uint32_t shamt,
                       std::uint16_t immediate) {
    const std::int64_t sa = wide(a);
    const std::int64_t sb = wide(b);
    const std::int64_t simm = static_cast<std::int16_t>(immediate);
    const std::uint32_t zimm = immediate;
    // Builds the sign bits by hand instead of relying on a signed shift. For 0x80000000 by 4 the
    // fill is 0xF0000000 and the result 0xF8000000; by 0 the fill is empty. The amount must stay
    // below 32.
    const auto shiftRightArithmetic = [](std::uint32_t value, std::uint32_t by) {
        const std::uint32_t fill = (value & 0x80000000u) != 0 ? ~(0xFFFFFFFFu >> by) : 0u;
        return (value >> by) | fill;
    };
    // The exact 64-bit value shows whether the 32-bit result would fit: 0x7FFFFFFF + 1 is above
    // INT32_MAX, so no result is given and the destination must stay as it was.
    const auto checked = [](std::int64_t value) {
        AluOutcome o;
        if (value < INT32_MIN || value > INT32_MAX) {
            o.overflow = true;
        } else {
            o.result = low(value);
        }
        return o;
    };
    // HI gets the upper word and LO the lower. Unsigned 0xFFFFFFFF squared is 0xFFFFFFFE00000001,
    // so HI is 0xFFFFFFFE and LO is 1; the signed product of the same bits is 1, with HI 0.
    const auto product = [](std::uint64_t p) {
        return AluOutcome{false, std::nullopt, static_cast<std::uint32_t>(p >> 32),
                          static_cast<std::uint32_t>(p)};
    };
    const auto result = [](std::uint32_t value) {
        return AluOutcome{false, value, std::nullopt, std::nullopt};
    };

    if (c.opcode == 0) {
        switch (c.function) {
        case 0x00:
            return result(static_cast<std::uint32_t>(std::uint64_t{b} << shamt));
        case 0x02:
            return result(b >> shamt);
        case 0x03:
            return result(shiftRightArithmetic(b, shamt));
        case 0x04:
            // The low five bits of rs count, so an amount of 33 shifts by 1.
            return result(static_cast<std::uint32_t>(std::uint64_t{b} << (a % 32)));
        case 0x06:
            return result(b >> (a % 32));
        case 0x07:
            return result(shiftRightArithmetic(b, a % 32));
        case 0x18:
            return product(static_cast<std::uint64_t>(sa * sb));
        case 0x19:
            return product(std::uint64_t{a} * std::uint64_t{b});
        case 0x1A:
            // Must come before the host division, which is undefined for a zero divisor. HI keeps
            // the dividend, and LO is 1 for a negative dividend and -1 otherwise.
            if (b == 0) {
                return AluOutcome{false, std::nullopt, a, sa < 0 ? 1u : 0xFFFFFFFFu};
            }
            // Spells out the one quotient that does not fit 32 bits. The 64-bit formula below
            // would agree: 2147483648 cut to 32 bits is 0x80000000, with remainder 0.
            if (sa == INT32_MIN && sb == -1) {
                return AluOutcome{false, std::nullopt, 0u, 0x80000000u};
            }
            // C++ division truncates toward zero and the remainder takes the dividend's sign: -7 /
            // 2 gives LO = -3 and HI = -1.
            return AluOutcome{false, std::nullopt, low(sa % sb), low(sa / sb)};
        case 0x1B:
            if (b == 0) {
                return AluOutcome{false, std::nullopt, a, 0xFFFFFFFFu};
            }
            return AluOutcome{false, std::nullopt, a % b, a / b};
        case 0x20:
            return checked(sa + sb);
        case 0x21:
            return result(low(sa + sb));
        case 0x22:
            return checked(sa - sb);
        case 0x23:
            return result(low(sa - sb));
        case 0x24:
            return result(a & b);
        case 0x25:
            return result(a | b);
        case 0x26:
            return result(a ^ b);
        case 0x27:
            return result(~(a | b));
        case 0x2A:
            return result(sa < sb ? 1 : 0);
        case 0x2B:
            return result(a < b ? 1 : 0);
        }
    }
    // A SPECIAL function without a case above falls through to here with opcode 0, matches nothing
    // and reaches the failure at the end.
    switch (c.opcode) {
    case 0x08:
        return checked(sa + simm);
    case 0x09:
        return result(low(sa + simm));
    case 0x0A:
        return result(sa < simm ? 1 : 0);
    case 0x0B:
        // The immediate is sign-extended first and then compared as unsigned, so 0xFFFF stands for
        // 0xFFFFFFFF and is above nearly every operand.
        return result(a < low(simm) ? 1 : 0);
    case 0x0C:
        // The three logical forms zero-extend instead: with immediate 0xFFFF the upper half of an
        // AND is cleared.
        return result(a & zimm);
    case 0x0D:
        return result(a | zimm);
    case 0x0E:
        return result(a ^ zimm);
    case 0x0F:
        return result(zimm * 0x10000u);
    }
    ADD_FAILURE() << "no model for " << c.name;
    return {};
}

TEST(R3000Step, AluShiftMultiplyAndDivideMatchHostArithmetic) {
    // The fixed seed makes every run draw the same cases. Adding, removing or reordering a draw
    // changes all the cases after it.
    std::mt19937 random(0xC0FFEE);
    // Operands near the edges of the arithmetic come up often; the rest are uniform.
    constexpr std::array<std::uint32_t, 12> kEdges{0,          1,          2,          0xFFFFFFFF,
                                                   0xFFFFFFFE, 0x7FFFFFFF, 0x80000000, 0x80000001,
                                                   0x00008000, 0x0000FFFF, 0xFFFF8000, 0x12345678};
    const auto operand = [&] {
        const std::uint32_t pick = random();
        // The low two bits choose an edge value one time in four; the index comes from higher
        // bits, so it does not depend on that choice.
        return pick % 4 == 0 ? kEdges[(pick >> 8) % kEdges.size()] : static_cast<std::uint32_t>(random());
    };

    R3000Cpu cpu;
    for (int i = 0; i < 20000; ++i) {
        const AluCase& c = kAluCases[random() % kAluCases.size()];
        const std::uint32_t rs = 1 + random() % 31;
        // With rs 5 the added 0 to 29 gives 6 to 31 and then 1 to 4, skipping 5. Were the two
        // registers the same, writing b would overwrite a before the step.
        const std::uint32_t rt = 1 + (rs + random() % 30) % 31; // differs from rs
        const std::uint32_t rd = random() % 32;                 // r0 included: the write is dropped
        const std::uint32_t shamt = random() % 32;
        const auto immediate = static_cast<std::uint16_t>(operand());
        const std::uint32_t a = operand();
        const std::uint32_t b = operand();
        // Fields an instruction does not use, such as the shift amount of ADD or rd of MULT, hold
        // random bits too, so the step must ignore them.
        const std::uint32_t word = c.opcode == 0 ? special(c.function, rs, rt, rd, shamt)
                                                 : immediateForm(c.opcode, rs, rt, immediate);

        place(cpu, {word});
        R& r = cpu.registers();
        // Each register gets its own value, so a write to the wrong one shows up in the
        // comparison. r0 is skipped because it must stay 0.
        for (std::uint32_t g = 1; g < 32; ++g) {
            r.words[g] = 0xA5A50000u + g;
        }
        r.words[rs] = a;
        r.words[rt] = b;
        r.words[R::kHi] = 0x11111111;
        r.words[R::kLo] = 0x22222222;
        const R before = r;

        const AluOutcome outcome = expectedAlu(c, a, b, shamt, immediate);
        R expected = advancedPast(before);
        // SPECIAL forms write rd, immediate forms rt.
        const std::uint32_t destination = c.opcode == 0 ? rd : rt;
        if (outcome.result && destination != 0) {
            expected.words[destination] = *outcome.result;
        }
        // A value in HI implies one in LO, so testing one of them is enough.
        if (outcome.hi) {
            expected.words[R::kHi] = *outcome.hi;
            expected.words[R::kLo] = *outcome.lo;
        }

        const R3000StepResult step = cpu.step();
        const std::string what = std::string(c.name) + " a=" + std::to_string(a) + " b=" + std::to_string(b) +
                                 " shamt=" + std::to_string(shamt) + " imm=" + std::to_string(immediate);
        // An overflowing instruction counts as 0 instructions but is still named by address and
        // word. The expected registers move past it all the same.
        const R3000StepResult wanted = outcome.overflow
                                           ? R3000StepResult{S::ArithmeticOverflow, 0, kStepCode, word}
                                           : R3000StepResult{S::Running, 1, kStepCode, word};
        // Fatal, so the first mismatch stops the loop instead of repeating itself over thousands
        // of cases.
        ASSERT_EQ(step, wanted) << what;
        ASSERT_EQ(cpu.registers(), expected) << what;
    }
}

// HI and LO of the divide special cases, and the overflow rule of ADD, SUB and ADDI against their wrapping
// forms.
TEST(R3000Step, DivideAndOverflowEdges) {
    // The last three columns are the values after the step. 0xDEAD in r3, and 1 and 2 in HI and
    // LO, are the values set beforehand, so seeing them again means the instruction did not write
    // there.
    const struct {
        const char* name;
        std::uint32_t word;
        std::uint32_t a, b;
        S state;
        std::uint32_t rd, hi, lo; // rd is r3
    } cases[] = {
        {"DIV 5 / 0", special(0x1A, 1, 2, 0), 5, 0, S::Running, 0xDEAD, 5, 0xFFFFFFFF},
        {"DIV -5 / 0", special(0x1A, 1, 2, 0), 0xFFFFFFFB, 0, S::Running, 0xDEAD, 0xFFFFFFFB, 1},
        {"DIV min / -1", special(0x1A, 1, 2, 0), 0x80000000, 0xFFFFFFFF, S::Running, 0xDEAD, 0, 0x80000000},
        {"DIV -7 / 2", special(0x1A, 1, 2, 0), 0xFFFFFFF9, 2, S::Running, 0xDEAD, 0xFFFFFFFF, 0xFFFFFFFD},
        {"DIVU 5 / 0", special(0x1B, 1, 2, 0), 5, 0, S::Running, 0xDEAD, 5, 0xFFFFFFFF},
        {"ADD max + 1", special(0x20, 1, 2, 3), 0x7FFFFFFF, 1, S::ArithmeticOverflow, 0xDEAD, 0x1, 0x2},
        {"ADDU max + 1", special(0x21, 1, 2, 3), 0x7FFFFFFF, 1, S::Running, 0x80000000, 0x1, 0x2},
        {"SUB min - 1", special(0x22, 1, 2, 3), 0x80000000, 1, S::ArithmeticOverflow, 0xDEAD, 0x1, 0x2},
        {"ADDI max + 1", immediateForm(0x08, 1, 3, 1), 0x7FFFFFFF, 0, S::ArithmeticOverflow, 0xDEAD, 0x1,
         0x2},
        {"ADDI min - 1", immediateForm(0x08, 1, 3, 0xFFFF), 0x80000000, 0, S::ArithmeticOverflow, 0xDEAD, 1,
         2},
    };
    for (const auto& c : cases) {
        R3000Cpu cpu;
        place(cpu, {c.word});
        R& r = cpu.registers();
        r.words[1] = c.a;
        r.words[2] = c.b;
        r.words[3] = 0xDEAD;
        r.words[R::kHi] = 1;
        r.words[R::kLo] = 2;
        const R3000StepResult step = cpu.step();
        EXPECT_EQ(step.state, c.state) << c.name;
        EXPECT_EQ(step.instructions, c.state == S::Running ? 1u : 0u) << c.name;
        EXPECT_EQ(r.words[3], c.rd) << c.name;
        EXPECT_EQ(r.words[R::kHi], c.hi) << c.name;
        EXPECT_EQ(r.words[R::kLo], c.lo) << c.name;
        EXPECT_EQ(r.words[R::kPc], kStepCode + 4) << c.name; // a failed instruction is still passed
    }
}

// Every branch form, taken and not: the delay slot comes next either way, the branch is recorded as the
// origin, and only a taken branch changes next PC. Linking forms write RA = branch + 8 even when not taken.
TEST(R3000Step, BranchesSetTheDelaySlotAndTheirTarget) {
    // Branch offsets count words from the delay slot: 0x80001004 + 4 * 0x10 = 0x80001044. The
    // jumps in the table aim at the same address, so one expectation serves all the taken rows.
    constexpr std::uint32_t kTarget = kStepCode + 4 + 0x40; // immediate 0x10
    const struct {
        const char* name;
        std::uint32_t word;
        std::uint32_t rsValue;
        bool taken;
        bool links; // RA = kCode + 8 (JALR: r5)
    } cases[] = {
        {"BEQ equal", immediateForm(0x04, 1, 2, 0x10), 7, true, false},
        {"BEQ differ", immediateForm(0x04, 1, 2, 0x10), 8, false, false},
        {"BNE differ", immediateForm(0x05, 1, 2, 0x10), 8, true, false},
        {"BNE equal", immediateForm(0x05, 1, 2, 0x10), 7, false, false},
        {"BLEZ 0", immediateForm(0x06, 1, 2, 0x10), 0, true, false},
        {"BLEZ 1", immediateForm(0x06, 1, 2, 0x10), 1, false, false},
        {"BGTZ 1", immediateForm(0x07, 1, 2, 0x10), 1, true, false},
        {"BGTZ min", immediateForm(0x07, 1, 2, 0x10), 0x80000000, false, false},
        {"BLTZ -1", immediateForm(0x01, 1, 0x00, 0x10), 0xFFFFFFFF, true, false},
        {"BLTZ 0", immediateForm(0x01, 1, 0x00, 0x10), 0, false, false},
        {"BGEZ 0", immediateForm(0x01, 1, 0x01, 0x10), 0, true, false},
        {"BGEZ -1", immediateForm(0x01, 1, 0x01, 0x10), 0xFFFFFFFF, false, false},
        {"BLTZAL -1", immediateForm(0x01, 1, 0x10, 0x10), 0xFFFFFFFF, true, true},
        {"BLTZAL 5", immediateForm(0x01, 1, 0x10, 0x10), 5, false, true},
        {"BGEZAL 5", immediateForm(0x01, 1, 0x11, 0x10), 5, true, true},
        {"BGEZAL -1", immediateForm(0x01, 1, 0x11, 0x10), 0xFFFFFFFF, false, true},
        {"J", 0x08000000u | ((kTarget & 0x0FFFFFFFu) >> 2), 0, true, false},
        {"JAL", 0x0C000000u | ((kTarget & 0x0FFFFFFFu) >> 2), 0, true, true},
        {"JR", special(0x08, 1, 0, 0), kTarget, true, false},
        {"JALR", special(0x09, 1, 0, 31), kTarget, true, true},
    };
    for (const auto& c : cases) {
        R3000Cpu cpu;
        place(cpu, {c.word});
        R& r = cpu.registers();
        r.words[1] = c.rsValue;
        // Compared with rs by BEQ and BNE, which is why the table uses 7 for equal and 8 for
        // different.
        r.words[2] = 7;
        // RA and the branch origin start with marker values, so a link written by a form that must
        // not link, or an origin left stale, fails the comparison.
        r.words[31] = 0x3131;
        r.words[R::kBranchOrigin] = 0x1234;
        const R before = r;
        ASSERT_EQ(cpu.step(), (R3000StepResult{S::Running, 1, kStepCode, c.word})) << c.name;

        R expected = advancedPast(before);
        expected.words[R::kBranchOrigin] = kStepCode;
        // Set for an untaken branch as well: the next instruction is still its delay slot, and an
        // interrupt there would have to return to the branch.
        expected.words[R::kBranchDelay] = 1;
        if (c.taken) {
            expected.words[R::kNextPc] = kTarget;
        }
        if (c.links) {
            // The link skips the delay slot, which has already run by the time the callee returns.
            expected.words[31] = kStepCode + 8;
        }
        EXPECT_EQ(r, expected) << c.name;
    }
}

// Link and target share one register here. Writing the link first would send the jump to
// 0x80001008 instead of 0x80004000.
TEST(R3000Step, JalrReadsItsTargetBeforeWritingTheLink) {
    R3000Cpu cpu;
    place(cpu, {special(0x09, 4, 0, 4)}); // jalr $a0, $a0
    cpu.registers().words[4] = 0x80004000;
    cpu.step();
    EXPECT_EQ(cpu.registers().words[R::kNextPc], 0x80004000u);
    EXPECT_EQ(cpu.registers().words[4], kStepCode + 8);
}

// The load-delay records step by step: the value lands at the end of the following step, and a load into
// r0 issues nothing.
TEST(R3000Step, LoadsLandAtTheEndOfTheNextStep) {
    R3000Cpu cpu;
    ASSERT_TRUE(cpu.writeWord(kData, 0xCAFEBABE));
    // The NOP after each load gives it a step in which to land.
    place(cpu, {lw(2, 1, 0), kNop, lw(0, 1, 0), kNop});
    R& r = cpu.registers();
    r.words[1] = kData;
    r.words[2] = 0x77;

    cpu.step();
    EXPECT_EQ(r.words[2], 0x77u);
    // After the loading step the value waits in the pending record and the issued one is empty
    // again. The next step retires it, so r2 still reads 0x77 here.
    EXPECT_EQ(r.pendingLoad, (R3000LoadDelay{2, 0xCAFEBABE, true}));
    EXPECT_EQ(r.issuedLoad, R3000LoadDelay{});
    cpu.step();
    EXPECT_EQ(r.words[2], 0xCAFEBABEu);
    EXPECT_EQ(r.pendingLoad, R3000LoadDelay{});

    cpu.step();
    // A load into r0 leaves no record, so nothing can write r0 one step later.
    EXPECT_EQ(r.pendingLoad, R3000LoadDelay{});
    cpu.step();
    EXPECT_EQ(r.words[0], 0u);
}

// A failing instruction drops the load it issued, but the load of the previous instruction still lands.
TEST(R3000Step, AFaultStillRetiresThePreviousLoad) {
    R3000Cpu cpu;
    ASSERT_TRUE(cpu.writeWord(kData, 0x5555AAAA));
    place(cpu, {lw(2, 1, 0), lw(3, 1, 2)}); // the second is misaligned
    R& r = cpu.registers();
    r.words[1] = kData;
    cpu.step();
    // The fault names the second load and counts no instruction. r2 must still get its value,
    // because that load was already under way.
    EXPECT_EQ(cpu.step(), (R3000StepResult{S::AlignmentFault, 0, kStepCode + 4, lw(3, 1, 2)}));
    EXPECT_EQ(r.words[2], 0x5555AAAAu);
    EXPECT_EQ(r.words[3], 0u);
    EXPECT_EQ(r.pendingLoad, R3000LoadDelay{});
    EXPECT_EQ(r.issuedLoad, R3000LoadDelay{});
}

// Instructions outside the implemented set, and the memory and alignment refusals of fetch, loads and stores.
TEST(R3000Step, RefusalsEndTheStepWithTheirState) {
    // Rows using r1 have a mapped base, so their bad offset can give an alignment fault; rows
    // using r4 have an unmapped one. LWL, LWR, SWL and SWR accept any offset, so theirs end in a
    // memory fault even at 1, 2 or 3.
    const struct {
        const char* name;
        std::uint32_t word;
        S state;
    } cases[] = {
        {"REGIMM rt 2", immediateForm(0x01, 1, 0x02, 0), S::UnsupportedInstruction},
        {"SPECIAL function 1", special(0x01, 1, 2, 3), S::UnsupportedInstruction},
        {"MFC0 of register 3", mfc0(2, 3), S::UnsupportedInstruction},
        {"MTC0 to register 7", mtc0(2, 7), S::UnsupportedInstruction},
        {"MTC0 to BadVaddr", mtc0(2, 8), S::UnsupportedInstruction},
        {"MFC0 with low bits", mfc0(2, 12) | 1u, S::UnsupportedInstruction},
        {"COP0 rs 2", 0x40400000u | 12u << 11, S::UnsupportedInstruction},
        {"RFE with another function", 0x42000011, S::UnsupportedInstruction},
        {"COP1", 0x44000000, S::UnsupportedInstruction},
        {"COP3", 0x4C000000, S::UnsupportedInstruction},
        {"LWC0", immediateForm(0x30, 1, 2, 0), S::UnsupportedInstruction},
        {"SWC3", immediateForm(0x3B, 1, 2, 0), S::UnsupportedInstruction},
        {"opcode 0x3F", 0xFC000000, S::UnsupportedInstruction},
        {"COP2 rs 1", cop2Transfer(1, 2, 9), S::UnsupportedInstruction},
        {"GTE command 0", 0x4A000000, S::UnsupportedInstruction},
        {"LWC2 misaligned", immediateForm(0x32, 1, 9, 2), S::AlignmentFault},
        {"SWC2 misaligned", immediateForm(0x3A, 1, 9, 1), S::AlignmentFault},
        {"LWC2 unmapped", immediateForm(0x32, 4, 9, 0), S::MemoryFault},
        {"SWC2 unmapped", immediateForm(0x3A, 4, 9, 0), S::MemoryFault},
        {"SYSCALL", 0x0000000C, S::Syscall},
        {"BREAK", 0x0000000D, S::Breakpoint},
        {"LW misaligned", lw(2, 1, 2), S::AlignmentFault},
        {"LH odd", immediateForm(0x21, 1, 2, 1), S::AlignmentFault},
        {"LHU odd", immediateForm(0x25, 1, 2, 1), S::AlignmentFault},
        {"SH odd", immediateForm(0x29, 1, 2, 1), S::AlignmentFault},
        {"SW misaligned", immediateForm(0x2B, 1, 2, 3), S::AlignmentFault},
        {"LW unmapped", lw(2, 4, 0), S::MemoryFault},
        {"LB unmapped", immediateForm(0x20, 4, 2, 0), S::MemoryFault},
        {"LWL unmapped", immediateForm(0x22, 4, 2, 3), S::MemoryFault},
        {"LWR unmapped", immediateForm(0x26, 4, 2, 1), S::MemoryFault},
        {"SB unmapped", immediateForm(0x28, 4, 2, 0), S::MemoryFault},
        {"SWL unmapped", immediateForm(0x2A, 4, 2, 2), S::MemoryFault},
        {"SWR unmapped", immediateForm(0x2E, 4, 2, 2), S::MemoryFault},
    };
    for (const auto& c : cases) {
        R3000Cpu cpu;
        place(cpu, {c.word});
        R& r = cpu.registers();
        r.words[1] = kData;
        r.words[2] = 0x2222;
        r.words[4] = 0x1FC00000; // BIOS: unmapped
        const R before = r;
        EXPECT_EQ(cpu.step(), (R3000StepResult{c.state, 0, kStepCode, c.word})) << c.name;
        // A refused instruction is passed like a completed one and changes nothing else: no
        // destination, coprocessor register or load record.
        EXPECT_EQ(r, advancedPast(before)) << c.name;
    }
}

// Unlike a refused instruction, a failed fetch does not move PC and reports the word as 0, since
// none was read.
TEST(R3000Step, FetchRefusalsLeaveTheCoreUnchanged) {
    const struct {
        std::uint32_t pc;
        S state;
    } cases[] = {
        {0x80000002, S::AlignmentFault}, {0x1FC00000, S::MemoryFault}, {0xBFC00180, S::MemoryFault},
        {0xC0000000, S::MemoryFault},    {0x00800000, S::MemoryFault},
    };
    for (const auto& c : cases) {
        R3000Cpu cpu;
        R& r = cpu.registers();
        r.words[R::kPc] = c.pc;
        r.words[R::kNextPc] = c.pc + 4;
        // A load in flight shows that a failed fetch does not retire it either; the step must stop
        // before touching any state.
        r.pendingLoad = {5, 0x55, true};
        const R before = r;
        EXPECT_EQ(cpu.step(), (R3000StepResult{c.state, 0, c.pc, 0})) << std::hex << c.pc;
        EXPECT_EQ(r, before) << std::hex << c.pc;
    }
}

// Code runs from the scratchpad too, through the memory map's slow path.
TEST(R3000Step, FetchesOutsideRamGoThroughTheMemoryMap) {
    R3000Cpu cpu;
    // This address is in the scratchpad, outside RAM.
    place(cpu, {addiu(2, 0, 42)}, 0x1F800100);
    EXPECT_EQ(cpu.step(), (R3000StepResult{S::Running, 1, 0x1F800100, addiu(2, 0, 42)}));
    EXPECT_EQ(cpu.registers().words[2], 42u);
}

// Loads and stores reach the same bytes through every view of memory: the cached RAM view, the other RAM
// segments and mirrors, and the scratchpad.
TEST(R3000Step, LoadsAndStoresThroughEveryView) {
    // In order: KSEG0, KSEG1 and KUSEG views of RAM, a mirror 2 MB up, and the scratchpad.
    const std::uint32_t bases[] = {0x80002000, 0xA0002000, 0x00002000, 0x80202000, 0x1F800010};
    for (const std::uint32_t base : bases) {
        // A fresh core for each base, because the expected values count on bytes that were not
        // stored, at +5 and +8, being 0.
        R3000Cpu cpu;
        // sw, sb, lw, lbu, lh, lwl, lwr, swr then a load that lands the last value
        place(cpu, {immediateForm(0x2B, 1, 2, 0), immediateForm(0x28, 1, 3, 4), lw(4, 1, 0),
                    immediateForm(0x24, 1, 5, 4), immediateForm(0x21, 1, 6, 2), immediateForm(0x22, 1, 7, 5),
                    immediateForm(0x26, 1, 7, 2), immediateForm(0x2E, 1, 2, 9), lw(8, 1, 8), kNop});
        // The SW leaves EF CD AB 89 at +0 to +3 and the SB puts 7F at +4. LH at +2 reads 0x89AB
        // and sign-extends it. LWR follows LWL at once, so it must merge with a value that has not
        // landed yet.
        R& r = cpu.registers();
        r.words[1] = base;
        r.words[2] = 0x89ABCDEF;
        r.words[3] = 0x1234567F;
        r.words[7] = 0x11111111;
        // Ten steps run the ten instructions; the closing NOP is what lets the last load reach r8.
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(cpu.step().state, S::Running) << std::hex << base << " step " << i;
        }
        EXPECT_EQ(r.words[4], 0x89ABCDEFu) << std::hex << base;
        EXPECT_EQ(r.words[5], 0x7Fu) << std::hex << base;
        EXPECT_EQ(r.words[6], 0xFFFF89ABu) << std::hex << base;
        // LWL at +5 takes bytes 4..5 (0x7F, 0) as the upper half, LWR at +2 bytes 2..3 as the lower half.
        EXPECT_EQ(r.words[7], 0x007F89ABu) << std::hex << base;
        // SWR at +9 stores the low three bytes at 9..11.
        EXPECT_EQ(r.words[8], 0xABCDEF00u) << std::hex << base;
    }
}

TEST(R3000Step, Cop0Transfers) {
    R3000Cpu cpu;
    place(cpu, {mfc0(2, 8), mfc0(3, 14), mtc0(4, 13), mtc0(4, 12), mtc0(5, 14), kRfe});
    R& r = cpu.registers();
    r.words[R::kBadVaddr] = 0xBAD0BAD0;
    r.words[R::kEpc] = 0x80001234;
    r.words[R::kCause] = 0x0000047C; // hardware line 10 and an old exception code
    r.words[4] = 0xFFFFFF00;
    r.words[5] = 0x80005678;

    cpu.step(); // MFC0 BadVaddr: delayed like a load
    EXPECT_EQ(r.words[2], 0u);
    cpu.step();
    EXPECT_EQ(r.words[2], 0xBAD0BAD0u);
    cpu.step(); // MTC0 Cause: only the software bits change
    EXPECT_EQ(r.words[3], 0x80001234u);
    // The written value has bits 8 and 9 set: 0x47C | 0x300 = 0x77C. The hardware line and the
    // exception code are kept.
    EXPECT_EQ(r.words[R::kCause], 0x0000077Cu);
    cpu.step(); // MTC0 SR: whole
    EXPECT_EQ(r.words[R::kSr], 0xFFFFFF00u);
    cpu.step(); // MTC0 EPC: whole
    EXPECT_EQ(r.words[R::kEpc], 0x80005678u);

    r.words[R::kSr] = 0x0000002C; // KUo=1 IEo=0, KUp=1 IEp=1, KUc=0 IEc=0
    cpu.step();                   // RFE pops the stack; the old pair stays
    // Bits 5 to 2, 1011, move down into bits 3 to 0 while bits 5 and 4 stay 10, which gives 101011
    // = 0x2B.
    EXPECT_EQ(r.words[R::kSr], 0x0000002Bu);
}

// GTE reads through MFC2 and CFC2 are delayed like loads; MTC2, CTC2, LWC2, SWC2 and commands act at once,
// each through the GTE's own register rules.
TEST(R3000Step, Cop2TransfersAndCommands) {
    // FLAG is a control register and the others are data registers, so FLAG is read from the
    // control block and the rest through gteData.
    constexpr std::uint32_t kIr1 = 9, kIr2 = 10, kSxy1 = 13, kSxy2 = 14, kMac0 = 24, kOrgb = 29, kFlag = 31;
    R3000Cpu cpu;
    // The low half is what IR2 keeps: 0x7FFF is positive, so the upper half of the word must
    // disappear.
    ASSERT_TRUE(cpu.writeWord(kData, 0x00017FFF));
    place(cpu, {cop2Transfer(4, 1, kIr1), cop2Transfer(0, 2, kIr1), cop2Transfer(6, 3, kFlag),
                cop2Transfer(2, 4, kFlag), kGteNclip, immediateForm(0x32, 5, kIr2, 0),
                immediateForm(0x3A, 5, kOrgb, 4)});
    R& r = cpu.registers();
    // Returns a reference straight into the register file, so setup and checks go around the read
    // and write rules that the instructions are tested for.
    const auto gteData = [&](std::uint32_t reg) -> std::uint32_t& { return r.words[R::kGteData + reg]; };
    r.words[1] = 0x00018000;
    r.words[2] = 0x2222;
    r.words[3] = 0x00801000; // a FLAG error bit (23) and a plain bit
    r.words[5] = kData;
    gteData(kSxy1) = 10;         // (10, 0)
    gteData(kSxy2) = 0x000A0000; // (0, 10)

    cpu.step(); // MTC2 IR1: sign-extended from 16 bits at once
    EXPECT_EQ(gteData(kIr1), 0xFFFF8000u);
    cpu.step(); // MFC2 IR1: not yet in r2
    EXPECT_EQ(r.words[2], 0x2222u);
    cpu.step(); // CTC2 FLAG: the error summary bit is computed
    EXPECT_EQ(r.words[2], 0xFFFF8000u);
    EXPECT_EQ(r.words[R::kGteControl + kFlag], 0x80801000u);
    cpu.step(); // CFC2 FLAG
    EXPECT_EQ(r.words[4], 0u);
    EXPECT_EQ(cpu.step().state, S::Running); // NCLIP over the screen triangle (0,0) (10,0) (0,10)
    EXPECT_EQ(r.words[4], 0x80801000u);
    // The first vertex is left at (0,0), so of the cross product just 10 * 10 - 0 * 0 = 100
    // remains, twice the triangle's area.
    EXPECT_EQ(gteData(kMac0), 100u);
    cpu.step(); // LWC2 IR2
    EXPECT_EQ(gteData(kIr2), 0x00007FFFu);
    cpu.step(); // SWC2 ORGB: packed from IR1..IR3 by the read rule
    std::uint32_t stored = 0;
    ASSERT_TRUE(cpu.readWord(kData + 4, stored));
    // Each colour is its IR value divided by 0x80 and clamped to 0 to 31: IR1 is negative and
    // gives 0, IR2 is 0x7FFF and gives 31 in bits 5 to 9, and IR3 is 0.
    EXPECT_EQ(stored, 31u << 5);
}

// Interrupt entry, with and without a branch in progress, with the boot vectors, and the conditions that keep
// it from being taken.
TEST(R3000Step, InterruptEntry) {
    constexpr std::uint32_t kBranch = kStepCode - 4;
    // A row is taken when SR bit 0 is set and SR and Cause share a bit from 8 to 15. The masked
    // row enables all of those lines but bit 10, the one pending. SR bit 22 selects the boot
    // vector.
    const struct {
        const char* name;
        std::uint32_t sr;
        std::uint32_t cause;
        bool inDelaySlot;
        bool taken;
        std::uint32_t epc;
        std::uint32_t causeAfter;
        std::uint32_t vector;
    } cases[] = {
        {"hardware line", 0x0000040D, 0x8000047C, false, true, kStepCode, 0x00000400, 0x80000080},
        {"software bit 9", 0x00000201, 0x00000200, false, true, kStepCode, 0x00000200, 0x80000080},
        {"in a delay slot", 0x00000401, 0x00000400, true, true, kBranch, 0x80000400, 0x80000080},
        {"boot vectors", 0x00400401, 0x00000400, false, true, kStepCode, 0x00000400, 0xBFC00180},
        {"interrupts off", 0x00000400, 0x00000400, false, false, 0, 0x00000400, 0},
        {"masked", 0x0000FB01, 0x00000400, false, false, 0, 0x00000400, 0},
    };
    for (const auto& c : cases) {
        R3000Cpu cpu;
        place(cpu, {addiu(2, 0, 1)});
        R& r = cpu.registers();
        r.words[R::kSr] = c.sr;
        r.words[R::kCause] = c.cause;
        r.words[R::kBranchOrigin] = kBranch;
        r.words[R::kBranchDelay] = c.inDelaySlot ? 1 : 0;
        // Both records are filled by hand, so entry has two loads to land at once.
        r.pendingLoad = {3, 0x33, true};
        r.issuedLoad = {4, 0x44, true};
        const R before = r;

        const R3000StepResult step = cpu.step();
        // An interrupt that is not taken leaves an ordinary step: the ADDIU runs and counts as one
        // instruction.
        if (!c.taken) {
            EXPECT_EQ(step, (R3000StepResult{S::Running, 1, kStepCode, addiu(2, 0, 1)})) << c.name;
            EXPECT_EQ(r.words[2], 1u) << c.name;
            continue;
        }
        // Entry is a step of its own: it executes nothing, so it counts 0 instructions and reports
        // no word, while the state stays Running.
        EXPECT_EQ(step, (R3000StepResult{S::Running, 0, kStepCode, 0})) << c.name;
        R expected = before;
        expected.words[R::kEpc] = c.epc;
        // The old exception code and branch-delay bit are replaced, not merged: 0x8000047C becomes
        // 0x00000400 outside a delay slot. In a delay slot bit 31 is set and EPC is the branch.
        expected.words[R::kCause] = c.causeAfter;
        // Pushes the mode stack by one pair and clears the current pair, which turns interrupts
        // off for the handler: 0x40D becomes 0x434.
        expected.words[R::kSr] = (c.sr & ~0x3Fu) | ((c.sr << 2) & 0x3Fu);
        expected.words[3] = 0x33; // both loads in flight land before the handler runs
        expected.words[4] = 0x44;
        expected.pendingLoad = {};
        expected.issuedLoad = {};
        expected.words[R::kBranchOrigin] = 0;
        expected.words[R::kBranchDelay] = 0;
        expected.words[R::kPc] = c.vector;
        expected.words[R::kNextPc] = c.vector + 4;
        EXPECT_EQ(r, expected) << c.name;
    }
}

TEST(R3000Step, BootVectorFaultsWithoutAHook) {
    R3000Cpu cpu;
    place(cpu, {kNop});
    cpu.registers().words[R::kSr] = 0x00400401;
    cpu.registers().words[R::kCause] = 0x00000400;
    // This step enters the interrupt and succeeds. Entry has cleared the enable bit, so the next
    // step does not enter again but tries to fetch at the vector, which is unmapped.
    cpu.step();
    EXPECT_EQ(cpu.step(), (R3000StepResult{S::MemoryFault, 0, 0xBFC00180, 0}));
}

// An MTC0 that unmasks a pending interrupt takes effect before the next instruction.
TEST(R3000Step, InterruptEnabledByMtc0IsTakenAtTheNextStep) {
    R3000Cpu cpu;
    place(cpu, {mtc0(1, 12), addiu(2, 0, 1)});
    R& r = cpu.registers();
    // Enables interrupts and unmasks bit 10 in a single write, with that line already pending in
    // Cause.
    r.words[1] = 0x00000401;
    r.words[R::kCause] = 0x00000400;
    EXPECT_EQ(cpu.step().instructions, 1u);
    // The ADDIU is named by address but not run: r2 stays 0 and EPC points at it, so the handler
    // can return to it.
    EXPECT_EQ(cpu.step(), (R3000StepResult{S::Running, 0, kStepCode + 4, 0}));
    EXPECT_EQ(r.words[R::kEpc], kStepCode + 4);
    EXPECT_EQ(r.words[R::kPc], 0x80000080u);
    EXPECT_EQ(r.words[2], 0u);
}

} // namespace
} // namespace cx::psx
