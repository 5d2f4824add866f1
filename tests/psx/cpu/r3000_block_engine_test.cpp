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
// again before it runs, the delay slot of the block's branch as well as the instructions before it.
TEST(R3000BlockEngine, CodeChangedBetweenRunsIsDecodedAgain) {
    using namespace mips;
    const std::vector<std::uint32_t> loop = {
        ori(t0, zero, 200), ori(v0, zero, 1), // word 1: the instruction changed from outside
        addu(v1, v1, v0),   addiu(t0, t0, -1), bne(t0, zero, -4),
        nop, // word 5: the delay slot
        breakpoint()};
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

// A loop over two blocks: A branches to B, whose branch goes back to A. After the first pass each block goes on
// to the other through a link, without the index or the stops being looked at.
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
