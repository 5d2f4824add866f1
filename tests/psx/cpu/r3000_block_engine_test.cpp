// The block engine against the reference step: compiled programs and seeded random streams in lockstep, code
// that changes under decoded blocks (from inside the running block, between runs, by a restored state), stops
// set after decoding, and a cache that fills.
#include "psx/cpu/r3000_block_engine.h"
#include "support/lockstep/core_lockstep.h"
#include "support/lockstep/random_guest_program.h"
#include "support/machine/guest_runner.h"
#include "support/machine/mips_code.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace cx::psx {
namespace {

using R = R3000Registers;
using S = R3000RunState;
using test::lockstep::LockstepOutcome;
using test::lockstep::RandomGuestProgram;
namespace mips = test::mips;

constexpr std::uint32_t kCode = 0x80010000;

std::unique_ptr<std::uint8_t[]> noStops() {
    return test::lockstep::makeStops();
}
void place(R3000Cpu& cpu, const std::vector<std::uint32_t>& code) {
    ASSERT_TRUE(test::lockstep::placeCode(cpu, kCode, code));
}

// A reference core and a block engine over a core of its own, loaded alike.
struct Pair {
    R3000Cpu reference;
    R3000Cpu core;
    R3000BlockEngine engine{core};

    void load(const std::vector<std::uint32_t>& code) {
        place(reference, code);
        place(core, code);
    }
    // A word written into both RAMs from outside the cores.
    void write(std::uint32_t address, std::uint32_t word) {
        for (R3000Cpu* cpu : {&reference, &core}) {
            ASSERT_TRUE(cpu->writeWord(address, word));
        }
    }
    LockstepOutcome lockstep(std::uint64_t steps, std::uint32_t maxRun, std::uint32_t seed = 1,
                             const std::uint8_t* stops = nullptr) {
        return test::lockstep::runLockstep(reference, engine, steps, maxRun, seed, stops);
    }
};

// Runs of every length, from single steps (each block stepped through) to whole programs.
TEST(R3000BlockEngine, AgreesWithTheStepOverCompiledPrograms) {
    const struct {
        const char* path;
        std::uint32_t maxRun;
    } cases[] = {
        {CX_GUEST_WORKLOADS, 1},        {CX_GUEST_WORKLOADS, 7},   {CX_GUEST_WORKLOADS, 300},
        {CX_GUEST_WORKLOADS, 1u << 30}, {CX_GUEST_DELAY_SLOTS, 3}, {CX_GUEST_DELAY_SLOTS, 1u << 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxRun);
        Pair pair;
        test::loadGuestProgram(pair.reference, c.path);
        test::loadGuestProgram(pair.core, c.path);
        const LockstepOutcome outcome = pair.lockstep(20'000'000, c.maxRun, 7);
        EXPECT_EQ(outcome.difference, "");
        EXPECT_EQ(outcome.state, S::Breakpoint);
        EXPECT_GT(outcome.steps, 40u);
        EXPECT_GT(pair.engine.decodedInstructions(), 0u);
    }
}

// Seeded random streams (loads and branches in delay slots, faults, COP0 and COP2, accesses outside RAM),
// with and without stops, compared after every run.
TEST(R3000BlockEngine, AgreesWithTheStepOverRandomStreams) {
    constexpr std::uint32_t kSeeds = 300;
    const test::lockstep::RandomStreamCampaign campaign = test::lockstep::runRandomStreams(
        kSeeds, 1500,
        [](R3000Cpu& reference, const RandomGuestProgram& program, std::uint32_t seed, std::uint32_t maxRun,
           const std::uint8_t* stops) {
            R3000Cpu core;
            R3000BlockEngine engine(core);
            test::lockstep::placeRandomGuestProgram(core, program, seed);
            return test::lockstep::runLockstep(reference, engine, test::lockstep::kRandomStreamSteps, maxRun, seed,
                                               stops);
        });
    ASSERT_EQ(campaign.difference, "");
    EXPECT_GT(campaign.steps, kSeeds * 50u);
    EXPECT_GT(campaign.endedIn(S::Breakpoint), 0u);
    EXPECT_GT(campaign.endedIn(S::MemoryFault) + campaign.endedIn(S::AlignmentFault) +
                  campaign.endedIn(S::ArithmeticOverflow),
              0u);
}

// Small guest programs, one per behaviour of an operation that the block executes itself or hands to the
// step: sign and zero extension, alignment faults, the scratchpad, the load delay of COP2 moves, branches on
// zero, links, delay slots that the step executes, HI and LO, shifts, comparisons with an immediate, overflow
// and refused instructions. Each runs whole and in runs of single steps, against the step, and ends with the
// registers and memory written below. The data: bytes 01 FF 80 7F at kData, halfwords 7FFF 8001 after them.
TEST(R3000BlockEngine, OperationsGiveTheirOwnResults) {
    using namespace mips;
    constexpr std::uint32_t kData = 0x80020000;
    constexpr std::uint32_t kDataUpper = kData >> 16;
    constexpr std::uint32_t kScratchpad = 0x1F800100;
    struct Word {
        std::size_t index; // into the register file
        std::uint32_t value;
    };
    struct Memory {
        std::uint32_t address;
        std::uint32_t value;
    };
    const struct {
        const char* what;
        std::vector<std::uint32_t> code;
        S state;
        std::vector<Word> registers;
        std::vector<Memory> memory;
    } cases[] = {
        {"LB and LH extend the sign, LBU and LHU do not",
         {lui(t0, kDataUpper), lb(a0, 1, t0), lb(a1, 3, t0), lbu(a2, 1, t0), lh(a3, 6, t0), lh(v0, 4, t0),
          lhu(v1, 6, t0), nop, breakpoint()},
         S::Breakpoint,
         {{a0, 0xFFFFFFFF}, {a1, 0x7F}, {a2, 0xFF}, {a3, 0xFFFF8001}, {v0, 0x7FFF}, {v1, 0x8001}},
         {}},
        {"LH at an odd address faults",
         {lui(t0, kDataUpper), ori(t1, zero, 5), lh(t1, 1, t0), breakpoint()},
         S::AlignmentFault,
         {{t1, 5}},
         {}},
        {"LW at a halfword address faults",
         {lui(t0, kDataUpper), ori(t1, zero, 5), lw(t1, 2, t0), breakpoint()},
         S::AlignmentFault,
         {{t1, 5}},
         {}},
        {"SH at an odd address faults",
         {lui(t0, kDataUpper), ori(t1, zero, 5), sh(t1, 1, t0), breakpoint()},
         S::AlignmentFault,
         {},
         {{kData, 0x7F80FF01}}},
        {"SW at a halfword address faults",
         {lui(t0, kDataUpper), ori(t1, zero, 5), sw(t1, 2, t0), breakpoint()},
         S::AlignmentFault,
         {},
         {{kData, 0x7F80FF01}, {kData + 4, 0x80017FFF}}},
        {"bytes and halfwords reach their own addresses in the scratchpad",
         {lui(t0, 0x1F80), ori(t1, zero, 0xAB), sb(t1, 0x103, t0), ori(t1, zero, 0xCDEF), sh(t1, 0x106, t0),
          lbu(a0, 0x103, t0), lhu(a1, 0x106, t0), nop, breakpoint()},
         S::Breakpoint,
         {{a0, 0xAB}, {a1, 0xCDEF}},
         {{kScratchpad, 0xAB000000}, {kScratchpad + 4, 0xCDEF0000}}},
        {"a load in flight lands at the end of a COP2 move; MFC2 lands after the next instruction",
         {lui(t0, kDataUpper), lui(t1, 0x1234), ori(t1, t1, 0x5678), mtc2(t1, 0), lw(t2, 0, t0),
          mtc2(zero, 1), move(a0, t2), mfc2(t3, 0), move(a1, t3), move(a2, t3), breakpoint()},
         S::Breakpoint,
         {{a0, 0x7F80FF01}, {a1, 0}, {a2, 0x12345678}},
         {}},
        {"on zero BLEZ and BGEZ branch, BGTZ and BLTZ do not",
         {blez(zero, 2), nop, ori(a0, zero, 1), //
          bgez(zero, 2), nop, ori(a1, zero, 1), //
          bgtz(zero, 2), nop, ori(a2, zero, 1), //
          bltz(zero, 2), nop, ori(a3, zero, 1), //
          breakpoint()},
         S::Breakpoint,
         {{a0, 0}, {a1, 0}, {a2, 1}, {a3, 1}},
         {}},
        {"BGEZAL and BLTZAL link when they do not branch",
         {addiu(t1, zero, -1), bgezal(t1, 2), nop, move(s0, ra), bltzal(zero, 2), nop, breakpoint()},
         S::Breakpoint,
         {{s0, kCode + 12}, {ra, kCode + 24}},
         {}},
        {"a load through the uncached view in a delay slot is stepped there and the branch still taken",
         {lui(t0, 0xA000 | (kDataUpper & 0x1FFF)), beq(zero, zero, 2), lw(a0, 0, t0), ori(a1, zero, 1), nop,
          breakpoint()},
         S::Breakpoint,
         {{a0, 0x7F80FF01}, {a1, 0}},
         {}},
        {"MTHI and MTLO write their own register",
         {ori(t1, zero, 0x11), ori(t2, zero, 0x22), mthi(t1), mtlo(t2), mfhi(a0), mflo(a1), breakpoint()},
         S::Breakpoint,
         {{a0, 0x11}, {a1, 0x22}, {R::kHi, 0x11}, {R::kLo, 0x22}},
         {}},
        {"SRA shifts the sign in, SRL zeros",
         {lui(t1, 0x8000), sra(a0, t1, 4), srl(a1, t1, 4), breakpoint()},
         S::Breakpoint,
         {{a0, 0xF8000000}, {a1, 0x08000000}},
         {}},
        {"SLTI compares signed and SLTIU unsigned, both with the immediate's sign extended",
         {addiu(t1, zero, -2), ori(t2, zero, 5), slti(a0, t1, 1), sltiu(a1, t1, 1), slti(a2, t2, -1),
          sltiu(a3, t2, -1), breakpoint()},
         S::Breakpoint,
         {{a0, 1}, {a1, 0}, {a2, 0}, {a3, 1}},
         {}},
        {"ADD that overflows faults and leaves its destination",
         {lui(t1, 0x7FFF), ori(t1, t1, 0xFFFF), ori(t2, zero, 1), ori(t3, zero, 9), add(t3, t1, t2),
          breakpoint()},
         S::ArithmeticOverflow,
         {{t3, 9}},
         {}},
        {"ADDI that overflows faults and leaves its destination",
         {lui(t1, 0x7FFF), ori(t1, t1, 0xFFFF), ori(t3, zero, 9), addi(t3, t1, 1), breakpoint()},
         S::ArithmeticOverflow,
         {{t3, 9}},
         {}},
        {"SUB that overflows faults and leaves its destination",
         {lui(t1, 0x8000), ori(t2, zero, 1), ori(t3, zero, 9), sub(t3, t1, t2), breakpoint()},
         S::ArithmeticOverflow,
         {{t3, 9}},
         {}},
        {"ADD into r0 that overflows faults",
         {lui(t1, 0x7FFF), ori(t1, t1, 0xFFFF), ori(t2, zero, 1), add(zero, t1, t2), breakpoint()},
         S::ArithmeticOverflow,
         {},
         {}},
        {"ADDI into r0 that overflows faults",
         {lui(t1, 0x7FFF), ori(t1, t1, 0xFFFF), addi(zero, t1, 1), breakpoint()},
         S::ArithmeticOverflow,
         {},
         {}},
        {"ADD into r0 that does not overflow leaves r0 zero",
         {ori(t1, zero, 1), ori(t2, zero, 2), add(zero, t1, t2), addu(a0, zero, zero), breakpoint()},
         S::Breakpoint,
         {{zero, 0}, {a0, 0}},
         {}},
        // The runs of single steps compare the load-delay records with the step's after every instruction.
        {"loads into r0 leave no load in flight",
         {lui(t0, kDataUpper), lw(t1, 0, t0), lb(zero, 1, t0), lh(zero, 4, t0), breakpoint()},
         S::Breakpoint,
         {{zero, 0}, {t1, 0x7F80FF01}},
         {}},
        {"a REGIMM branch of an unknown kind is refused",
         {ori(t1, zero, 1), immediateForm(0x01, t1, 0x02, 2), nop, breakpoint()},
         S::UnsupportedInstruction,
         {},
         {}},
    };
    for (const auto& c : cases) {
        for (const std::uint32_t maxRun : {1u << 30, 1u}) {
            SCOPED_TRACE(testing::Message() << c.what << ", runs of at most " << maxRun);
            Pair pair;
            pair.load(c.code);
            pair.write(kData, 0x7F80FF01);
            pair.write(kData + 4, 0x80017FFF);
            const LockstepOutcome outcome = pair.lockstep(1000, maxRun);
            EXPECT_EQ(outcome.difference, "");
            EXPECT_EQ(outcome.state, c.state);
            for (const Word& word : c.registers) {
                EXPECT_EQ(pair.core.registers().words[word.index], word.value)
                    << "register word " << word.index;
            }
            for (const Memory& memory : c.memory) {
                std::uint32_t value = 0;
                ASSERT_TRUE(pair.core.readWord(memory.address, value));
                EXPECT_EQ(value, memory.value) << std::hex << memory.address;
            }
        }
    }
}

// An access to the I/O window in a delay slot is a run of its own like any other: the run before it ends with
// the core in the slot and the branch taken, where the caller may enter an interrupt; the access runs alone
// and the core goes on at the branch's target. The core's runs and the block engine's alike.
TEST(R3000BlockEngine, ARunEndsBeforeAnIoAccessInADelaySlotWithTheCoreInTheSlot) {
    using namespace mips;
    for (const bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "block engine" : "core");
        R3000Cpu cpu;
        R3000BlockEngine engine(cpu);
        place(cpu,
              {lui(t0, 0x1F80), beq(zero, zero, 2), lw(a0, 0x1040, t0), ori(a1, zero, 1), nop, breakpoint()});
        const auto run = [&] { return blocks ? engine.run(100, nullptr) : cpu.run(100, nullptr); };
        const R& r = cpu.registers();
        EXPECT_EQ(run().steps, 2u);
        EXPECT_EQ(r.words[R::kPc], kCode + 8);
        EXPECT_EQ(r.words[R::kNextPc], kCode + 16);
        EXPECT_EQ(r.words[R::kBranchDelay], 1u);
        EXPECT_EQ(r.words[R::kBranchOrigin], kCode + 4);
        EXPECT_EQ(run().steps, 1u);
        EXPECT_EQ(r.words[R::kPc], kCode + 16);
        EXPECT_EQ(run().state, S::Breakpoint);
        EXPECT_EQ(r.words[a1], 0u);
    }
}

// A loop whose running block rewrites its own delay slot (ahead) and its first instruction (behind): the
// delay slot runs as written on every pass, the first instruction from the second pass on. The stores go
// through each view of RAM: the cached one, which the block makes itself, and the uncached and user ones,
// which the core's step makes for it.
TEST(R3000BlockEngine, StoresIntoTheRunningBlockAndItsDelaySlotTakeEffect) {
    using namespace mips;
    const std::uint32_t behind = ori(v0, zero, 0x77);
    const std::uint32_t ahead = addiu(a0, a0, 1);
    const struct {
        std::uint32_t view; // the upper half of the code's address in the view the stores go through
        std::uint32_t maxRun;
    } cases[] = {{0x8001, 1u << 30}, {0x8001, 5}, {0xA001, 1u << 30}, {0xA001, 5}, {0x0001, 1u << 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.view << " " << std::dec << c.maxRun);
        Pair pair;
        pair.load({lui(t0, c.view), lui(t1, behind >> 16), ori(t1, t1, behind & 0xFFFF), lui(t2, ahead >> 16),
                   ori(t2, t2, ahead & 0xFFFF), ori(s0, zero, 3),
                   ori(v0, zero, 1),                          // word 6: the loop; replaced behind the store
                   addu(v1, v1, v0), sw(t2, 13 * 4, t0),      // into the delay slot, ahead
                   sw(t1, 6 * 4, t0), addiu(s0, s0, -1), nop, //
                   bne(s0, zero, -7), ori(a0, zero, 9),       // word 13: the delay slot
                   breakpoint()});
        const LockstepOutcome outcome = pair.lockstep(1000, c.maxRun);
        EXPECT_EQ(outcome.difference, "");
        EXPECT_EQ(outcome.state, S::Breakpoint);
        EXPECT_EQ(pair.core.registers().words[v1], 1u + 2 * 0x77u);
        EXPECT_EQ(pair.core.registers().words[a0], 3u);
    }
}

// Code changed between runs by any writer other than the core (DMA, host code, a restored state) is decoded
// again before it runs, the delay slot of the block's branch (word 5) as well as the instructions before it.
TEST(R3000BlockEngine, CodeChangedBetweenRunsIsDecodedAgain) {
    using namespace mips;
    const std::vector<std::uint32_t> loop = {
        ori(t0, zero, 200), ori(v0, zero, 1), // word 1: the instruction changed from outside
        addu(v1, v1, v0),   addiu(t0, t0, -1), bne(t0, zero, -4), nop, breakpoint()};
    const std::uint32_t changed = ori(v0, zero, 3);
    const struct {
        const char* what;
        std::function<void(Pair&)> change;
        std::uint32_t v1;
    } cases[] = {
        {"written into RAM", [&](Pair& pair) { pair.write(kCode + 4, changed); }, 100 * 1 + 100 * 3},
        {"the delay slot written into RAM", [&](Pair& pair) { pair.write(kCode + 5 * 4, addiu(v1, v1, 2)); },
         100 * 1 + 100 * (1 + 2)},
        {"memory and registers put back over changed code",
         [&](Pair& pair) {
             std::vector<std::uint8_t> ram(pair.core.ramBytes().begin(), pair.core.ramBytes().end());
             const R3000Registers registers = pair.core.registers();
             pair.write(kCode + 4, changed);
             ASSERT_EQ(pair.lockstep(200, 1u << 30).difference, "");
             for (R3000Cpu* cpu : {&pair.reference, &pair.core}) {
                 std::copy(ram.begin(), ram.end(), cpu->ramBytes().begin());
                 cpu->registers() = registers;
             }
         },
         200 * 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pair pair;
        pair.load(loop);
        ASSERT_EQ(pair.lockstep(1 + 5 * 100, 1u << 30).difference, "");
        c.change(pair);
        const LockstepOutcome outcome = pair.lockstep(10'000, 1u << 30);
        EXPECT_EQ(outcome.difference, "");
        EXPECT_EQ(outcome.state, S::Breakpoint);
        EXPECT_EQ(pair.core.registers().words[v1], c.v1);
    }
}

// A stop set inside an already decoded block is honoured once announced; cleared and announced, the block
// runs through again.
TEST(R3000BlockEngine, StopsAnnouncedAfterDecodingTakeEffect) {
    using namespace mips;
    Pair pair;
    pair.load({ori(t0, zero, 50), addiu(t1, t1, 1), addiu(t2, t2, 1), addiu(t0, t0, -1), bne(t0, zero, -4),
               nop, breakpoint()});
    const auto stops = noStops();
    R3000Registers& r = pair.core.registers();
    EXPECT_EQ(pair.engine.run(13, stops.get()).steps, 13u); // the loop's block is decoded
    const std::uint32_t stop = kCode + 8;
    stops[(stop - R3000Cpu::kKseg0) / 4] = 1;
    pair.engine.dropBlocksAt(stop);
    const R3000RunResult run = pair.engine.run(1000, stops.get());
    EXPECT_EQ(r.words[R::kPc], stop);
    EXPECT_EQ(run.steps, 4u);
    stops[(stop - R3000Cpu::kKseg0) / 4] = 0;
    pair.engine.dropBlocksAt(stop);
    EXPECT_EQ(pair.engine.run(1000, stops.get()).state, S::Breakpoint);
    EXPECT_EQ(r.words[t1], 50u);
    EXPECT_EQ(r.words[t2], 50u);
}

// A loop over two blocks: A branches to B, whose branch goes back to A. After the first pass each block goes
// on to the other through a link, without the index or the stops being looked at.
constexpr std::uint32_t kBlockA = kCode + 4;
constexpr std::uint32_t kBlockB = kCode + 5 * 4;
constexpr std::uint32_t kThreePasses = 1 + 3 * 7; // steps from the start to A after three passes
std::vector<std::uint32_t> twoBlockLoop() {
    using namespace mips;
    return {ori(t0, zero, 6),
            addiu(t0, t0, -1), // word 1: A
            beq(zero, zero, 2),
            nop,
            breakpoint(),
            ori(v0, zero, 1), // word 5: B
            addu(v1, v1, v0),
            bne(t0, zero, -7),
            nop,
            breakpoint()};
}

// Code changed between runs in a block that the run reaches only through a link is decoded again as well.
TEST(R3000BlockEngine, ABlockReachedThroughALinkIsCheckedForChangedCode) {
    using namespace mips;
    Pair pair;
    pair.load(twoBlockLoop());
    ASSERT_EQ(pair.lockstep(kThreePasses, 1u << 30).difference, "");
    ASSERT_EQ(pair.core.registers().words[R::kPc], kBlockA);
    pair.write(kBlockB, ori(v0, zero, 3));
    const LockstepOutcome outcome = pair.lockstep(1000, 1u << 30);
    EXPECT_EQ(outcome.difference, "");
    EXPECT_EQ(outcome.state, S::Breakpoint);
    EXPECT_EQ(pair.core.registers().words[v1], 3 * 1 + 3 * 3u);
}

// A stop set at a block that another block goes on to through a link ends the run before it: a stop announced
// with dropBlocksAt, and a stop of another table, which the links were not made under.
TEST(R3000BlockEngine, AStopAtALinkedBlockEndsTheRun) {
    const struct {
        const char* what;
        bool sameTable;
    } cases[] = {{"announced in the same table", true}, {"in another table", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        R3000Cpu cpu;
        R3000BlockEngine engine(cpu);
        place(cpu, twoBlockLoop());
        const auto first = noStops();
        const auto second = noStops();
        ASSERT_EQ(engine.run(kThreePasses, first.get()).steps, kThreePasses);
        ASSERT_EQ(cpu.registers().words[R::kPc], kBlockA);
        std::uint8_t* const stops = c.sameTable ? first.get() : second.get();
        test::lockstep::setStop(stops, kBlockB);
        if (c.sameTable) {
            engine.dropBlocksAt(kBlockB);
        }
        EXPECT_EQ(engine.run(1000, stops).steps, 3u);
        EXPECT_EQ(cpu.registers().words[R::kPc], kBlockB);
    }
}

// A loop that rewrites the first word of its long block on every pass makes the engine decode the block again
// each time: the cache fills, is cleared and stays bounded, and the results stay the step's.
TEST(R3000BlockEngine, ACacheThatFillsIsClearedAndStaysExact) {
    using namespace mips;
    const std::uint32_t first = ori(v0, zero, 1);
    const std::uint32_t second = ori(v0, zero, 2);
    constexpr std::uint32_t kPasses = 12'000;
    std::vector<std::uint32_t> code = {lui(t0, 0x8001),
                                       ori(s0, zero, kPasses & 0xFFFF),
                                       lui(t1, first >> 16),
                                       ori(t1, t1, first & 0xFFFF),
                                       lui(t2, (first ^ second) >> 16),
                                       ori(t2, t2, (first ^ second) & 0xFFFF),
                                       first}; // word 6: the loop
    code.push_back(addu(v1, v1, v0));
    code.insert(code.end(), 48, nop);
    const auto loopWord = static_cast<std::int32_t>(6);
    code.push_back(special(0x26, t1, t2, t1)); // XOR: the other word next time
    code.push_back(sw(t1, loopWord * 4, t0));
    code.push_back(addiu(s0, s0, -1));
    code.push_back(bne(s0, zero, loopWord - static_cast<std::int32_t>(code.size()) - 1));
    code.push_back(nop);
    code.push_back(breakpoint());
    Pair pair;
    pair.load(code);
    const LockstepOutcome outcome = pair.lockstep(2'000'000, 1u << 30);
    EXPECT_EQ(outcome.difference, "");
    EXPECT_EQ(outcome.state, S::Breakpoint);
    EXPECT_EQ(pair.core.registers().words[v1], kPasses / 2 * 3);
    EXPECT_GT(pair.engine.fullClears(), 0u);
    EXPECT_LE(pair.engine.decodedInstructions(), R3000BlockEngine::kCapacity);
}

} // namespace
} // namespace cx::psx
