// Runs of many steps: where a run stops, and the lockstep check against the reference step over the compiled
// guest programs and seeded random instruction streams.
#include "psx/cpu/r3000_block_engine.h"
#include "psx/cpu/r3000_cpu.h"
#include "support/lockstep/core_lockstep.h"
#include "support/lockstep/random_guest_program.h"
#include "support/machine/guest_runner.h"
#include "support/machine/mips_code.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// A namespace of its own: the unity build compiles this file with its neighbours, which name their
// addresses and registers alike.
namespace cx::psx::run_test {
namespace {

using R = R3000Registers;
using S = R3000RunState;
using test::lockstep::LockstepOutcome;
using test::lockstep::RandomGuestProgram;
namespace mips = test::mips;

constexpr std::uint32_t kCode = 0x80010000;

using test::lockstep::setStop;

std::unique_ptr<std::uint8_t[]> noStops() {
    return test::lockstep::makeStops();
}
void place(R3000Cpu& cpu, const std::vector<std::uint32_t>& code) {
    ASSERT_TRUE(test::lockstep::placeCode(cpu, kCode, code));
}

constexpr std::uint32_t mtc0(mips::Reg rt, std::uint32_t cop0Register) {
    return 0x40800000u | rt << 16 | cop0Register << 11;
}

// Where runs end, for the core's runs and the block engine's alike: before a stop or a PC outside the cached
// view of RAM, after an instruction that can change what the interrupt test reads, at the limit, at a fault
// (a step too); an access to the I/O window is a run of its own; an access to the scratchpad or another view
// of RAM ends nothing. Each case lists the steps of its successive runs.
TEST(R3000Run, EndsWhereTheLoopMustLookAgain) {
    using namespace mips;
    const struct {
        const char* what;
        std::vector<std::uint32_t> code;
        std::uint32_t stopAtWord; // 0: no stop
        std::uint32_t limit;
        std::vector<std::uint32_t> steps;
    } cases[] = {
        {"before a stop", {nop, nop, nop, nop, breakpoint()}, 3, 100, {3, 0}},
        {"at the limit", {nop, nop, nop, nop, breakpoint()}, 0, 2, {2, 2, 1}},
        {"after an MTC0 to SR", {nop, ori(t0, zero, 0), mtc0(t0, 12), nop, breakpoint()}, 0, 100, {3, 2}},
        {"after an MTC0 to Cause", {mtc0(zero, 13), nop, breakpoint()}, 0, 100, {1, 2}},
        {"around a store to the I/O window",
         {lui(t0, 0x1F80), sw(zero, 0x1040, t0), nop, breakpoint()},
         0,
         100,
         {1, 1, 2}},
        {"not at the scratchpad",
         {lui(t0, 0x1F80), sw(zero, 0x40, t0), lw(t1, 0x40, t0), nop, breakpoint()},
         0,
         100,
         {5}},
        {"not at KSEG1 RAM", {lui(t0, 0xA010), sw(t0, 0, t0), lw(t1, 0, t0), nop, breakpoint()}, 0, 100, {5}},
        {"before code outside KSEG0",
         {lui(t0, 0xA001), ori(t0, t0, 0x20), jr(t0), nop, nop, breakpoint()},
         0,
         100,
         {4, 0}},
        {"at a fault", {nop, lw(t0, 1, zero), nop}, 0, 100, {2}},
    };
    for (const bool blocks : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (blocks ? "block engine " : "core ") << c.what);
            R3000Cpu cpu;
            R3000BlockEngine engine(cpu);
            place(cpu, c.code);
            const auto stops = noStops();
            if (c.stopAtWord != 0) {
                setStop(stops.get(), kCode + 4 * c.stopAtWord);
            }
            std::vector<std::uint32_t> steps;
            R3000RunResult run;
            do {
                run = blocks ? engine.run(c.limit, stops.get()) : cpu.run(c.limit, stops.get());
                steps.push_back(run.steps);
            } while (run.state == S::Running && run.steps != 0);
            EXPECT_EQ(steps, c.steps);
        }
    }
}

// A run that may take no step (its PC is a stop, or its limit is 0) takes none, and leaves an interrupt that
// is pending to the caller; else a pending interrupt is entered alone. The core's runs and the block engine's
// alike.
TEST(R3000Run, TakesNoStepAtAStopAndEntersAPendingInterruptAlone) {
    const struct {
        const char* what;
        bool stop;
        std::uint32_t limit;
        bool interrupt;
        R3000RunResult result;
    } cases[] = {
        {"at a stop", true, 10, false, {}},
        {"with a limit of 0", false, 0, false, {}},
        {"at a stop with an interrupt pending", true, 10, true, {}},
        {"with a limit of 0 and an interrupt pending", false, 0, true, {}},
        {"with an interrupt pending", false, 10, true, {S::Running, 1, 0, kCode, 0}},
    };
    for (const bool blocks : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << (blocks ? "block engine " : "core ") << c.what);
            R3000Cpu cpu;
            R3000BlockEngine engine(cpu);
            place(cpu, {mips::nop, mips::nop, mips::breakpoint()});
            R& r = cpu.registers();
            if (c.interrupt) {
                r.words[R::kSr] = 0x0101; // IM0, IEc
                r.words[R::kCause] = 0x0100;
            }
            const R3000Registers before = r;
            const auto stops = noStops();
            if (c.stop) {
                setStop(stops.get(), kCode);
            }
            const std::uint8_t* const table = c.stop ? stops.get() : nullptr;
            const R3000RunResult run = blocks ? engine.run(c.limit, table) : cpu.run(c.limit, table);
            EXPECT_EQ(run, c.result);
            if (run.steps == 0) {
                EXPECT_EQ(r, before);
            } else {
                EXPECT_EQ(r.words[R::kPc], 0x80000080u);
                EXPECT_EQ(r.words[R::kEpc], kCode);
            }
        }
    }
}

// The compiled programs of the step tests, with runs of every length from one step to the whole program.
TEST(R3000Run, AgreesWithTheStepOverCompiledPrograms) {
    const struct {
        const char* path;
        std::uint32_t maxRun;
    } cases[] = {
        {CX_GUEST_WORKLOADS, 1},        {CX_GUEST_WORKLOADS, 5},   {CX_GUEST_WORKLOADS, 300},
        {CX_GUEST_WORKLOADS, 1u << 30}, {CX_GUEST_DELAY_SLOTS, 3}, {CX_GUEST_DELAY_SLOTS, 1u << 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxRun);
        R3000Cpu reference;
        R3000Cpu candidate;
        test::loadGuestProgram(reference, c.path);
        test::loadGuestProgram(candidate, c.path);
        const LockstepOutcome outcome =
            test::lockstep::runLockstep(reference, candidate, 20'000'000, c.maxRun, 7);
        EXPECT_EQ(outcome.difference, "");
        EXPECT_EQ(outcome.state, S::Breakpoint);
        EXPECT_GT(outcome.steps, 40u);
    }
}

// Seeded random streams, with and without stops scattered through the code, compared after every run.
TEST(R3000Run, AgreesWithTheStepOverRandomStreams) {
    constexpr std::uint32_t kSeeds = 300;
    const test::lockstep::RandomStreamCampaign campaign = test::lockstep::runRandomStreams(
        kSeeds, 1500,
        [](R3000Cpu& reference, const RandomGuestProgram& program, std::uint32_t seed, std::uint32_t maxRun,
           const std::uint8_t* stops) {
            R3000Cpu candidate;
            test::lockstep::placeRandomGuestProgram(candidate, program, seed);
            return test::lockstep::runLockstep(reference, candidate, test::lockstep::kRandomStreamSteps, maxRun,
                                               seed, stops);
        });
    ASSERT_EQ(campaign.difference, "");
    // The streams run long enough to matter, and end in more than one way.
    EXPECT_GT(campaign.steps, kSeeds * 50u);
    EXPECT_LT(campaign.runs, campaign.steps);
    EXPECT_GT(campaign.endedIn(S::Breakpoint), 0u);
    EXPECT_GT(campaign.endedIn(S::MemoryFault) + campaign.endedIn(S::AlignmentFault) +
                  campaign.endedIn(S::ArithmeticOverflow),
              0u);
}

// A store into the instruction that comes next, and into a branch's delay slot, is what the run executes.
TEST(R3000Run, CodeWrittenAheadOfTheRunIsExecuted) {
    using namespace mips;
    const std::uint32_t replacement = ori(v0, zero, 0x77);
    R3000Cpu reference;
    R3000Cpu candidate;
    for (R3000Cpu* cpu : {&reference, &candidate}) {
        place(*cpu,
              {lui(t0, 0x8001), lui(t1, replacement >> 16), ori(t1, t1, replacement & 0xFFFF),
               sw(t1, 5 * 4, t0), nop, ori(v0, zero, 1),                // the store replaces this ORI
               beq(zero, zero, 2), sw(t1, 9 * 4, t0), ori(v0, zero, 2), // the delay slot replaces the target
               ori(v1, zero, 5), breakpoint()});
    }
    const LockstepOutcome outcome = test::lockstep::runLockstep(reference, candidate, 100, 1u << 30, 1);
    EXPECT_EQ(outcome.difference, "");
    EXPECT_EQ(outcome.state, S::Breakpoint);
    EXPECT_EQ(candidate.registers().words[mips::v0], 0x77u);
    EXPECT_EQ(candidate.registers().words[mips::v1], 0u);
}

} // namespace
} // namespace cx::psx::run_test
