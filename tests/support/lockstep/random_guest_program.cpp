#include "support/lockstep/random_guest_program.h"

#include "support/machine/mips_code.h"

#include <random>

namespace cx::test::lockstep {
namespace {

using Random = std::mt19937;

constexpr std::uint32_t kGp = 28;
constexpr std::uint32_t kOtherBase = 27;      // k1: accesses outside the cached view of RAM
constexpr std::uint32_t kHandlerScratch = 26; // k0: the handler's EPC
constexpr std::uint32_t kHandlerIo = 30;      // the handler's base for the interrupt status register
constexpr std::uint32_t kRa = 31;
constexpr std::uint32_t kStreamRegisters = 26; // the stream writes r1..r25 and ra

using mips::immediateForm;
using mips::special;

constexpr std::uint32_t cop(std::uint32_t coprocessor, std::uint32_t op, std::uint32_t rt, std::uint32_t rd) {
    return (0x10u + coprocessor) << 26 | op << 21 | rt << 16 | rd << 11;
}

// The GTE commands the core implements, by their low six bits.
constexpr std::uint32_t kGteCommands[] = {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                                          0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F};
// Values the stream puts in SR: interrupts on or off, the software lines masked or not. Never BEV.
constexpr std::uint32_t kStatusValues[] = {0x0000, 0x0301, 0x0101, 0xFF01, 0x0300, 0x0201};
// Cause values: the software interrupt bits.
constexpr std::uint32_t kCauseValues[] = {0x000, 0x100, 0x200, 0x300};

class Writer {
public:
    Writer(std::uint32_t seed, std::size_t length)
        : random_(seed)
        , length_(length) {}

    std::uint32_t below(std::uint32_t bound) {
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(random_);
    }
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    std::uint32_t word() { return random_(); }
    std::uint32_t anyRegister() { return below(kStreamRegisters); } // r0..r25
    std::uint32_t target() { return chance(3) ? kRa : 1 + below(kStreamRegisters - 1); }

    // An offset from a base for an access of width bytes: aligned but for about one access in three hundred.
    std::uint32_t offset(std::uint32_t width) {
        const std::uint32_t value = below(0x400) - 0x200;
        return below(300) == 0 ? value : value & ~(width - 1);
    }

    void instruction(std::vector<std::uint32_t>& code) {
        const std::size_t here = code.size();
        const std::uint32_t pick = below(1000) / 10;
        if (below(1000) < 3) { // ADD, SUB and ADDI, which may overflow, and the rare end of a stream
            const std::uint32_t kind = below(20);
            if (kind == 0) {
                code.push_back(special(0x0C, 0, 0, 0)); // SYSCALL
            } else if (kind == 1) {
                code.push_back(0x44000000u); // a COP1 move: unsupported
            } else if (kind < 8) {
                code.push_back(immediateForm(0x08, anyRegister(), target(), word()));
            } else {
                code.push_back(special(chance(50) ? 0x20 : 0x22, anyRegister(), anyRegister(), target()));
            }
            return;
        }
        const std::uint32_t rs = anyRegister();
        const std::uint32_t rt = anyRegister();
        if (pick < 30) { // register arithmetic and shifts
            constexpr std::uint32_t functions[] = {0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x21,
                                                   0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
            const std::uint32_t function = functions[below(std::size(functions))];
            code.push_back(special(function, rs, rt, target(), below(32)));
        } else if (pick < 45) {                           // immediate arithmetic
            const std::uint32_t opcode = 0x09 + below(7); // ADDIU .. LUI
            code.push_back(immediateForm(opcode, opcode == 0x0F ? 0 : rs, target(), word()));
        } else if (pick < 50) { // HI and LO
            constexpr std::uint32_t functions[] = {0x18, 0x19, 0x1A, 0x1B, 0x10, 0x12, 0x11, 0x13};
            const std::uint32_t function = functions[below(std::size(functions))];
            const bool writes = function == 0x10 || function == 0x12;
            code.push_back(
                special(function, chance(10) ? 0 : rs, chance(10) ? 0 : rt, writes ? target() : 0));
        } else if (pick < 64) { // loads
            constexpr std::uint32_t opcodes[] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26};
            const std::uint32_t opcode = opcodes[below(std::size(opcodes))];
            const std::uint32_t width = opcode == 0x23 ? 4 : opcode == 0x21 || opcode == 0x25 ? 2 : 1;
            code.push_back(immediateForm(opcode, chance(15) ? kOtherBase : kGp, target(), offset(width)));
        } else if (pick < 74) { // stores
            constexpr std::uint32_t opcodes[] = {0x28, 0x29, 0x2A, 0x2B, 0x2E};
            const std::uint32_t opcode = opcodes[below(std::size(opcodes))];
            const std::uint32_t width = opcode == 0x2B ? 4 : opcode == 0x29 ? 2 : 1;
            code.push_back(immediateForm(opcode, chance(15) ? kOtherBase : kGp, rt, offset(width)));
        } else if (pick < 86) { // branches and jumps, forward and inside the stream
            const std::uint32_t distance = 1 + below(8);
            if (here + 1 + distance >= length_) {
                code.push_back(0);
                return;
            }
            const std::uint32_t kind = below(8);
            if (kind < 4) {
                code.push_back(immediateForm(0x04 + kind, rs, rt, distance)); // BEQ, BNE, BLEZ, BGTZ
            } else if (kind < 6) {
                constexpr std::uint32_t regimm[] = {0x00, 0x01, 0x10, 0x11};
                code.push_back(immediateForm(0x01, rs, regimm[below(4)], distance));
            } else {
                const std::uint32_t destination =
                    RandomGuestProgram::kCode + 4 * static_cast<std::uint32_t>(here + 1 + distance);
                code.push_back((kind == 6 ? 0x02u : 0x03u) << 26 | ((destination >> 2) & 0x03FFFFFFu));
            }
        } else if (pick < 90) { // COP0: read a register, or set SR or Cause through a register
            if (chance(40)) {
                constexpr std::uint32_t readable[] = {8, 12, 13, 14};
                code.push_back(cop(0, 0x00, target(), readable[below(4)]));
                return;
            }
            const bool status = chance(50);
            const std::uint32_t value = status ? kStatusValues[below(std::size(kStatusValues))]
                                               : kCauseValues[below(std::size(kCauseValues))];
            const std::uint32_t scratch = 1 + below(kStreamRegisters - 1);
            code.push_back(immediateForm(0x0D, 0, scratch, value)); // ORI scratch, zero, value
            code.push_back(cop(0, 0x04, scratch, status ? 12 : 13));
        } else if (pick < 98) { // COP2: moves, commands, LWC2 and SWC2
            const std::uint32_t kind = below(6);
            const std::uint32_t gteRegister = below(32);
            if (kind < 4) {
                constexpr std::uint32_t ops[] = {0x00, 0x02, 0x04, 0x06}; // MFC2, CFC2, MTC2, CTC2
                const std::uint32_t op = ops[kind];
                code.push_back(cop(2, op, op < 4 ? target() : rt, gteRegister));
            } else if (kind == 4) {
                code.push_back(0x4A000000u | (word() & 0x01FFFFC0u) |
                               kGteCommands[below(std::size(kGteCommands))]);
            } else {
                code.push_back(immediateForm(chance(50) ? 0x32 : 0x3A, kGp, gteRegister, offset(4)));
            }
        } else { // a no-op
            code.push_back(0);
        }
    }

private:
    Random random_;
    std::size_t length_;
};

} // namespace

RandomGuestProgram makeRandomGuestProgram(std::uint32_t seed, std::size_t length) {
    Writer writer(seed, length);
    RandomGuestProgram program;
    while (program.code.size() < length) {
        writer.instruction(program.code);
    }
    program.code.resize(length);
    program.code.push_back(special(0x0D, 0, 0, 0)); // BREAK
    // Around the scratchpad, the uncached and the user views of the data, and the I/O window.
    constexpr std::uint32_t bases[] = {0x1F800200, 0xA0100000, 0x00100000, 0x80100000, 0x1F801200};
    program.otherBase = bases[writer.below(std::size(bases))];
    for (std::uint32_t i = 1; i < program.initialRegisters.size(); ++i) {
        program.initialRegisters[i] = writer.chance(30) ? writer.below(16) : writer.word();
    }
    return program;
}

void placeRandomGuestProgram(psx::R3000Cpu& cpu, const RandomGuestProgram& program, std::uint32_t seed) {
    Random random(seed ^ 0x9E3779B9u);
    for (std::size_t i = 0; i < program.code.size(); ++i) {
        cpu.writeWord(RandomGuestProgram::kCode + 4 * static_cast<std::uint32_t>(i), program.code[i]);
    }
    for (std::uint32_t address = RandomGuestProgram::kData - 0x1000;
         address < RandomGuestProgram::kData + 0x1000; address += 4) {
        cpu.writeWord(address, random());
    }
    for (std::uint32_t address = 0x1F800000; address < 0x1F800400; address += 4) {
        cpu.writeWord(address, random());
    }
    // The handler: EPC into k0, acknowledge the machine's interrupt status (a store that is lost without a
    // machine), clear the software interrupts, then return to EPC with the KU/IE stack popped in the delay
    // slot.
    const std::uint32_t handler[] = {
        cop(0, 0x00, kHandlerScratch, 14),        // MFC0 k0, EPC
        immediateForm(0x2B, kHandlerIo, 0, 0x70), // SW zero, I_STAT
        cop(0, 0x04, 0, 13),                      // MTC0 zero, Cause
        special(0x08, kHandlerScratch, 0, 0),     // JR k0
        0x42000010u,                              // RFE
    };
    for (std::size_t i = 0; i < std::size(handler); ++i) {
        cpu.writeWord(RandomGuestProgram::kHandler + 4 * static_cast<std::uint32_t>(i), handler[i]);
    }
    psx::R3000Registers& r = cpu.registers();
    for (std::size_t i = 0; i < program.initialRegisters.size(); ++i) {
        r.words[i] = program.initialRegisters[i];
    }
    r.words[kOtherBase] = program.otherBase;
    r.words[kGp] = RandomGuestProgram::kData;
    r.words[kHandlerIo] = RandomGuestProgram::kIoBase;
    r.words[psx::R3000Registers::kPc] = RandomGuestProgram::kCode;
    r.words[psx::R3000Registers::kNextPc] = RandomGuestProgram::kCode + 4;
}

} // namespace cx::test::lockstep
