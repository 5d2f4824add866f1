// A run of many steps. The step (r3000_step.cpp) stays the reference: it keeps the whole pipeline in the
// register file, so that every instruction leaves a state a caller can inspect. The run keeps PC, next PC,
// the branch-delay state and the load-delay records in locals and executes the common instructions (integer,
// branches, loads and stores in KSEG0 RAM) itself; every other instruction is handed to the step's execute
// with the pipeline stored back, so that the rare cases have one implementation.
#include "psx/cpu/r3000_cpu.h"
#include "psx/cpu/r3000_instruction.h"

namespace cx::psx {
namespace {

using R = R3000Registers;
using namespace r3000_instruction;

const std::uint8_t kNoStops[R3000Cpu::kRunStopEntries] = {};

} // namespace

R3000RunResult R3000Cpu::run(std::uint32_t limit, const std::uint8_t* stops) {
    if (stops == nullptr) {
        stops = kNoStops;
    }
    std::uint32_t* const w = registers_.words.data();
    // A word of KSEG0 RAM without a stop: the run fetches it directly.
    const auto runsAt = [stops](std::uint32_t pc) __attribute__((always_inline)) {
        const std::uint32_t offset = pc - kKseg0;
        return (offset & ~(kRamMask & ~3u)) == 0 && stops[offset >> 2] == 0;
    };

    if (limit == 0 || !runsAt(w[R::kPc])) {
        return {};
    }
    if (interruptDue()) [[unlikely]] {
        const Outcome entry = enterInterrupt();
        return {R3000RunState::Running, 1, 0, entry.pc, 0};
    }

    // Between instructions the pipeline lives here: PC, next PC, whether PC is a delay slot, the pending
    // load. The branch origin is written where a branch executes, and a load issued by an instruction retires
    // at its end, so neither outlives an instruction.
    std::uint32_t pc = 0;
    std::uint32_t nextPc = 0;
    std::uint32_t delaySlotFlag = 0;
    PackedLoad pending = 0;
    bool handNext = false;
    const auto load = [&]() __attribute__((always_inline)) {
        pc = w[R::kPc];
        nextPc = w[R::kNextPc];
        delaySlotFlag = w[R::kBranchDelay];
        pending = pack(registers_.pendingLoad);
        // A load issued outside a run (a state put back from outside) is left to the step with the next
        // instruction.
        handNext = registers_.issuedLoad != R3000LoadDelay{};
    };
    const auto store = [&]() __attribute__((always_inline)) {
        w[R::kPc] = pc;
        w[R::kNextPc] = nextPc;
        w[R::kBranchDelay] = delaySlotFlag;
        registers_.pendingLoad = unpack(pending);
    };
    // As the step's writeRegister, on the packed record.
    const auto writeRegister = [&](std::uint32_t index, std::uint32_t value) __attribute__((always_inline)) {
        w[index] = value;
        if (loadsInto(pending, index)) {
            pending &= ~kLoadValid;
        }
    };

    load();
    std::uint8_t* const ram = ramBegin_;
    std::uint32_t left = limit;
    std::uint32_t lastPc = 0; // the last step, for a run that ends before an access to the I/O window
    std::uint32_t lastInstruction = 0;
    // The result, made once at the end from the last step.
    const auto finish = [&](R3000RunState state, std::uint32_t pcOfLast, std::uint32_t wordOfLast)
        __attribute__((always_inline)) {
        return runResult(state, limit - left, pcOfLast, wordOfLast);
    };
    for (;;) {
        std::uint32_t instruction;
        std::memcpy(&instruction, ram + (pc - kKseg0), 4);
        const std::uint32_t rs = (instruction >> 21) & 31u;
        const std::uint32_t rt = (instruction >> 16) & 31u;
        const std::uint32_t rsValue = w[rs];
        const std::uint32_t rtValue = w[rt];
        const std::uint32_t delaySlot = nextPc;
        std::uint32_t target = delaySlot + 4;
        std::uint32_t branched = 0;
        PackedLoad issued = 0;
        // As the step's issueLoad, on the packed records.
        const auto issueLoad = [&](std::uint32_t index, std::uint32_t value) __attribute__((always_inline)) {
            if (index == 0) {
                return;
            }
            if (loadsInto(pending, index)) {
                pending &= ~kLoadValid;
            }
            issued = value | (PackedLoad{index} << 32) | kLoadValid;
        };
        // Decoded where needed, as in the step.
        const auto rd = [instruction]() __attribute__((always_inline)) {
            return (instruction >> 11) & 31u;
        };
        const auto immediate = [instruction]() __attribute__((always_inline)) {
            return signedImmediate(instruction);
        };
        const auto branch = [&](bool taken, std::uint32_t to) __attribute__((always_inline)) {
            branched = 1;
            w[R::kBranchOrigin] = pc;
            if (taken) {
                target = to;
            }
        };
        const auto branchTarget = [ pc, instruction ]() __attribute__((always_inline)) {
            return pc + 4 + (signedImmediate(instruction) << 2);
        };
        // The instruction goes to the step with the pipeline as the step would find it. Faults and COP0 end
        // the run after it, the rest continue it. An access to the I/O window is a run's first step, so that
        // the device sees the time of every step before it, and its last.
        enum class Handed { No, Continue, End, Device } handed = Handed::No;
        const auto handOver = [&](Handed how) __attribute__((always_inline)) {
            handed = how;
        };

        if (handNext) [[unlikely]] {
            handed = Handed::Continue;
        } else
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
                    writeRegister(
                        rd(), static_cast<std::uint32_t>(asSigned(rtValue) >> ((instruction >> 6) & 31u)));
                    break;
                case kSllv:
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
                    branch(true, rsValue);
                    writeRegister(rd(), pc + 8);
                    break;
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
                    const auto product =
                        static_cast<std::uint64_t>(std::int64_t{asSigned(rsValue)} * asSigned(rtValue));
                    w[R::kLo] = static_cast<std::uint32_t>(product);
                    w[R::kHi] = static_cast<std::uint32_t>(product >> 32);
                    break;
                }
                case kMultu: {
                    const std::uint64_t product = std::uint64_t{rsValue} * rtValue;
                    w[R::kLo] = static_cast<std::uint32_t>(product);
                    w[R::kHi] = static_cast<std::uint32_t>(product >> 32);
                    break;
                }
                case kDiv:
                    if (rtValue == 0 || (rsValue == 0x80000000u && rtValue == 0xFFFFFFFFu)) [[unlikely]] {
                        handOver(Handed::Continue); // the step's special cases
                    } else {
                        w[R::kLo] = static_cast<std::uint32_t>(asSigned(rsValue) / asSigned(rtValue));
                        w[R::kHi] = static_cast<std::uint32_t>(asSigned(rsValue) % asSigned(rtValue));
                    }
                    break;
                case kDivu:
                    if (rtValue == 0) [[unlikely]] {
                        handOver(Handed::Continue);
                    } else {
                        w[R::kLo] = rsValue / rtValue;
                        w[R::kHi] = rsValue % rtValue;
                    }
                    break;
                case kAdd: {
                    std::int32_t sum;
                    if (__builtin_add_overflow(asSigned(rsValue), asSigned(rtValue), &sum)) [[unlikely]] {
                        handOver(Handed::End);
                    } else {
                        writeRegister(rd(), static_cast<std::uint32_t>(sum));
                    }
                    break;
                }
                case kAddu:
                    writeRegister(rd(), rsValue + rtValue);
                    break;
                case kSub: {
                    std::int32_t difference;
                    if (__builtin_sub_overflow(asSigned(rsValue), asSigned(rtValue), &difference))
                        [[unlikely]] {
                        handOver(Handed::End);
                    } else {
                        writeRegister(rd(), static_cast<std::uint32_t>(difference));
                    }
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
                default: // SYSCALL, BREAK and the unsupported functions fail in the step
                    handOver(Handed::End);
                    break;
                }
                break;

            case kRegimm:
                if ((rt & ~0x11u) != 0) [[unlikely]] {
                    handOver(Handed::End);
                    break;
                }
                branch((asSigned(rsValue) < 0) != ((rt & 1u) != 0), branchTarget());
                if ((rt & 0x10u) != 0) {
                    writeRegister(R::kRa, pc + 8);
                }
                break;
            case kJ:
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
                    handOver(Handed::End);
                } else {
                    writeRegister(rt, static_cast<std::uint32_t>(sum));
                }
                break;
            }
            case kAddiu:
                writeRegister(rt, rsValue + immediate());
                break;
            case kSlti:
                writeRegister(rt, asSigned(rsValue) < asSigned(immediate()) ? 1u : 0u);
                break;
            case kSltiu:
                writeRegister(rt, rsValue < immediate() ? 1u : 0u);
                break;
            case kAndi:
                writeRegister(rt, rsValue & (instruction & 0xFFFFu));
                break;
            case kOri:
                writeRegister(rt, rsValue | (instruction & 0xFFFFu));
                break;
            case kXori:
                writeRegister(rt, rsValue ^ (instruction & 0xFFFFu));
                break;
            case kLui:
                writeRegister(rt, instruction << 16);
                break;

            case kCop2: // the GTE reaches nothing outside the register file
                handOver(Handed::Continue);
                break;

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
            case kSwr:
            case kLwc2:
            case kSwc2: {
                const std::uint32_t address = rsValue + immediate();
                const std::uint32_t offset = address - kKseg0;
                const std::uint32_t opcode = instruction >> 26;
                const std::uint32_t misaligned = opcode == kLh || opcode == kLhu || opcode == kSh
                                                     ? (address & 1u)
                                                 : opcode == kLw || opcode == kSw ? (address & 3u)
                                                                                  : 0u;
                if (offset >= kRamSize || misaligned != 0 || opcode == kLwc2 || opcode == kSwc2)
                    [[unlikely]] {
                    // Other segments and mirrors, the scratchpad, the I/O window, faults and the GTE
                    // transfers.
                    handOver(reachesIoWindow(address) ? Handed::Device : Handed::Continue);
                    break;
                }
                std::uint8_t* const at = ram + offset;
                switch (opcode) {
                case kLb:
                    issueLoad(rt, static_cast<std::uint32_t>(static_cast<std::int8_t>(*at)));
                    break;
                case kLbu:
                    issueLoad(rt, *at);
                    break;
                case kLh:
                case kLhu: {
                    std::uint16_t value;
                    std::memcpy(&value, at, 2);
                    issueLoad(rt, opcode == kLh ? static_cast<std::uint32_t>(static_cast<std::int16_t>(value))
                                                : std::uint32_t{value});
                    break;
                }
                case kLw: {
                    std::uint32_t value;
                    std::memcpy(&value, at, 4);
                    issueLoad(rt, value);
                    break;
                }
                case kLwl:
                case kLwr: {
                    std::uint32_t memoryWord;
                    std::memcpy(&memoryWord, ram + (offset & ~3u), 4);
                    const std::uint32_t base =
                        loadsInto(pending, rt) ? static_cast<std::uint32_t>(pending) : rtValue;
                    issueLoad(rt, opcode == kLwl ? mergeLeft(base, memoryWord, address & 3u)
                                                 : mergeRight(base, memoryWord, address & 3u));
                    break;
                }
                case kSb:
                    *at = static_cast<std::uint8_t>(rtValue);
                    break;
                case kSh: {
                    const auto value = static_cast<std::uint16_t>(rtValue);
                    std::memcpy(at, &value, 2);
                    break;
                }
                case kSw:
                    std::memcpy(at, &rtValue, 4);
                    break;
                default: { // SWL, SWR
                    std::uint8_t* const word = ram + (offset & ~3u);
                    std::uint32_t memoryWord;
                    std::memcpy(&memoryWord, word, 4);
                    const std::uint32_t merged = opcode == kSwl
                                                     ? storeLeft(memoryWord, rtValue, address & 3u)
                                                     : storeRight(memoryWord, rtValue, address & 3u);
                    std::memcpy(word, &merged, 4);
                    break;
                }
                }
                break;
            }

            default: // COP0 and everything the step refuses
                handOver(Handed::End);
                break;
            }

        if (handed != Handed::No) [[unlikely]] {
            // Nothing of the instruction has happened yet: the step executes it whole.
            store();
            if (handed == Handed::Device && left != limit) {
                return finish(R3000RunState::Running, lastPc, lastInstruction);
            }
            const Outcome outcome = execute(pc, instruction);
            --left;
            if (outcome.state != R3000RunState::Running || handed != Handed::Continue || left == 0 ||
                !runsAt(w[R::kPc])) {
                return finish(outcome.state, outcome.pc, outcome.instruction);
            }
            lastPc = outcome.pc;
            lastInstruction = outcome.instruction;
            load();
            continue;
        }

        // The instruction completed: the PC advances and the load-delay pipeline moves on.
        lastPc = pc;
        lastInstruction = instruction;
        delaySlotFlag = branched;
        pc = delaySlot;
        nextPc = target;
        if (((pending | issued) & kLoadValid) != 0) {
            const std::uint32_t reg = static_cast<std::uint8_t>(pending >> 32);
            if ((pending & kLoadValid) != 0 && reg - 1 < 31) {
                w[reg] = static_cast<std::uint32_t>(pending);
            }
            pending = issued;
        }
        w[0] = 0;
        if (--left == 0 || !runsAt(pc)) [[unlikely]] {
            store();
            return finish(R3000RunState::Running, lastPc, lastInstruction);
        }
    }
}

} // namespace cx::psx
