/*
 * Interprets the instruction set of the PlayStation's R3000 CPU one instruction at a time, working
 * on the shared register array, which also holds the pc pair and the branch-delay state. execute
 * moves the pc pair on, decodes, and either finishes the instruction itself or hands it to an
 * out-of-line helper. Loads and stores share one template, run against raw RAM on the fast path
 * and against the CPU's own memory accessors otherwise. Loads are only issued, and a step that
 * reaches execute advances the load-delay pipeline once, at its tail or in completeStep or
 * failStep. Interrupt entry redirects the pc pair between steps.
 */
#include "psx/cpu/r3000_cpu.h"
#include "psx/cpu/r3000_instruction.h"

namespace cx::psx {
namespace {

using R = R3000Registers;
using namespace r3000_instruction;

constexpr std::uint32_t kSrBev = 1u << 22; // boot exception vectors in the BIOS
// Set in Cause when EPC holds the address of a branch and not of the interrupted instruction
// itself.
constexpr std::uint32_t kCauseBranchDelay = 1u << 31;
constexpr std::uint32_t kGeneralVector = 0x80000080;
constexpr std::uint32_t kBootVector = 0xBFC00180;

// Loads and stores that the step has already found to address RAM.
struct RamAccess {
    std::uint8_t* ram;

    // Masking drops the segment bits: with 2 MB of RAM, 0x80010004 becomes offset 0x10004.
    // Halfword and word callers must pass aligned addresses so that the copy stays inside RAM;
    // loadStore checks or aligns them first.
    std::uint8_t* at(std::uint32_t address) const noexcept { return ram + (address & R3000Cpu::kRamMask); }
    bool readByte(std::uint32_t address, std::uint8_t& value) const noexcept {
        // The accessors report success like the CPU's own, so loadStore can be written once; here
        // the result is constant and its fault branches drop out when inlined.
        value = *at(address);
        return true;
    }
    bool readHalf(std::uint32_t address, std::uint16_t& value) const noexcept {
        // memcpy avoids an ill-typed pointer access. It copies in host byte order, which matches
        // the guest's layout on a little-endian host.
        std::memcpy(&value, at(address), 2);
        return true;
    }
    bool readWord(std::uint32_t address, std::uint32_t& value) const noexcept {
        std::memcpy(&value, at(address), 4);
        return true;
    }
    bool writeByte(std::uint32_t address, std::uint8_t value) const noexcept {
        *at(address) = value;
        return true;
    }
    bool writeHalf(std::uint32_t address, std::uint16_t value) const noexcept {
        std::memcpy(at(address), &value, 2);
        return true;
    }
    bool writeWord(std::uint32_t address, std::uint32_t value) const noexcept {
        std::memcpy(at(address), &value, 4);
        return true;
    }
};

} // namespace

std::string_view runStateName(R3000RunState state) noexcept {
    switch (state) {
    case R3000RunState::Running:
        return "running";
    case R3000RunState::Returned:
        return "returned";
    case R3000RunState::InstructionBudget:
        return "instruction budget";
    case R3000RunState::UnsupportedInstruction:
        return "unsupported instruction";
    case R3000RunState::MemoryFault:
        return "memory fault";
    case R3000RunState::AlignmentFault:
        return "alignment fault";
    case R3000RunState::ArithmeticOverflow:
        return "arithmetic overflow";
    case R3000RunState::Syscall:
        return "syscall";
    case R3000RunState::Breakpoint:
        return "breakpoint";
    }
    // Reached only for a value that matches none of the cases above.
    return "unknown";
}

// Expects pc to be the address of this instruction and kNextPc the address of the one after it in
// execution order, which is a branch target when this instruction sits in a delay slot. The result
// reports one completed instruction on success and zero on failure.
R3000Cpu::Outcome R3000Cpu::execute(std::uint32_t pc, std::uint32_t instruction) {
    std::uint32_t* const w = registers_.words.data();
    const std::uint32_t rs = (instruction >> 21) & 31u;
    const std::uint32_t rt = (instruction >> 16) & 31u;
    // Operands are read before anything is written and before the load in flight lands, so an
    // instruction right after a load still sees the old register value.
    const std::uint32_t rsValue = w[rs];
    const std::uint32_t rtValue = w[rt];

    const std::uint32_t delaySlot = w[R::kNextPc];
    // The pair moves on before the instruction runs, so after a failure the registers already
    // point past it; the Outcome's pc is what identifies it.
    w[R::kPc] = delaySlot;
    w[R::kNextPc] = delaySlot + 4;
    // The flag describes the next instruction. It is cleared on each step and set again only by a
    // branch or jump.
    w[R::kBranchDelay] = 0;

    // Every branch and jump: the next instruction is its delay slot, whether or not it is taken.
    const auto branch = [&](bool taken, std::uint32_t target) {
        // Kept so that enterInterrupt can restart at the branch. For a branch at 0x80010000 to
        // 0x80010100, kPc is 0x80010004 and kNextPc becomes 0x80010100 if taken, or stays
        // 0x80010008 if not.
        w[R::kBranchOrigin] = pc;
        w[R::kBranchDelay] = 1;
        if (taken) {
            w[R::kNextPc] = target;
        }
    };
    // Decoded where needed rather than up front, which keeps the common path in few registers.
    const auto rd = [instruction] { return (instruction >> 11) & 31u; };
    const auto immediate = [instruction] { return signedImmediate(instruction); };
    // The offset counts words from pc + 4 and unsigned wraparound handles negative ones: 0xFFFF
    // adds 0xFFFFFFFC, which leads back to pc itself.
    const auto branchTarget = [pc, instruction] { return pc + 4 + (signedImmediate(instruction) << 2); };

    switch (instruction >> 26) {
    case kSpecial:
        switch (instruction & 0x3Fu) {
        case kSll:
            writeRegister(rd(), rtValue << ((instruction >> 6) & 31u));
            break;
        case kSrl:
            writeRegister(rd(), rtValue >> ((instruction >> 6) & 31u));
            break;
        case kSra:
            // The signed operand makes the shift copy the sign bit down: 0x80000000 shifted by 4
            // gives 0xF8000000.
            writeRegister(rd(), static_cast<std::uint32_t>(asSigned(rtValue) >> ((instruction >> 6) & 31u)));
            break;
        case kSllv:
            // Only the low five bits count, so 33 shifts by 1. Without the mask, a count of 32 or
            // more would be undefined in C++.
            writeRegister(rd(), rtValue << (rsValue & 31u));
            break;
        case kSrlv:
            writeRegister(rd(), rtValue >> (rsValue & 31u));
            break;
        case kSrav:
            writeRegister(rd(), static_cast<std::uint32_t>(asSigned(rtValue) >> (rsValue & 31u)));
            break;
        case kJr:
            branch(true, rsValue);
            break;
        case kJalr:
            // The target was read before the link is written, so the jump is right even when rd
            // and rs are the same register. The link is pc + 8 because the delay slot at pc + 4
            // has already run by the time the callee returns.
            branch(true, rsValue);
            writeRegister(rd(), pc + 8);
            break;
        case kSyscall:
            // Reported to the caller and not delivered as a guest exception. The pc pair already
            // names the next instruction.
            return failStep(R3000RunState::Syscall, pc, instruction);
        case kBreak:
            return failStep(R3000RunState::Breakpoint, pc, instruction);
        case kMfhi:
            writeRegister(rd(), w[R::kHi]);
            break;
        case kMthi:
            w[R::kHi] = rsValue;
            break;
        case kMflo:
            writeRegister(rd(), w[R::kLo]);
            break;
        case kMtlo:
            w[R::kLo] = rsValue;
            break;
        case kMult: {
            // Widening one operand first makes the multiplication 64-bit. For -2 times 3, LO gets
            // 0xFFFFFFFA and HI gets 0xFFFFFFFF.
            const auto product =
                static_cast<std::uint64_t>(std::int64_t{asSigned(rsValue)} * asSigned(rtValue));
            w[R::kLo] = static_cast<std::uint32_t>(product);
            w[R::kHi] = static_cast<std::uint32_t>(product >> 32);
            break;
        }
        case kMultu: {
            // The same split without signs: 0xFFFFFFFF times 2 gives LO 0xFFFFFFFE and HI 1.
            const std::uint64_t product = std::uint64_t{rsValue} * rtValue;
            w[R::kLo] = static_cast<std::uint32_t>(product);
            w[R::kHi] = static_cast<std::uint32_t>(product >> 32);
            break;
        }
        case kDiv:
            divide(rsValue, rtValue, w[R::kLo], w[R::kHi]);
            break;
        case kDivu:
            divideUnsigned(rsValue, rtValue, w[R::kLo], w[R::kHi]);
            break;
        case kAdd: {
            std::int32_t sum;
            // On overflow, such as 0x7FFFFFFF + 1, the step fails before rd is written. ADDU below
            // wraps instead.
            if (__builtin_add_overflow(asSigned(rsValue), asSigned(rtValue), &sum)) [[unlikely]] {
                return failStep(R3000RunState::ArithmeticOverflow, pc, instruction);
            }
            writeRegister(rd(), static_cast<std::uint32_t>(sum));
            break;
        }
        case kAddu:
            writeRegister(rd(), rsValue + rtValue);
            break;
        case kSub: {
            std::int32_t difference;
            if (__builtin_sub_overflow(asSigned(rsValue), asSigned(rtValue), &difference)) [[unlikely]] {
                return failStep(R3000RunState::ArithmeticOverflow, pc, instruction);
            }
            writeRegister(rd(), static_cast<std::uint32_t>(difference));
            break;
        }
        case kSubu:
            writeRegister(rd(), rsValue - rtValue);
            break;
        case kAnd:
            writeRegister(rd(), rsValue & rtValue);
            break;
        case kOr:
            writeRegister(rd(), rsValue | rtValue);
            break;
        case kXor:
            writeRegister(rd(), rsValue ^ rtValue);
            break;
        case kNor:
            writeRegister(rd(), ~(rsValue | rtValue));
            break;
        case kSlt:
            writeRegister(rd(), asSigned(rsValue) < asSigned(rtValue) ? 1u : 0u);
            break;
        case kSltu:
            writeRegister(rd(), rsValue < rtValue ? 1u : 0u);
            break;
        default:
            return failStep(R3000RunState::UnsupportedInstruction, pc, instruction);
        }
        break;

    case kRegimm: {
        // rt: bit 0 chooses BGEZ over BLTZ, bit 4 links; every other rt is refused.
        if ((rt & ~0x11u) != 0) [[unlikely]] {
            return failStep(R3000RunState::UnsupportedInstruction, pc, instruction);
        }
        // Bit 0 inverts the sign test. With rs = 0 and BGEZ this is false != true, so taken; with
        // rs = -1 and BGEZ it is true != true, so not taken.
        const bool taken = (asSigned(rsValue) < 0) != ((rt & 1u) != 0);
        branch(taken, branchTarget());
        // The link is written whether or not the branch is taken, and after rs was read, so
        // testing the return-address register still uses its old value.
        if ((rt & 0x10u) != 0) {
            writeRegister(R::kRa, pc + 8);
        }
        break;
    }
    case kJ:
        // The top four bits come from the delay slot's address, the rest from the 26-bit word
        // index: slot 0x80010004 with index 0x4000 jumps to 0x80010000.
        branch(true, (delaySlot & 0xF0000000u) | ((instruction & 0x03FFFFFFu) << 2));
        break;
    case kJal:
        branch(true, (delaySlot & 0xF0000000u) | ((instruction & 0x03FFFFFFu) << 2));
        writeRegister(R::kRa, pc + 8);
        break;
    case kBeq:
        branch(rsValue == rtValue, branchTarget());
        break;
    case kBne:
        branch(rsValue != rtValue, branchTarget());
        break;
    case kBlez:
        branch(asSigned(rsValue) <= 0, branchTarget());
        break;
    case kBgtz:
        branch(asSigned(rsValue) > 0, branchTarget());
        break;

    case kAddi: {
        std::int32_t sum;
        if (__builtin_add_overflow(asSigned(rsValue), asSigned(immediate()), &sum)) [[unlikely]] {
            return failStep(R3000RunState::ArithmeticOverflow, pc, instruction);
        }
        writeRegister(rt, static_cast<std::uint32_t>(sum));
        break;
    }
    case kAddiu:
        // The immediate is sign-extended here too, so 0xFFFF subtracts 1; unlike ADDI, the result
        // wraps without a fault.
        writeRegister(rt, rsValue + immediate());
        break;
    case kSlti:
        writeRegister(rt, asSigned(rsValue) < asSigned(immediate()) ? 1u : 0u);
        break;
    case kSltiu:
        // The immediate is sign-extended and then compared as unsigned: 0xFFFF stands for
        // 0xFFFFFFFF, so every other rs value is below it.
        writeRegister(rt, rsValue < immediate() ? 1u : 0u);
        break;
    case kAndi:
        // The logical immediates are zero-extended, unlike the arithmetic ones, so ANDI clears the
        // upper half.
        writeRegister(rt, rsValue & (instruction & 0xFFFFu));
        break;
    case kOri:
        writeRegister(rt, rsValue | (instruction & 0xFFFFu));
        break;
    case kXori:
        writeRegister(rt, rsValue ^ (instruction & 0xFFFFu));
        break;
    case kLui:
        // The shift itself pushes out the opcode and register fields and leaves the low half zero.
        writeRegister(rt, instruction << 16);
        break;

    case kCop0:
    case kCop2:
    case kLwc2:
    case kSwc2:
        // Returns directly because the helper advances the load-delay pipeline itself; going on to
        // the tail would advance it twice.
        return coprocessor(pc, instruction);

    // Loads and stores: RAM here, everything else through the memory map out of line.
    case kLb:
    case kLh:
    case kLwl:
    case kLw:
    case kLbu:
    case kLhu:
    case kLwr:
    case kSb:
    case kSh:
    case kSwl:
    case kSw:
    case kSwr: {
        // The cached view of RAM here; other mirrors and segments, the scratchpad and I/O out of line.
        if (rsValue + immediate() - kKseg0 >= kRamSize) [[unlikely]] {
            // The unsigned subtraction checks both ends at once: an address below KSEG0, such as
            // 0x00001000, wraps to a huge offset and also comes here.
            return memoryOutsideRam(pc, instruction);
        }
        RamAccess ram{ramBegin_};
        const R3000RunState state = loadStore(ram, instruction);
        if (state != R3000RunState::Running) [[unlikely]] {
            return failStep(state, pc, instruction);
        }
        break;
    }

    default:
        return failStep(R3000RunState::UnsupportedInstruction, pc, instruction);
    }

    // The load-delay pipeline advances; usually nothing is in flight.
    R3000Registers& r = registers_;
    // Either entry needs the call: a pending load has to land, and one issued in this step has to
    // become the pending one.
    if (r.pendingLoad.valid || r.issuedLoad.valid) {
        retireLoadDelay();
    } else {
        // Keeps register 0 at zero for the next step even if this instruction named it as its
        // destination.
        w[0] = 0;
    }
    return {R3000RunState::Running, 1, pc, instruction};
}

// Fetches through the CPU's memory accessors and then runs the normal step. A fetch fault returns
// before execute, so the pc pair and any load in flight stay as they were, and the instruction is
// reported as 0.
[[gnu::noinline]] R3000Cpu::Outcome R3000Cpu::fetchOutsideRam(std::uint32_t pc) {
    if ((pc & 3u) != 0) {
        return {R3000RunState::AlignmentFault, 0, pc, 0};
    }
    std::uint32_t instruction = 0;
    if (!readWord(pc, instruction)) {
        return {R3000RunState::MemoryFault, 0, pc, 0};
    }
    return execute(pc, instruction);
}

// Memory supplies the read and write accessors, which return false when nothing answers. The
// function neither moves the pc nor retires loads; its caller does the latter according to the
// returned state. Loaded values go to issueLoad and not straight into the register, which gives
// the next instruction the old value.
template <typename Memory>
[[gnu::always_inline]] inline R3000RunState R3000Cpu::loadStore(Memory& memory, std::uint32_t instruction) {
    const std::uint32_t* const w = registers_.words.data();
    const std::uint32_t rt = (instruction >> 16) & 31u;
    const std::uint32_t rtValue = w[rt];
    const std::uint32_t address = w[(instruction >> 21) & 31u] + signedImmediate(instruction);
    // For 0x80010006, aligned is 0x80010004 and offset is 2. The unaligned pairs use both; LW and
    // SW need offset to be zero.
    const std::uint32_t aligned = address & ~3u;
    const std::uint32_t offset = address & 3u;

    switch (instruction >> 26) {
    case kLb:
    case kLbu: {
        std::uint8_t value;
        if (!memory.readByte(address, value)) {
            return R3000RunState::MemoryFault;
        }
        // A byte of 0x80 becomes 0xFFFFFF80 for LB and 0x80 for LBU.
        issueLoad(rt, (instruction >> 26) == kLb ? static_cast<std::uint32_t>(static_cast<std::int8_t>(value))
                                                 : std::uint32_t{value});
        return R3000RunState::Running;
    }
    case kLh:
    case kLhu: {
        std::uint16_t value;
        // Alignment is checked before the access, so a misaligned address never reaches memory or
        // a device.
        if ((address & 1u) != 0) {
            return R3000RunState::AlignmentFault;
        }
        if (!memory.readHalf(address, value)) {
            return R3000RunState::MemoryFault;
        }
        issueLoad(rt, (instruction >> 26) == kLh
                          ? static_cast<std::uint32_t>(static_cast<std::int16_t>(value))
                          : std::uint32_t{value});
        return R3000RunState::Running;
    }
    case kLw: {
        std::uint32_t value;
        if (offset != 0) {
            return R3000RunState::AlignmentFault;
        }
        if (!memory.readWord(address, value)) {
            return R3000RunState::MemoryFault;
        }
        issueLoad(rt, value);
        return R3000RunState::Running;
    }
    case kLwl:
    case kLwr: {
        std::uint32_t memoryWord;
        if (!memory.readWord(aligned, memoryWord)) {
            return R3000RunState::MemoryFault;
        }
        // A load into rt still in flight is what the merge builds on: LWL/LWR pairs need no delay between
        // them.
        const R3000LoadDelay& pending = registers_.pendingLoad;
        // When the other half of the pair ran in the step before, its result is still in
        // pendingLoad and rtValue is stale; merging into rtValue would lose the bytes it fetched.
        const std::uint32_t base = pending.valid && pending.reg == rt ? pending.value : rtValue;
        issueLoad(rt, (instruction >> 26) == kLwl ? mergeLeft(base, memoryWord, offset)
                                                  : mergeRight(base, memoryWord, offset));
        return R3000RunState::Running;
    }
    case kSb:
        // The value stored is the register as it stood before any load in flight lands.
        return memory.writeByte(address, static_cast<std::uint8_t>(rtValue)) ? R3000RunState::Running
                                                                             : R3000RunState::MemoryFault;
    case kSh:
        if ((address & 1u) != 0) {
            return R3000RunState::AlignmentFault;
        }
        return memory.writeHalf(address, static_cast<std::uint16_t>(rtValue)) ? R3000RunState::Running
                                                                              : R3000RunState::MemoryFault;
    case kSw:
        if (offset != 0) {
            return R3000RunState::AlignmentFault;
        }
        return memory.writeWord(address, rtValue) ? R3000RunState::Running : R3000RunState::MemoryFault;
    case kSwl:
    case kSwr: {
        std::uint32_t memoryWord;
        // Only part of the word changes, so the aligned word is read, merged with rt and written
        // back whole. No address can cause an alignment fault here.
        if (!memory.readWord(aligned, memoryWord)) {
            return R3000RunState::MemoryFault;
        }
        const std::uint32_t merged = (instruction >> 26) == kSwl ? storeLeft(memoryWord, rtValue, offset)
                                                                 : storeRight(memoryWord, rtValue, offset);
        return memory.writeWord(aligned, merged) ? R3000RunState::Running : R3000RunState::MemoryFault;
    }
    default:
        // execute passes only the opcodes listed above, so this is not reached from there.
        return R3000RunState::UnsupportedInstruction;
    }
}

// A load or store whose address is not in RAM: the scratchpad, the I/O window (and its bus) or unmapped.
[[gnu::noinline]] R3000Cpu::Outcome R3000Cpu::memoryOutsideRam(std::uint32_t pc, std::uint32_t instruction) {
    // Passing the CPU itself selects its own accessors. RAM seen through another mirror or segment
    // also arrives here, since execute tests only for the cached view.
    const R3000RunState state = loadStore(*this, instruction);
    return state == R3000RunState::Running ? completeStep(pc, instruction) : failStep(state, pc, instruction);
}

[[gnu::noinline]] R3000Cpu::Outcome R3000Cpu::coprocessor(std::uint32_t pc, std::uint32_t instruction) {
    R3000RunState state;
    switch (instruction >> 26) {
    case kCop0:
        state = executeCop0(instruction);
        break;
    case kCop2:
        state = executeCop2(instruction);
        break;
    default: // LWC2, SWC2
        // The address uses the base register before a load in flight lands, as in loadStore.
        state = executeGteTransfer(instruction, registers_.words[(instruction >> 21) & 31u] +
                                                    signedImmediate(instruction));
        break;
    }
    return state == R3000RunState::Running ? completeStep(pc, instruction) : failStep(state, pc, instruction);
}

// Interrupts are the one exception delivered to the guest: Cause and EPC record where it struck, the KU/IE
// stack is pushed (kernel mode, interrupts off) and execution continues at the exception vector.
[[gnu::noinline]] R3000Cpu::Outcome R3000Cpu::enterInterrupt() noexcept {
    std::uint32_t* const w = registers_.words.data();
    // The instruction at this address has not run yet; it is the one that the interrupt displaces.
    const std::uint32_t pc = w[R::kPc];
    std::uint32_t cause = w[R::kCause] & 0x7FFFFF83u; // exception code 0 (interrupt), branch-delay bit clear
    if ((w[R::kBranchDelay] & 0xFFu) != 0) {
        // Struck in a delay slot: returning to the branch runs it and its delay slot again.
        w[R::kEpc] = w[R::kBranchOrigin];
        // Tells the handler that EPC is the branch, one instruction before the one that was
        // displaced.
        cause |= kCauseBranchDelay;
    } else {
        w[R::kEpc] = pc;
    }
    w[R::kCause] = cause;
    const std::uint32_t sr = w[R::kSr];
    // Moves the two newer KU/IE pairs up by two bits and clears the lowest pair; the oldest pair
    // is lost. Low bits 000001 become 000100.
    w[R::kSr] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu);
    // Settles loads of the interrupted code now, so that none lands in the middle of the handler.
    flushLoadDelays();
    w[R::kBranchOrigin] = 0;
    // Without this, a second interrupt before the handler's first instruction would take that
    // instruction for a delay slot.
    w[R::kBranchDelay] = 0;
    const std::uint32_t vector = (sr & kSrBev) != 0 ? kBootVector : kGeneralVector;
    w[R::kPc] = vector;
    w[R::kNextPc] = vector + 4;
    // Counts no instruction, and reports the displaced pc and not the vector.
    return {R3000RunState::Running, 0, pc, 0};
}

// Ends a successful step for the helpers that leave execute before its tail.
[[gnu::noinline]] R3000Cpu::Outcome R3000Cpu::completeStep(std::uint32_t pc,
                                                           std::uint32_t instruction) noexcept {
    retireLoadDelay();
    return {R3000RunState::Running, 1, pc, instruction};
}

// The instruction did not complete: a load it issued is dropped, the one in flight from the previous step
// still lands.
[[gnu::noinline]] R3000Cpu::Outcome R3000Cpu::failStep(R3000RunState state, std::uint32_t pc,
                                                       std::uint32_t instruction) noexcept {
    // Must come before retireLoadDelay, which would otherwise carry the failed instruction's load
    // into the next step.
    registers_.issuedLoad = R3000LoadDelay{};
    retireLoadDelay();
    return {state, 0, pc, instruction};
}

} // namespace cx::psx
