// The block engine: the core's run with every instruction decoded once. A block's operations carry their
// operands already taken apart, a relative branch its absolute target; PC is implicit in the position of an
// operation, the budget and the stops are looked at once per block, and the load-delay pipeline costs a test
// of one local word unless a load is in flight. Whatever a block does not execute itself (an access outside
// RAM and the scratchpad, a fault, a delay slot entered from outside) is one step of the core, with the whole
// pipeline stored back first, so that the rare cases keep the step's one implementation.
#include "psx/cpu/r3000_block_engine.h"

#include "psx/cpu/r3000_instruction.h"

#include <algorithm>
#include <array>

namespace cx::psx {

struct R3000BlockEngine::Op {
    enum class Kind : std::uint8_t {
        Nop,
        Sll,
        Srl,
        Sra,
        Sllv,
        Srlv,
        Srav,
        Mfhi,
        Mthi,
        Mflo,
        Mtlo,
        Mult,
        Multu,
        Div,
        Divu,
        Add,
        Addu,
        Sub,
        Subu,
        And,
        Or,
        Xor,
        Nor,
        Slt,
        Sltu,
        Addi,
        Addiu,
        Slti,
        Sltiu,
        Andi,
        Ori,
        Xori,
        Lui,
        Cop2,
        // Loads and stores.
        Lb,
        Lbu,
        Lh,
        Lhu,
        Lw,
        Lwl,
        Lwr,
        Sb,
        Sh,
        Sw,
        Swl,
        Swr,
        // Branches and jumps: always the block's last but one operation.
        Jr,
        Jalr,
        J,
        Jal,
        Beq,
        Bne,
        Blez,
        Bgtz,
        Bltz,
        Bgez,
        Bltzal,
        Bgezal,
    };

    Kind kind;
    std::uint8_t rs;
    std::uint8_t rt;
    std::uint8_t rd;         // the destination: rd, or rt for the immediate forms
    std::uint32_t immediate; // extended immediate, shift amount, LUI's value or a branch's absolute target
    std::uint32_t word;      // the instruction word it was decoded from

    bool isBranch() const noexcept { return kind >= Kind::Jr; }
};

struct R3000BlockEngine::Block {
    std::uint32_t start;    // guest PC of the first operation
    std::uint32_t firstOp;  // index into the operation pool
    std::uint8_t count;     // operations; 0: the instruction at start is always stepped
    bool branch;            // ends with a branch and its delay slot
    std::uint64_t verified; // the engine's stamp when its words were last found unchanged
};

namespace {

using R = R3000Registers;
using Op = R3000BlockEngine::Op;
using Kind = Op::Kind;
using namespace r3000_instruction;

// Pages of RAM that hold decoded code, for the stores that must make blocks check their words again.
constexpr std::uint32_t kCodePageSize = 4096;
constexpr std::uint32_t kCodePages = R3000Cpu::kRamSize / kCodePageSize;

// At most this many blocks; with the operations they bound the cache.
constexpr std::uint32_t kMaxBlocks = R3000BlockEngine::kCapacity / 2;

const std::uint8_t kNoStops[R3000Cpu::kRunStopEntries] = {};

constexpr std::uint32_t kPrimaryLoadStoreFirst = kLb;

// True for the loads and stores, GTE transfers included: the instructions that may reach the I/O window.
constexpr bool isMemoryAccess(std::uint32_t word) noexcept {
    const std::uint32_t opcode = word >> 26;
    return (opcode >= kPrimaryLoadStoreFirst && opcode <= kSwr) || opcode == kLwc2 || opcode == kSwc2;
}

// The SPECIAL functions a block executes, by function field. An operation whose only effect is a write of r0
// does nothing (its pipeline step still happens); ADD and SUB may overflow, so they are never dropped.
struct SpecialForm {
    Kind kind = Kind::Nop;
    bool decoded = false;
    bool writesRd = false;
};
constexpr std::array<SpecialForm, 64> kSpecialForms = [] {
    std::array<SpecialForm, 64> forms{};
    const auto set = [&forms](Function function, Kind kind, bool writesRd) {
        forms[function] = {kind, true, writesRd};
    };
    set(kSll, Kind::Sll, true);
    set(kSrl, Kind::Srl, true);
    set(kSra, Kind::Sra, true);
    set(kSllv, Kind::Sllv, true);
    set(kSrlv, Kind::Srlv, true);
    set(kSrav, Kind::Srav, true);
    set(kJr, Kind::Jr, false);
    set(kJalr, Kind::Jalr, false); // without a link register it is a JR
    set(kMfhi, Kind::Mfhi, true);
    set(kMthi, Kind::Mthi, false);
    set(kMflo, Kind::Mflo, true);
    set(kMtlo, Kind::Mtlo, false);
    set(kMult, Kind::Mult, false);
    set(kMultu, Kind::Multu, false);
    set(kDiv, Kind::Div, false);
    set(kDivu, Kind::Divu, false);
    set(kAdd, Kind::Add, false);
    set(kAddu, Kind::Addu, true);
    set(kSub, Kind::Sub, false);
    set(kSubu, Kind::Subu, true);
    set(kAnd, Kind::And, true);
    set(kOr, Kind::Or, true);
    set(kXor, Kind::Xor, true);
    set(kNor, Kind::Nor, true);
    set(kSlt, Kind::Slt, true);
    set(kSltu, Kind::Sltu, true);
    return forms;
}();

// Decodes one instruction that a block executes itself; false for the ones it leaves to the step (COP0,
// SYSCALL, BREAK, the GTE transfers and everything the core refuses).
bool decodeOp(std::uint32_t word, std::uint32_t pc, Op& op) noexcept {
    const auto rs = static_cast<std::uint8_t>((word >> 21) & 31u);
    const auto rt = static_cast<std::uint8_t>((word >> 16) & 31u);
    const auto rd = static_cast<std::uint8_t>((word >> 11) & 31u);
    op = Op{Kind::Nop, rs, rt, rd, signedImmediate(word), word};
    // An operation whose only effect is a write of r0 does nothing (its pipeline step still happens).
    const auto writes = [&op](Kind kind, std::uint8_t destination) {
        op.kind = destination == 0 ? Kind::Nop : kind;
        op.rd = destination;
        return true;
    };
    const std::uint32_t branchTarget = pc + 4 + (signedImmediate(word) << 2);
    switch (word >> 26) {
    case kSpecial: {
        const SpecialForm form = kSpecialForms[word & 0x3Fu];
        if (!form.decoded) {
            return false; // SYSCALL, BREAK and the functions the core refuses
        }
        op.immediate = (word >> 6) & 31u;
        op.kind = form.writesRd && rd == 0             ? Kind::Nop
                  : form.kind == Kind::Jalr && rd == 0 ? Kind::Jr
                                                       : form.kind;
        return true;
    }
    case kRegimm:
        if ((rt & ~0x11u) != 0) {
            return false;
        }
        op.kind = rt == 0x00   ? Kind::Bltz
                  : rt == 0x01 ? Kind::Bgez
                  : rt == 0x10 ? Kind::Bltzal
                               : Kind::Bgezal;
        op.immediate = branchTarget;
        return true;
    case kJ:
    case kJal:
        op.kind = (word >> 26) == kJ ? Kind::J : Kind::Jal;
        op.immediate = ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
        return true;
    case kBeq:
    case kBne:
    case kBlez:
    case kBgtz: {
        static constexpr Kind kKinds[] = {Kind::Beq, Kind::Bne, Kind::Blez, Kind::Bgtz};
        op.kind = kKinds[(word >> 26) - kBeq];
        op.immediate = branchTarget;
        return true;
    }
    case kAddi:
        op.kind = Kind::Addi;
        op.rd = rt;
        return true;
    case kAddiu:
        return writes(Kind::Addiu, rt);
    case kSlti:
        return writes(Kind::Slti, rt);
    case kSltiu:
        return writes(Kind::Sltiu, rt);
    case kAndi:
    case kOri:
    case kXori:
        op.immediate = word & 0xFFFFu;
        return writes((word >> 26) == kAndi ? Kind::Andi : (word >> 26) == kOri ? Kind::Ori : Kind::Xori, rt);
    case kLui:
        op.immediate = word << 16;
        return writes(Kind::Lui, rt);
    case kCop2:
        op.kind = Kind::Cop2;
        return true;
    case kLb:
    case kLbu:
    case kLh:
    case kLhu:
    case kLw:
    case kLwl:
    case kLwr:
    case kSb:
    case kSh:
    case kSw:
    case kSwl:
    case kSwr: {
        // By opcode from LB (0x20) to SWR (0x2E); the gaps are not loads or stores.
        static constexpr Kind kLoadsAndStores[] = {Kind::Lb,  Kind::Lh,  Kind::Lwl, Kind::Lw,  Kind::Lbu,
                                                   Kind::Lhu, Kind::Lwr, Kind::Nop, Kind::Sb,  Kind::Sh,
                                                   Kind::Swl, Kind::Sw,  Kind::Nop, Kind::Nop, Kind::Swr};
        op.kind = kLoadsAndStores[(word >> 26) - kLb];
        return true;
    }
    default: // COP0, the GTE transfers and the opcodes the core refuses
        return false;
    }
}

} // namespace

R3000BlockEngine::R3000BlockEngine(R3000Cpu& cpu)
    : cpu_(cpu) {}

R3000BlockEngine::~R3000BlockEngine() = default;

void R3000BlockEngine::clear() noexcept {
    if (index_) {
        std::fill_n(index_.get(), R3000Cpu::kRunStopEntries, 0u);
        std::fill_n(codePages_.get(), kCodePages, std::uint8_t{0});
    }
    blockCount_ = 0;
    opCount_ = 0;
}

void R3000BlockEngine::dropBlocksAt(std::uint32_t address) noexcept {
    const std::uint32_t offset = address - R3000Cpu::kKseg0;
    if (!index_ || offset >= R3000Cpu::kRamSize) {
        return;
    }
    const std::uint32_t word = offset >> 2;
    // A block holds the address only when it starts at most kMaxBlockLength - 1 words before it, and every
    // block reachable at all has its entry at some word it holds.
    for (std::uint32_t back = 0; back < kMaxBlockLength && back <= word; ++back) {
        const std::uint32_t id = index_[word - back];
        if (id == 0) {
            continue;
        }
        const Block& block = blocks_[id - 1];
        const std::uint32_t first = (block.start - R3000Cpu::kKseg0) >> 2;
        const std::uint32_t length = std::max<std::uint32_t>(block.count, 1);
        if (word - first < length) {
            for (std::uint32_t k = first; k < first + length; ++k) {
                if (index_[k] == id) {
                    index_[k] = 0;
                }
            }
        }
    }
}

R3000BlockEngine::Block& R3000BlockEngine::decode(std::uint32_t pc, const std::uint8_t* stops) {
    if (blockCount_ == kMaxBlocks || opCount_ > kCapacity - kMaxBlockLength) {
        clear();
        ++fullClears_;
    }
    const std::uint8_t* const ram = cpu_.ramBegin_;
    const std::uint32_t offset = pc - R3000Cpu::kKseg0;
    Block& block = blocks_[blockCount_++];
    block = Block{pc, opCount_, 0, false, stamp_};
    Op* const ops = &ops_[opCount_];
    std::uint32_t count = 0;
    // The words after the first may not carry a stop: the caller looks for one only at the start of a block.
    const auto runnable = [&](std::uint32_t at) {
        return at < R3000Cpu::kRamSize && (at == offset || stops[at >> 2] == 0);
    };
    const auto decodeAt = [&](std::uint32_t at, Op& op) {
        std::uint32_t word;
        std::memcpy(&word, ram + at, 4);
        return decodeOp(word, R3000Cpu::kKseg0 + at, op);
    };
    while (count < kMaxBlockLength) {
        const std::uint32_t at = offset + 4 * count;
        Op op;
        if (!runnable(at) || !decodeAt(at, op)) {
            break;
        }
        if (op.isBranch()) {
            // With its delay slot, or not at all: a slot that is itself a branch, or that the block would not
            // execute, leaves the branch to the step.
            Op slot;
            if (count + 2 > kMaxBlockLength || !runnable(at + 4) || !decodeAt(at + 4, slot) ||
                slot.isBranch()) {
                break;
            }
            ops[count++] = op;
            ops[count++] = slot;
            block.branch = true;
            break;
        }
        ops[count++] = op;
    }
    block.count = static_cast<std::uint8_t>(count);
    opCount_ += count;
    if (count != 0) {
        for (std::uint32_t page = offset / kCodePageSize; page <= (offset + 4 * count - 1) / kCodePageSize;
             ++page) {
            codePages_[page] = 1;
        }
    }
    const std::uint32_t id = blockCount_;
    for (std::uint32_t k = 0; k < std::max<std::uint32_t>(count, 1); ++k) {
        index_[(offset >> 2) + k] = id;
    }
    return block;
}

R3000RunResult R3000BlockEngine::run(std::uint32_t limit, const std::uint8_t* stops) {
    if (!index_) {
        index_ = std::make_unique<std::uint32_t[]>(R3000Cpu::kRunStopEntries);
        blocks_ = std::make_unique_for_overwrite<Block[]>(kMaxBlocks);
        ops_ = std::make_unique_for_overwrite<Op[]>(kCapacity);
        codePages_ = std::make_unique<std::uint8_t[]>(kCodePages);
    }
    if (stops == nullptr) {
        stops = kNoStops;
    }
    R3000Cpu& cpu = cpu_;
    R3000Registers& registers = cpu.registers_;
    std::uint32_t* const w = registers.words.data();
    std::uint8_t* const ram = cpu.ramBegin_;
    std::uint8_t* const scratchpad = cpu.scratchpad_.data();
    const auto runsAt = [stops](std::uint32_t pc) __attribute__((always_inline)) {
        const std::uint32_t offset = pc - R3000Cpu::kKseg0;
        return (offset & ~(R3000Cpu::kRamMask & ~3u)) == 0 && stops[offset >> 2] == 0;
    };

    if (limit == 0 || !runsAt(w[R::kPc])) {
        return {};
    }
    if (cpu.interruptDue()) [[unlikely]] {
        const R3000Cpu::Outcome entry = cpu.enterInterrupt();
        return {R3000RunState::Running, 1, 0, entry.pc, 0};
    }

    std::uint32_t left = limit;
    std::uint32_t lastPc = 0; // the last step, for a run that ends before an access to the I/O window
    std::uint32_t lastInstruction = 0;
    const auto finish = [&](R3000RunState state, std::uint32_t pcOfLast, std::uint32_t wordOfLast)
        __attribute__((always_inline)) {
        return runResult(state, limit - left, pcOfLast, wordOfLast);
    };

    ++stamp_; // anything may have written RAM since the last run
    for (;;) {
        // A block starts only where the pipeline is plain: not in a delay slot and with no load issued by a
        // step that was left unfinished (a state put back from outside).
        if (w[R::kNextPc] == w[R::kPc] + 4 && w[R::kBranchDelay] == 0 &&
            registers.issuedLoad == R3000LoadDelay{}) [[likely]] {
            // From one block to the next, PC and the load in flight stay in locals.
            std::uint32_t pc = w[R::kPc];
            PackedLoad pending = pack(registers.pendingLoad);
            bool handOver = false;
            for (;;) {
                const std::uint32_t word = (pc - R3000Cpu::kKseg0) >> 2;
                std::uint32_t id = index_[word];
                if (id == 0) {
                    decode(pc, stops);
                    id = index_[word];
                }
                Block* block = &blocks_[id - 1];
                std::uint32_t entry = (pc - block->start) >> 2;
                if (block->count == 0 || block->count - entry > left) {
                    break; // an instruction always stepped, or a block beyond the limit: stepped through
                }
                if (block->verified != stamp_) [[unlikely]] {
                    // The words the block was decoded from must still be in RAM.
                    const Op* const decoded = &ops_[block->firstOp];
                    const std::uint8_t* const code = ram + (block->start - R3000Cpu::kKseg0);
                    for (std::uint32_t k = 0; k < block->count; ++k) {
                        std::uint32_t current;
                        std::memcpy(&current, code + 4 * k, 4);
                        if (current != decoded[k].word) [[unlikely]] {
                            dropBlocksAt(pc);
                            block = &decode(pc, stops);
                            entry = 0;
                            break;
                        }
                    }
                    block->verified = stamp_;
                    if (block->count == 0 || block->count > left) {
                        break;
                    }
                }
                const Op* const begin = &ops_[block->firstOp];
                const Op* op = begin + entry;
                const Op* end = begin + block->count;
                const Op* const slot = block->branch ? end - 1 : nullptr;
                const std::uint32_t blockOffset = block->start - R3000Cpu::kKseg0;
                const std::uint32_t blockBytes = 4u * block->count;
                const auto pcOf = [&](const Op* at) {
                    return block->start + 4u * static_cast<std::uint32_t>(at - begin);
                };
                std::uint32_t next =
                    block->start + blockBytes; // the PC after the block: its end or a branch's target

                // The end of an instruction that writes no general register: a load in flight lands. As in
                // the step, a cancelled record stays until a valid one replaces it.
                const auto retire = [&]() __attribute__((always_inline)) {
                    if ((pending & kLoadValid) != 0) [[unlikely]] {
                        const std::uint32_t reg = static_cast<std::uint8_t>(pending >> 32);
                        if (reg - 1 < 31) {
                            w[reg] = static_cast<std::uint32_t>(pending);
                        }
                        pending = 0;
                    }
                };
                // The end of an instruction that writes register reg: its result wins over a load landing
                // there, which it cancels.
                const auto retireWriting = [&](std::uint32_t reg, std::uint32_t value)
                    __attribute__((always_inline)) {
                    if ((pending & kLoadValid) != 0) [[unlikely]] {
                        if (loadsInto(pending, reg)) {
                            pending &= ~kLoadValid;
                        } else {
                            retire();
                        }
                    }
                    w[reg] = value;
                };
                // The end of a load into reg: a load in flight into the same register is cancelled, another
                // lands, and this one is in flight.
                const auto issueLoad = [&](std::uint32_t reg, std::uint32_t value)
                    __attribute__((always_inline)) {
                    if (reg == 0) {
                        retire();
                        return;
                    }
                    if (loadsInto(pending, reg)) {
                        pending &= ~kLoadValid;
                    }
                    retire();
                    pending = value | (PackedLoad{reg} << 32) | kLoadValid;
                };
                // The host bytes of an access in KSEG0 RAM or the scratchpad, or null for the step to make
                // it.
                const auto hostAt = [&](std::uint32_t address, std::uint32_t alignment)
                                        __attribute__((always_inline))
                                            ->std::uint8_t* {
                    if ((address & alignment) != 0) [[unlikely]] {
                        return nullptr;
                    }
                    const std::uint32_t offset = address - R3000Cpu::kKseg0;
                    if (offset < R3000Cpu::kRamSize) [[likely]] {
                        return ram + offset;
                    }
                    // The scratchpad through KUSEG or KSEG0 (not KSEG1).
                    if ((address & 0x7FFFFC00u) == R3000Cpu::kScratchpadBase) {
                        return scratchpad + (address & (R3000Cpu::kScratchpadSize - 1));
                    }
                    return nullptr;
                };
                // A store into a page with decoded code makes every block check its words again before it
                // next runs; a store into the running block ends it after the store.
                const auto stored = [&](std::uint32_t address) __attribute__((always_inline)) {
                    const std::uint32_t offset = (address & ~3u) - R3000Cpu::kKseg0;
                    if (offset < R3000Cpu::kRamSize && codePages_[offset / kCodePageSize] != 0) [[unlikely]] {
                        ++stamp_;
                        if (offset - blockOffset < blockBytes && op + 1 != end && op != slot) {
                            next = pcOf(op) + 4;
                            end = op + 1;
                        }
                    }
                };
                const auto branch = [&](bool taken) __attribute__((always_inline)) {
                    w[R::kBranchOrigin] = pcOf(op);
                    if (taken) {
                        next = op->immediate;
                    }
                };

                // Each operation ends with its own dispatch of the next, so that the host's branch predictor
                // sees one indirect jump per kind of operation rather than one jump for all of them.
                static const void* const kHandlers[] = {
                    &&opNop,    &&opSll,    &&opSrl,   &&opSra,  &&opSllv,  &&opSrlv, &&opSrav, &&opMfhi,
                    &&opMthi,   &&opMflo,   &&opMtlo,  &&opMult, &&opMultu, &&opDiv,  &&opDivu, &&opAdd,
                    &&opAddu,   &&opSub,    &&opSubu,  &&opAnd,  &&opOr,    &&opXor,  &&opNor,  &&opSlt,
                    &&opSltu,   &&opAddi,   &&opAddiu, &&opSlti, &&opSltiu, &&opAndi, &&opOri,  &&opXori,
                    &&opLui,    &&opCop2,   &&opLb,    &&opLbu,  &&opLh,    &&opLhu,  &&opLw,   &&opLwl,
                    &&opLwr,    &&opSb,     &&opSh,    &&opSw,   &&opSwl,   &&opSwr,  &&opJr,   &&opJalr,
                    &&opJ,      &&opJal,    &&opBeq,   &&opBne,  &&opBlez,  &&opBgtz, &&opBltz, &&opBgez,
                    &&opBltzal, &&opBgezal,
                };
                static_assert(std::size(kHandlers) == static_cast<std::size_t>(Kind::Bgezal) + 1);
#define CX_NEXT()                                                                                            \
    do {                                                                                                     \
        if (++op == end) {                                                                                   \
            goto blockDone;                                                                                  \
        }                                                                                                    \
        goto* kHandlers[static_cast<std::uint8_t>(op->kind)];                                                \
    } while (false)
#define CX_WRITE(expression)                                                                                 \
    do {                                                                                                     \
        retireWriting(op->rd, (expression));                                                                 \
        CX_NEXT();                                                                                           \
    } while (false)
#define CX_RETIRE()                                                                                          \
    do {                                                                                                     \
        retire();                                                                                            \
        CX_NEXT();                                                                                           \
    } while (false)
#define CX_RS w[op->rs]
#define CX_RT w[op->rt]
                goto* kHandlers[static_cast<std::uint8_t>(op->kind)];

            opNop:
                CX_WRITE(0);
            opSll:
                CX_WRITE(CX_RT << op->immediate);
            opSrl:
                CX_WRITE(CX_RT >> op->immediate);
            opSra:
                CX_WRITE(static_cast<std::uint32_t>(asSigned(CX_RT) >> op->immediate));
            opSllv:
                CX_WRITE(CX_RT << (CX_RS & 31u));
            opSrlv:
                CX_WRITE(CX_RT >> (CX_RS & 31u));
            opSrav:
                CX_WRITE(static_cast<std::uint32_t>(asSigned(CX_RT) >> (CX_RS & 31u)));
            opMfhi:
                CX_WRITE(w[R::kHi]);
            opMflo:
                CX_WRITE(w[R::kLo]);
            opMthi:
                w[R::kHi] = CX_RS;
                CX_RETIRE();
            opMtlo:
                w[R::kLo] = CX_RS;
                CX_RETIRE();
            opMult : {
                const auto product =
                    static_cast<std::uint64_t>(std::int64_t{asSigned(CX_RS)} * asSigned(CX_RT));
                w[R::kLo] = static_cast<std::uint32_t>(product);
                w[R::kHi] = static_cast<std::uint32_t>(product >> 32);
                CX_RETIRE();
            }
            opMultu : {
                const std::uint64_t product = std::uint64_t{CX_RS} * CX_RT;
                w[R::kLo] = static_cast<std::uint32_t>(product);
                w[R::kHi] = static_cast<std::uint32_t>(product >> 32);
                CX_RETIRE();
            }
            opDiv:
                divide(CX_RS, CX_RT, w[R::kLo], w[R::kHi]);
                CX_RETIRE();
            opDivu:
                divideUnsigned(CX_RS, CX_RT, w[R::kLo], w[R::kHi]);
                CX_RETIRE();
            opAdd:
            opSub:
            opAddi : {
                std::int32_t result;
                const std::uint32_t other = op->kind == Kind::Addi ? op->immediate : CX_RT;
                const bool overflow = op->kind == Kind::Sub
                                          ? __builtin_sub_overflow(asSigned(CX_RS), asSigned(other), &result)
                                          : __builtin_add_overflow(asSigned(CX_RS), asSigned(other), &result);
                if (overflow) [[unlikely]] {
                    goto handedOver;
                }
                retireWriting(op->rd, static_cast<std::uint32_t>(result));
                w[0] = 0;
                CX_NEXT();
            }
            opAddu:
                CX_WRITE(CX_RS + CX_RT);
            opSubu:
                CX_WRITE(CX_RS - CX_RT);
            opAnd:
                CX_WRITE(CX_RS & CX_RT);
            opOr:
                CX_WRITE(CX_RS | CX_RT);
            opXor:
                CX_WRITE(CX_RS ^ CX_RT);
            opNor:
                CX_WRITE(~(CX_RS | CX_RT));
            opSlt:
                CX_WRITE(asSigned(CX_RS) < asSigned(CX_RT) ? 1u : 0u);
            opSltu:
                CX_WRITE(CX_RS < CX_RT ? 1u : 0u);
            opAddiu:
                CX_WRITE(CX_RS + op->immediate);
            opSlti:
                CX_WRITE(asSigned(CX_RS) < asSigned(op->immediate) ? 1u : 0u);
            opSltiu:
                CX_WRITE(CX_RS < op->immediate ? 1u : 0u);
            opAndi:
                CX_WRITE(CX_RS & op->immediate);
            opOri:
                CX_WRITE(CX_RS | op->immediate);
            opXori:
                CX_WRITE(CX_RS ^ op->immediate);
            opLui:
                CX_WRITE(op->immediate);
            opCop2:
                // The GTE works on the register file, with the load in flight where the step keeps it.
                registers.pendingLoad = unpack(pending);
                if (cpu.executeCop2(op->word) != R3000RunState::Running) [[unlikely]] {
                    goto handedOver; // refused with nothing changed: the step fails it
                }
                pending = pack(registers.pendingLoad);
                retire();
                pending = pack(registers.issuedLoad);
                registers.issuedLoad = R3000LoadDelay{};
                CX_NEXT();

            opLb:
            opLbu : {
                const std::uint8_t* const at = hostAt(CX_RS + op->immediate, 0);
                if (at == nullptr) [[unlikely]] {
                    goto handedOver;
                }
                issueLoad(op->rt, op->kind == Kind::Lb
                                      ? static_cast<std::uint32_t>(static_cast<std::int8_t>(*at))
                                      : std::uint32_t{*at});
                CX_NEXT();
            }
            opLh:
            opLhu : {
                const std::uint8_t* const at = hostAt(CX_RS + op->immediate, 1);
                if (at == nullptr) [[unlikely]] {
                    goto handedOver;
                }
                std::uint16_t half;
                std::memcpy(&half, at, 2);
                issueLoad(op->rt, op->kind == Kind::Lh
                                      ? static_cast<std::uint32_t>(static_cast<std::int16_t>(half))
                                      : std::uint32_t{half});
                CX_NEXT();
            }
            opLw : {
                const std::uint8_t* const at = hostAt(CX_RS + op->immediate, 3);
                if (at == nullptr) [[unlikely]] {
                    goto handedOver;
                }
                std::uint32_t loaded;
                std::memcpy(&loaded, at, 4);
                issueLoad(op->rt, loaded);
                CX_NEXT();
            }
            opLwl:
            opLwr : {
                const std::uint32_t address = CX_RS + op->immediate;
                const std::uint8_t* const at = hostAt(address & ~3u, 0);
                if (at == nullptr) [[unlikely]] {
                    goto handedOver;
                }
                std::uint32_t memoryWord;
                std::memcpy(&memoryWord, at, 4);
                // A load into rt still in flight is what the merge builds on.
                const std::uint32_t base =
                    loadsInto(pending, op->rt) ? static_cast<std::uint32_t>(pending) : CX_RT;
                issueLoad(op->rt, op->kind == Kind::Lwl ? mergeLeft(base, memoryWord, address & 3u)
                                                        : mergeRight(base, memoryWord, address & 3u));
                CX_NEXT();
            }
            opSb : {
                const std::uint32_t address = CX_RS + op->immediate;
                std::uint8_t* const at = hostAt(address, 0);
                if (at == nullptr) [[unlikely]] {
                    goto handedOver;
                }
                *at = static_cast<std::uint8_t>(CX_RT);
                stored(address);
                CX_RETIRE();
            }
            opSh : {
                const std::uint32_t address = CX_RS + op->immediate;
                std::uint8_t* const at = hostAt(address, 1);
                if (at == nullptr) [[unlikely]] {
                    goto handedOver;
                }
                const auto half = static_cast<std::uint16_t>(CX_RT);
                std::memcpy(at, &half, 2);
                stored(address);
                CX_RETIRE();
            }
            opSw : {
                const std::uint32_t address = CX_RS + op->immediate;
                std::uint8_t* const at = hostAt(address, 3);
                if (at == nullptr) [[unlikely]] {
                    goto handedOver;
                }
                const std::uint32_t value = CX_RT;
                std::memcpy(at, &value, 4);
                stored(address);
                CX_RETIRE();
            }
            opSwl:
            opSwr : {
                const std::uint32_t address = CX_RS + op->immediate;
                std::uint8_t* const at = hostAt(address & ~3u, 0);
                if (at == nullptr) [[unlikely]] {
                    goto handedOver;
                }
                std::uint32_t memoryWord;
                std::memcpy(&memoryWord, at, 4);
                const std::uint32_t merged = op->kind == Kind::Swl
                                                 ? storeLeft(memoryWord, CX_RT, address & 3u)
                                                 : storeRight(memoryWord, CX_RT, address & 3u);
                std::memcpy(at, &merged, 4);
                stored(address);
                CX_RETIRE();
            }

            opJr:
                w[R::kBranchOrigin] = pcOf(op);
                next = CX_RS;
                CX_RETIRE();
            opJalr:
                w[R::kBranchOrigin] = pcOf(op);
                next = CX_RS;
                CX_WRITE(pcOf(op) + 8);
            opJ:
                branch(true);
                CX_RETIRE();
            opJal:
                branch(true);
                retireWriting(R::kRa, pcOf(op) + 8);
                CX_NEXT();
            opBeq:
                branch(CX_RS == CX_RT);
                CX_RETIRE();
            opBne:
                branch(CX_RS != CX_RT);
                CX_RETIRE();
            opBlez:
                branch(asSigned(CX_RS) <= 0);
                CX_RETIRE();
            opBgtz:
                branch(asSigned(CX_RS) > 0);
                CX_RETIRE();
            opBltz:
                branch(asSigned(CX_RS) < 0);
                CX_RETIRE();
            opBgez:
                branch(asSigned(CX_RS) >= 0);
                CX_RETIRE();
            opBltzal:
                branch(asSigned(CX_RS) < 0);
                retireWriting(R::kRa, pcOf(op) + 8);
                CX_NEXT();
            opBgezal:
                branch(asSigned(CX_RS) >= 0);
                retireWriting(R::kRa, pcOf(op) + 8);
                CX_NEXT();
#undef CX_NEXT
#undef CX_WRITE
#undef CX_RETIRE
#undef CX_RS
#undef CX_RT

            handedOver:
                handOver = true;
            blockDone:
                left -= static_cast<std::uint32_t>(op - (begin + entry));
                if (op != begin + entry) {
                    lastPc = pcOf(op - 1);
                    lastInstruction = op[-1].word;
                }
                if (handOver) {
                    // The step executes the operation from here.
                    const std::uint32_t opPc = pcOf(op);
                    w[R::kPc] = opPc;
                    w[R::kNextPc] = op == slot ? next : opPc + 4;
                    w[R::kBranchDelay] = op == slot ? 1u : 0u;
                    break;
                }
                pc = next;
                if (left == 0 || !runsAt(pc)) {
                    w[R::kPc] = pc;
                    w[R::kNextPc] = pc + 4;
                    w[R::kBranchDelay] = 0;
                    registers.pendingLoad = unpack(pending);
                    return finish(R3000RunState::Running, lastPc, lastInstruction);
                }
            }
            if (!handOver) {
                w[R::kPc] = pc;
                w[R::kNextPc] = pc + 4;
                w[R::kBranchDelay] = 0;
            }
            registers.pendingLoad = unpack(pending);
        }

        // One step of the core at PC. An access to the I/O window is a run's first step and its last, so that
        // the machine can be brought to its time; COP0 may change what the interrupt test reads.
        const std::uint32_t at = w[R::kPc];
        std::uint32_t word;
        std::memcpy(&word, ram + (at - R3000Cpu::kKseg0), 4);
        const bool device =
            isMemoryAccess(word) && R3000Cpu::reachesIoWindow(w[(word >> 21) & 31u] + signedImmediate(word));
        if (device && left != limit) {
            return finish(R3000RunState::Running, lastPc, lastInstruction);
        }
        const R3000StepResult step = cpu.step();
        --left;
        ++stamp_; // the step may have stored into code through any view of RAM
        if (step.state != R3000RunState::Running) {
            return finish(step.state, step.pc, step.instruction);
        }
        lastPc = step.pc;
        lastInstruction = step.instruction;
        if (device || (word >> 26) == kCop0 || left == 0 || !runsAt(w[R::kPc])) {
            return finish(R3000RunState::Running, lastPc, lastInstruction);
        }
    }
}

} // namespace cx::psx
