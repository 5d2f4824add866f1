#pragma once

#include "psx/cpu/r3000_cpu.h"

#include <cstdint>
#include <memory>

namespace cx::psx {

// Runs guest code of KSEG0 RAM as blocks of pre-decoded instructions, with exactly the effects of the core's
// step. A block is a straight run of instructions that ends after a branch and its delay slot, before a PC
// with a stop, before an instruction that the block does not execute itself (COP0, faults, branches in delay
// slots) and at most kMaxBlockLength long. Each block keeps the words it was decoded from and is checked
// against RAM before it runs, so that code changed by any writer (the core's stores, DMA, host code, a
// restored state) is decoded again; a store into the running block ends it after the store.
//
// The cache is bounded: it holds decoded instructions for at most kCapacity words and is cleared, not grown,
// when it fills. Nothing is allocated while blocks run; the tables are allocated on the first run.
class R3000BlockEngine {
public:
    static constexpr std::uint32_t kMaxBlockLength = 64;
    static constexpr std::uint32_t kCapacity = R3000Cpu::kRamSize / 4; // 2 MB of code

    explicit R3000BlockEngine(R3000Cpu& cpu);
    ~R3000BlockEngine();
    R3000BlockEngine(const R3000BlockEngine&) = delete;
    R3000BlockEngine& operator=(const R3000BlockEngine&) = delete;

    R3000Cpu& cpu() noexcept { return cpu_; }

    // R3000Cpu::run by blocks: the same contract, the same stops, the same state after every run. A block
    // runs whole when it lies within the limit; else its part within the limit runs (never a branch without
    // its delay slot) and the engine steps the next instruction. A block goes on to the one that followed it
    // before without looking up the index or the stops again, so a stop that is set after blocks were
    // decoded must be announced with dropBlocksAt, and a run with other stops forgets those links.
    R3000RunResult run(std::uint32_t limit, const std::uint8_t* stops);
    // run for a caller that knows that nothing but this engine's own runs has written guest RAM since its
    // last run: the blocks found unchanged since then are not checked against RAM again.
    R3000RunResult resume(std::uint32_t limit, const std::uint8_t* stops);

    // Forgets every block that holds the instruction at the address (a stop set or cleared there).
    void dropBlocksAt(std::uint32_t address) noexcept;
    // Forgets every block.
    void clear() noexcept;

    // Decoded instructions held now, and how many times the cache has been cleared because it was full.
    std::uint32_t decodedInstructions() const noexcept { return decoded_; }
    std::uint64_t fullClears() const noexcept { return fullClears_; }

    struct Op;
    struct Source;
    struct Block;

private:
    // Decodes the block that starts at pc (clearing the cache first when it is full), each operation with its
    // handler from the run's tables by kind (plain: for a place where no load can be in flight), and enters
    // it in the index at every word it holds.
    Block& decode(std::uint32_t pc, const std::uint8_t* stops, const void* const* handlers,
                  const void* const* plainHandlers);
    // The address and word of an operation of a block or of the prefix copy.
    Source sourceOf(const Op* op) const noexcept;

    R3000Cpu& cpu_;
    // One entry per word of KSEG0 RAM: 1 + the index of the block that starts there, 0 for none.
    std::unique_ptr<std::uint32_t[]> index_;
    std::unique_ptr<Block[]> blocks_;
    std::unique_ptr<Op[]> ops_;
    std::unique_ptr<Source[]> sources_; // one per operation
    // A copy of the prefix of a block that a run ends in, with its End mark, and the operation it starts at.
    std::unique_ptr<Op[]> prefix_;
    const Op* prefixOrigin_ = nullptr;
    std::unique_ptr<std::uint8_t[]> codeLines_; // 1 for a 256-byte line of RAM that holds decoded code
    // Moves on whenever RAM may have changed under the blocks: at the start of every run (not of a resume),
    // after every store that the core steps and after a store into a line with code. A block checks its
    // words once per stamp.
    std::uint64_t stamp_ = 1;
    // Moves on whenever a block may no longer be the one for its PC (blocks dropped, the cache cleared, other
    // stops), which undoes every link between blocks.
    std::uint32_t generation_ = 1;
    const std::uint8_t* linkedStops_ = nullptr; // the stops the links were made under
    std::uint32_t blockCount_ = 0;
    std::uint32_t opCount_ = 0; // operations and End marks
    std::uint32_t decoded_ = 0; // operations
    std::uint64_t fullClears_ = 0;
};

} // namespace cx::psx
