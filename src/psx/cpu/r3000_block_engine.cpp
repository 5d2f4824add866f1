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
#include <functional>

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
        // The mark after a block's last operation (or after the prefix of a block that a run ends in).
        End,
    };

    const void* handler; // where the run executes the operation: the code for its kind
    std::uint32_t immediate; // extended immediate, shift amount, LUI's value or a branch's absolute target
    std::uint8_t rs;
    std::uint8_t rt;
    std::uint8_t rd; // the destination: rd, or rt for the immediate forms
    Kind kind;

    bool isBranch() const noexcept { return kind >= Kind::Jr && kind <= Kind::Bgezal; }
};
static_assert(sizeof(R3000BlockEngine::Op) == 16);

// Where an operation came from: its address and the word it was decoded from. Apart from the operations so
// that they stay small; read when a block is checked against RAM and when a run reports its last step.
struct R3000BlockEngine::Source {
    std::uint32_t pc;
    std::uint32_t word;
};

struct R3000BlockEngine::Block {
    std::uint32_t start;   // guest PC of the first operation
    std::uint32_t firstOp; // index into the operation pool; the End mark follows the last operation
    std::uint8_t count;    // operations; 0: the instruction at start is always stepped
    bool branch;           // ends with a branch and its delay slot
    // The links below hold while this equals the engine's generation.
    std::uint32_t linkGeneration;
    std::uint64_t verified; // the engine's stamp when its words were last found unchanged
    // Where a run went on after this block: the PC, the block that holds it and that block's operations
    // from the PC on.
    struct Link {
        std::uint32_t pc;
        std::uint32_t length;
        Block* block;
        const Op* first;
    };
    // The last two places (the fall-through in the first, a branch's target in the second), so that the
    // index and the stops are looked up only when the run goes somewhere new.
    std::array<Link, 2> links;
};

namespace {

using R = R3000Registers;
using Op = R3000BlockEngine::Op;
using Kind = Op::Kind;
using namespace r3000_instruction;

// Lines of RAM that hold decoded code, for the stores that must make blocks check their words again: short,
// so that stores to data next to code (a program's globals after its text) leave the blocks alone.
constexpr std::uint32_t kCodeLineSize = 256;
constexpr std::uint32_t kCodeLines = R3000Cpu::kRamSize / kCodeLineSize;

// At most this many blocks; with the operations they bound the cache.
constexpr std::uint32_t kMaxBlocks = R3000BlockEngine::kCapacity / 2;

const std::uint8_t kEngineNoStops[R3000Cpu::kRunStopEntries] = {};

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
    op = Op{nullptr, signedImmediate(word), rs, rt, rd, Kind::Nop};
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
        op.immediate = word; // the GTE decodes its own command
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
        std::fill_n(codeLines_.get(), kCodeLines, std::uint8_t{0});
    }
    blockCount_ = 0;
    opCount_ = 0;
    decoded_ = 0;
    ++generation_;
}

void R3000BlockEngine::dropBlocksAt(std::uint32_t address) noexcept {
    const std::uint32_t offset = address - R3000Cpu::kKseg0;
    if (!index_ || offset >= R3000Cpu::kRamSize) {
        return;
    }
    ++generation_; // a link may lead to a dropped block
    const std::uint32_t word = offset >> 2;
    // A block holds the address only when it starts at most kMaxBlockLength - 1 words before it, and every
    // block reachable through the index has its entry at some word it holds.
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

R3000BlockEngine::Source R3000BlockEngine::sourceOf(const Op* op) const noexcept {
    const std::less<const Op*> before;
    if (!before(op, prefix_.get()) && before(op, prefix_.get() + kMaxBlockLength)) {
        op = prefixOrigin_ + (op - prefix_.get());
    }
    return sources_[static_cast<std::size_t>(op - ops_.get())];
}

R3000BlockEngine::Block& R3000BlockEngine::decode(std::uint32_t pc, const std::uint8_t* stops,
                                                  const void* const* handlers,
                                                  const void* const* plainHandlers) {
    if (blockCount_ == kMaxBlocks || opCount_ > kCapacity - kMaxBlockLength - 1) {
        clear();
        ++fullClears_;
    }
    const std::uint8_t* const ram = cpu_.ramBegin_;
    const std::uint32_t offset = pc - R3000Cpu::kKseg0;
    Block& block = blocks_[blockCount_++];
    block = Block{pc, opCount_, 0, false, generation_ - 1, stamp_, {}};
    Op* const ops = &ops_[opCount_];
    Source* const sources = &sources_[opCount_];
    std::uint32_t count = 0;
    // The words after the first may not carry a stop: the caller looks for one only at the start of a block.
    const auto runnable = [&](std::uint32_t at) {
        return at < R3000Cpu::kRamSize && (at == offset || stops[at >> 2] == 0);
    };
    const auto decodeAt = [&](std::uint32_t at, Op& op, Source& source) {
        source.pc = R3000Cpu::kKseg0 + at;
        std::memcpy(&source.word, ram + at, 4);
        return decodeOp(source.word, source.pc, op);
    };
    while (count < kMaxBlockLength) {
        const std::uint32_t at = offset + 4 * count;
        Op op;
        Source source;
        if (!runnable(at) || !decodeAt(at, op, source)) {
            break;
        }
        if (op.isBranch()) {
            // With its delay slot, or not at all: a slot that is itself a branch, or that the block would not
            // execute, leaves the branch to the step.
            Op slot;
            Source slotSource;
            if (count + 2 > kMaxBlockLength || !runnable(at + 4) || !decodeAt(at + 4, slot, slotSource) ||
                slot.isBranch()) {
                break;
            }
            sources[count] = source;
            ops[count++] = op;
            sources[count] = slotSource;
            ops[count++] = slot;
            block.branch = true;
            break;
        }
        sources[count] = source;
        ops[count++] = op;
    }
    block.count = static_cast<std::uint8_t>(count);
    if (count != 0) {
        // The End mark of a block that ends with a branch holds the branch's address.
        ops[count] = Op{nullptr, block.branch ? pc + 4 * (count - 2) : 0, 0, 0, 0, Kind::End};
        for (std::uint32_t k = 0; k <= count; ++k) {
            // After an operation that may leave a load in flight, the form that lands it.
            const bool afterLoad = k != 0 && ((ops[k - 1].kind >= Kind::Lb && ops[k - 1].kind <= Kind::Lwr) ||
                                              ops[k - 1].kind == Kind::Cop2);
            ops[k].handler = (afterLoad ? handlers : plainHandlers)[static_cast<std::uint8_t>(ops[k].kind)];
        }
        opCount_ += count + 1;
        decoded_ += count;
        for (std::uint32_t line = offset / kCodeLineSize; line <= (offset + 4 * count - 1) / kCodeLineSize;
             ++line) {
            codeLines_[line] = 1;
        }
    }
    const std::uint32_t id = blockCount_;
    for (std::uint32_t k = 0; k < std::max<std::uint32_t>(count, 1); ++k) {
        index_[(offset >> 2) + k] = id;
    }
    return block;
}

R3000RunResult R3000BlockEngine::run(std::uint32_t limit, const std::uint8_t* stops) {
    ++stamp_; // anything may have written RAM since the last run
    return resume(limit, stops);
}

R3000RunResult R3000BlockEngine::resume(std::uint32_t limit, const std::uint8_t* stops) {
    // The code of each kind of operation, by kind. Each operation ends with its own dispatch of the next, so
    // that the host's branch predictor sees one indirect jump per kind of operation rather than one jump for
    // all of them; a block's End mark leaves the block.
    static const void* const kHandlers[] = {
        &&opNop,    &&opSll,    &&opSrl,   &&opSra,  &&opSllv,  &&opSrlv, &&opSrav, &&opMfhi, &&opMthi,
        &&opMflo,   &&opMtlo,   &&opMult,  &&opMultu, &&opDiv,  &&opDivu, &&opAdd,  &&opAddu, &&opSub,
        &&opSubu,   &&opAnd,    &&opOr,    &&opXor,  &&opNor,   &&opSlt,  &&opSltu, &&opAddi, &&opAddiu,
        &&opSlti,   &&opSltiu,  &&opAndi,  &&opOri,  &&opXori,  &&opLui,  &&opCop2, &&opLb,   &&opLbu,
        &&opLh,     &&opLhu,    &&opLw,    &&opLwl,  &&opLwr,   &&opSb,   &&opSh,   &&opSw,   &&opSwl,
        &&opSwr,    &&opJr,     &&opJalr,  &&opJ,    &&opJal,   &&opBeq,  &&opBne,  &&opBlez, &&opBgtz,
        &&opBltz,   &&opBgez,   &&opBltzal, &&opBgezal, &&opEnd,
    };
    // The same for an operation that follows one that issues no load, where none can be in flight.
    static const void* const kPlainHandlers[] = {&&opNopPlain, &&opSllPlain, &&opSrlPlain, &&opSraPlain, &&opSllvPlain, &&opSrlvPlain, &&opSravPlain, &&opMfhiPlain, &&opMthiPlain, &&opMfloPlain, &&opMtloPlain, &&opMultPlain, &&opMultuPlain, &&opDivPlain, &&opDivuPlain, &&opAdd, &&opAdduPlain, &&opSub, &&opSubuPlain, &&opAndPlain, &&opOrPlain, &&opXorPlain, &&opNorPlain, &&opSltPlain, &&opSltuPlain, &&opAddi, &&opAddiuPlain, &&opSltiPlain, &&opSltiuPlain, &&opAndiPlain, &&opOriPlain, &&opXoriPlain, &&opLuiPlain, &&opCop2, &&opLb, &&opLbu, &&opLh, &&opLhu, &&opLw, &&opLwl, &&opLwr, &&opSb, &&opSh, &&opSw, &&opSwl, &&opSwr, &&opJrPlain, &&opJalr, &&opJPlain, &&opJal, &&opBeqPlain, &&opBnePlain, &&opBlezPlain, &&opBgtzPlain, &&opBltzPlain, &&opBgezPlain, &&opBltzal, &&opBgezal, &&opEnd};
    static_assert(std::size(kPlainHandlers) == std::size(kHandlers));
    static_assert(std::size(kHandlers) == static_cast<std::size_t>(Kind::End) + 1);

    if (!index_) {
        index_ = std::make_unique<std::uint32_t[]>(R3000Cpu::kRunStopEntries);
        blocks_ = std::make_unique_for_overwrite<Block[]>(kMaxBlocks);
        ops_ = std::make_unique_for_overwrite<Op[]>(kCapacity);
        sources_ = std::make_unique_for_overwrite<Source[]>(kCapacity);
        prefix_ = std::make_unique_for_overwrite<Op[]>(kMaxBlockLength + 1);
        codeLines_ = std::make_unique<std::uint8_t[]>(kCodeLines);
    }
    if (stops == nullptr) {
        stops = kEngineNoStops;
    }
    if (stops != linkedStops_) {
        linkedStops_ = stops; // a link skips the stop test of the PC it leads to
        ++generation_;
    }
    R3000Cpu& cpu = cpu_;
    R3000Registers& registers = cpu.registers_;
    std::uint32_t* const w = registers.words.data();
    std::uint8_t* const ram = cpu.ramBegin_;
    std::uint8_t* const scratchpad = cpu.scratchpad_.data();
    const std::uint8_t* const codeLines = codeLines_.get();
    const Op* const ops = ops_.get();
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
    // The run's last step: an operation of a block (its address and word are looked up only when the run
    // reports them), or else a step of the core.
    const Op* lastOp = nullptr;
    std::uint32_t lastPc = 0;
    std::uint32_t lastInstruction = 0;
    // Before anything that may overwrite the operation lastOp points at (a decode, a new prefix copy).
    const auto settleLast = [&]() {
        if (lastOp != nullptr) {
            const Source source = sourceOf(lastOp);
            lastPc = source.pc;
            lastInstruction = source.word;
            lastOp = nullptr;
        }
    };
    const auto finish = [&](R3000RunState state) {
        settleLast();
        return runResult(state, limit - left, lastPc, lastInstruction);
    };
    const auto lookUp = [&](std::uint32_t pc) -> Block* {
        const std::uint32_t id = index_[(pc - R3000Cpu::kKseg0) >> 2];
        if (id != 0) [[likely]] {
            return &blocks_[id - 1];
        }
        settleLast();
        return &decode(pc, stops, kHandlers, kPlainHandlers);
    };

    for (;;) {
        // A block starts only where the pipeline is plain: not in a delay slot and with no load issued by a
        // step that was left unfinished (a state put back from outside).
        if (w[R::kNextPc] == w[R::kPc] + 4 && w[R::kBranchDelay] == 0 &&
            registers.issuedLoad == R3000LoadDelay{}) [[likely]] {
            // From one block to the next, PC and the load in flight stay in locals.
            std::uint32_t pc = w[R::kPc];
            PackedLoad pending = pack(registers.pendingLoad);
            // Leaves the blocks with the pipeline stored back, PC at pc and no delay slot.
            const auto storeBack = [&]() {
                w[R::kPc] = pc;
                w[R::kNextPc] = pc + 4;
                w[R::kBranchDelay] = 0;
                registers.pendingLoad = unpack(pending);
            };
            Block* block = lookUp(pc);
            const Op* first = &ops[block->firstOp + ((pc - block->start) >> 2)];
            std::uint32_t length = block->count - ((pc - block->start) >> 2); // 0: an instruction always stepped
            for (;;) {
                if (block->verified != stamp_) [[unlikely]] {
                    // The words the block was decoded from must still be in RAM.
                    const Source* const decoded = &sources_[block->firstOp];
                    const std::uint8_t* const code = ram + (block->start - R3000Cpu::kKseg0);
                    for (std::uint32_t k = 0; k < block->count; ++k) {
                        std::uint32_t current;
                        std::memcpy(&current, code + 4 * k, 4);
                        if (current != decoded[k].word) [[unlikely]] {
                            settleLast();
                            dropBlocksAt(pc);
                            block = &decode(pc, stops, kHandlers, kPlainHandlers);
                            first = &ops[block->firstOp];
                            length = block->count;
                            break;
                        }
                    }
                    block->verified = stamp_;
                }
                if (length - 1 >= left) [[unlikely]] {
                    if (left == 0) {
                        storeBack();
                        return finish(R3000RunState::Running);
                    }
                    // Beyond the limit: the prefix that fits runs from a copy with its own End mark, unless
                    // it would part a branch from its delay slot; the rest is stepped.
                    std::uint32_t fits = length == 0 ? 0 : left;
                    if (block->branch && fits == length - 1) {
                        --fits;
                    }
                    if (fits == 0) {
                        storeBack();
                        break;
                    }
                    settleLast();
                    Op* const prefix = prefix_.get();
                    std::copy_n(first, fits, prefix);
                    prefix[fits] = Op{kHandlers[static_cast<std::uint8_t>(Kind::End)], 0, 0, 0, 0, Kind::End};
                    prefixOrigin_ = first;
                    first = prefix;
                    length = fits;
                }
                // The block's instructions are counted as it starts; those that it does not execute are given
                // back.
                left -= length;
                const Op* op = first;
                const std::uint32_t firstPc = pc;
                const auto pcOf = [&](const Op* at) __attribute__((always_inline)) {
                    return firstPc + 4u * static_cast<std::uint32_t>(at - first);
                };
                std::uint32_t next = pc + 4 * length; // the PC after the block: its end or a branch's target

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
                // A store into a line with decoded code makes every block check its words again before it
                // next runs. True when the store went into the running block, not from its delay slot: the
                // block then ends after the store.
                const auto storedIntoBlock = [&](std::uint32_t address) __attribute__((always_inline)) {
                    const std::uint32_t offset = (address & ~3u) - R3000Cpu::kKseg0;
                    if (offset < R3000Cpu::kRamSize && codeLines[offset / kCodeLineSize] != 0) [[unlikely]] {
                        ++stamp_;
                        const bool inSlot = op != first && op[-1].isBranch();
                        return offset - (block->start - R3000Cpu::kKseg0) < 4u * block->count && !inSlot;
                    }
                    return false;
                };
                const auto setProduct = [&](auto product) __attribute__((always_inline)) {
                    w[R::kLo] = static_cast<std::uint32_t>(product);
                    w[R::kHi] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(product) >> 32);
                };
                // A branch is always followed by its delay slot and the End mark, which holds its address.
                const auto branchPc = [&]() __attribute__((always_inline)) { return op[2].immediate; };
                const auto branch = [&](bool taken) __attribute__((always_inline)) {
                    w[R::kBranchOrigin] = branchPc();
                    if (taken) {
                        next = op->immediate;
                    }
                };

#define CX_NEXT()                                                                                            \
    do {                                                                                                     \
        ++op;                                                                                                \
        goto* op->handler;                                                                                   \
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
// The end of a store at address: the block ends after it when it went into the block.
#define CX_STORED(address)                                                                                   \
    do {                                                                                                     \
        retire();                                                                                            \
        if (storedIntoBlock(address)) [[unlikely]] {                                                         \
            ++op;                                                                                            \
            next = pcOf(op);                                                                                 \
            left += static_cast<std::uint32_t>(first + length - op);                                         \
            goto opEnd;                                                                                      \
        }                                                                                                    \
        CX_NEXT();                                                                                           \
    } while (false)
// ADD, SUB and ADDI: the result, or the step when the operation overflows (it raises the fault).
#define CX_CHECKED(builtin, other)                                                                           \
    do {                                                                                                     \
        std::int32_t result;                                                                                 \
        if (builtin(asSigned(CX_RS), asSigned(other), &result)) [[unlikely]] {                               \
            goto handedOver;                                                                                 \
        }                                                                                                    \
        retireWriting(op->rd, static_cast<std::uint32_t>(result));                                           \
        w[0] = 0;                                                                                            \
        CX_NEXT();                                                                                           \
    } while (false)
// An operation that writes the expression to rd, and its form for a place where no load can be in flight.
#define CX_WRITES(label, expression)                                                                         \
    label:                                                                                                   \
    CX_WRITE(expression);                                                                                    \
    label##Plain:                                                                                            \
    w[op->rd] = (expression);                                                                                \
    CX_NEXT();
// An operation that writes no general register, and its form for a place where no load can be in flight.
#define CX_EFFECT(label, ...)                                                                                \
    label : {                                                                                                \
        __VA_ARGS__;                                                                                         \
    }                                                                                                        \
    CX_RETIRE();                                                                                             \
    label##Plain : {                                                                                         \
        __VA_ARGS__;                                                                                         \
    }                                                                                                        \
    CX_NEXT();
#define CX_RS w[op->rs]
#define CX_RT w[op->rt]
                // The operations of a block after its first take no load in flight into account unless they
                // follow a load; the first does when one is in flight.
                if ((pending & kLoadValid) != 0) [[unlikely]] {
                    goto* kHandlers[static_cast<std::uint8_t>(op->kind)];
                }
                goto* op->handler;

                CX_WRITES(opNop, 0)
                CX_WRITES(opSll, CX_RT << op->immediate)
                CX_WRITES(opSrl, CX_RT >> op->immediate)
                CX_WRITES(opSra, static_cast<std::uint32_t>(asSigned(CX_RT) >> op->immediate))
                CX_WRITES(opSllv, CX_RT << (CX_RS & 31u))
                CX_WRITES(opSrlv, CX_RT >> (CX_RS & 31u))
                CX_WRITES(opSrav, static_cast<std::uint32_t>(asSigned(CX_RT) >> (CX_RS & 31u)))
                CX_WRITES(opMfhi, w[R::kHi])
                CX_WRITES(opMflo, w[R::kLo])
                CX_EFFECT(opMthi, w[R::kHi] = CX_RS)
                CX_EFFECT(opMtlo, w[R::kLo] = CX_RS)
                CX_EFFECT(opMult, setProduct(std::int64_t{asSigned(CX_RS)} * asSigned(CX_RT)))
                CX_EFFECT(opMultu, setProduct(std::uint64_t{CX_RS} * CX_RT))
                CX_EFFECT(opDiv, divide(CX_RS, CX_RT, w[R::kLo], w[R::kHi]))
                CX_EFFECT(opDivu, divideUnsigned(CX_RS, CX_RT, w[R::kLo], w[R::kHi]))
            opAdd:
                CX_CHECKED(__builtin_add_overflow, CX_RT);
            opSub:
                CX_CHECKED(__builtin_sub_overflow, CX_RT);
            opAddi:
                CX_CHECKED(__builtin_add_overflow, op->immediate);
                CX_WRITES(opAddu, CX_RS + CX_RT)
                CX_WRITES(opSubu, CX_RS - CX_RT)
                CX_WRITES(opAnd, CX_RS & CX_RT)
                CX_WRITES(opOr, CX_RS | CX_RT)
                CX_WRITES(opXor, CX_RS ^ CX_RT)
                CX_WRITES(opNor, ~(CX_RS | CX_RT))
                CX_WRITES(opSlt, asSigned(CX_RS) < asSigned(CX_RT) ? 1u : 0u)
                CX_WRITES(opSltu, CX_RS < CX_RT ? 1u : 0u)
                CX_WRITES(opAddiu, CX_RS + op->immediate)
                CX_WRITES(opSlti, asSigned(CX_RS) < asSigned(op->immediate) ? 1u : 0u)
                CX_WRITES(opSltiu, CX_RS < op->immediate ? 1u : 0u)
                CX_WRITES(opAndi, CX_RS & op->immediate)
                CX_WRITES(opOri, CX_RS | op->immediate)
                CX_WRITES(opXori, CX_RS ^ op->immediate)
                CX_WRITES(opLui, op->immediate)
            opCop2:
                // The GTE works on the register file, with the load in flight where the step keeps it; the
                // operation's immediate is its instruction word.
                registers.pendingLoad = unpack(pending);
                if (cpu.executeCop2(op->immediate) != R3000RunState::Running) [[unlikely]] {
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
                if ((pending & kLoadValid) != 0) [[unlikely]] {
                    issueLoad(op->rt, loaded);
                } else if (op->rt != 0) {
                    pending = loaded | (PackedLoad{op->rt} << 32) | kLoadValid; // none in flight
                }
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
                CX_STORED(address);
            }
            opSh : {
                const std::uint32_t address = CX_RS + op->immediate;
                std::uint8_t* const at = hostAt(address, 1);
                if (at == nullptr) [[unlikely]] {
                    goto handedOver;
                }
                const auto half = static_cast<std::uint16_t>(CX_RT);
                std::memcpy(at, &half, 2);
                CX_STORED(address);
            }
            opSw : {
                const std::uint32_t address = CX_RS + op->immediate;
                std::uint8_t* const at = hostAt(address, 3);
                if (at == nullptr) [[unlikely]] {
                    goto handedOver;
                }
                const std::uint32_t value = CX_RT;
                std::memcpy(at, &value, 4);
                CX_STORED(address);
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
                CX_STORED(address);
            }

                CX_EFFECT(opJr, w[R::kBranchOrigin] = branchPc(); next = CX_RS)
            opJalr:
                w[R::kBranchOrigin] = branchPc();
                next = CX_RS;
                CX_WRITE(branchPc() + 8);
                CX_EFFECT(opJ, branch(true))
            opJal:
                branch(true);
                retireWriting(R::kRa, branchPc() + 8);
                CX_NEXT();
                CX_EFFECT(opBeq, branch(CX_RS == CX_RT))
                CX_EFFECT(opBne, branch(CX_RS != CX_RT))
                CX_EFFECT(opBlez, branch(asSigned(CX_RS) <= 0))
                CX_EFFECT(opBgtz, branch(asSigned(CX_RS) > 0))
                CX_EFFECT(opBltz, branch(asSigned(CX_RS) < 0))
                CX_EFFECT(opBgez, branch(asSigned(CX_RS) >= 0))
            opBltzal:
                branch(asSigned(CX_RS) < 0);
                retireWriting(R::kRa, branchPc() + 8);
                CX_NEXT();
            opBgezal:
                branch(asSigned(CX_RS) >= 0);
                retireWriting(R::kRa, branchPc() + 8);
                CX_NEXT();
#undef CX_NEXT
#undef CX_WRITE
#undef CX_RETIRE
#undef CX_STORED
#undef CX_CHECKED
#undef CX_WRITES
#undef CX_EFFECT
#undef CX_RS
#undef CX_RT

            handedOver : {
                // The step executes the operation from here, in the delay slot when it follows a branch.
                left += static_cast<std::uint32_t>(first + length - op);
                if (op != first) {
                    lastOp = op - 1;
                }
                const std::uint32_t opPc = pcOf(op);
                const bool inSlot = op != first && op[-1].isBranch();
                w[R::kPc] = opPc;
                w[R::kNextPc] = inSlot ? next : opPc + 4;
                w[R::kBranchDelay] = inSlot ? 1u : 0u;
                registers.pendingLoad = unpack(pending);
                break;
            }
            opEnd:
                lastOp = op - 1;
                pc = next; // the limit is looked at as the next block starts
                // The block that ran after this one before, at the same PC: no lookup, no stop test.
                if (block->linkGeneration == generation_) [[likely]] {
                    for (const Block::Link& link : block->links) {
                        if (link.pc == pc) {
                            block = link.block;
                            first = link.first;
                            length = link.length;
                            goto linked;
                        }
                    }
                } else {
                    // Links from an older generation: each leads back to the block itself, which holds its
                    // own start in every generation it is reached in.
                    block->linkGeneration = generation_;
                    const Block::Link self{block->start, block->count, block, &ops[block->firstOp]};
                    block->links = {self, self};
                }
                if (!runsAt(pc)) {
                    storeBack();
                    return finish(R3000RunState::Running);
                }
                {
                    const std::uint32_t generation = generation_;
                    Block* const successor = lookUp(pc);
                    const std::uint32_t entry = (pc - successor->start) >> 2;
                    first = &ops[successor->firstOp + entry];
                    length = successor->count - entry;
                    if (generation_ == generation) { // not when the cache was cleared for the decode
                        block->links[pc == block->start + 4u * block->count ? 0 : 1] = {pc, length, successor,
                                                                                          first};
                    }
                    block = successor;
                }
            linked:;
            }
        }

        // One step of the core at PC. An access to the I/O window is a run's first step and its last, so that
        // the machine can be brought to its time; COP0 may change what the interrupt test reads.
        const std::uint32_t at = w[R::kPc];
        std::uint32_t word;
        std::memcpy(&word, ram + (at - R3000Cpu::kKseg0), 4);
        const bool device =
            isMemoryAccess(word) && R3000Cpu::reachesIoWindow(w[(word >> 21) & 31u] + signedImmediate(word));
        if (device && left != limit) {
            return finish(R3000RunState::Running);
        }
        const R3000StepResult step = cpu.step();
        --left;
        if ((word >> 26) >= kSb) {
            ++stamp_; // a store may have changed code through any view of RAM
        }
        if (step.state != R3000RunState::Running) {
            return runResult(step.state, limit - left, step.pc, step.instruction);
        }
        lastOp = nullptr;
        lastPc = step.pc;
        lastInstruction = step.instruction;
        if (device || (word >> 26) == kCop0 || left == 0 || !runsAt(w[R::kPc])) {
            return finish(R3000RunState::Running);
        }
    }
}

} // namespace cx::psx
