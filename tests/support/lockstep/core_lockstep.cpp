/*
 * Advances one core in runs of random length and replays the same number of single steps on the
 * other, so that a disagreement shows up close to the run that caused it. Both runLockstep forms
 * wrap their candidate in a callable and share one loop, which gathers counts, ending and first
 * difference in a LockstepOutcome. The random campaign places each seed's program on a fresh
 * reference core, leaves the candidate to the callable it is given, and adds the outcomes up.
 */
#include "support/lockstep/core_lockstep.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <span>

namespace cx::test::lockstep {
namespace {

using psx::R3000Registers;
using psx::R3000RunState;

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string loadText(const psx::R3000LoadDelay& load) {
    return "{r" + std::to_string(load.reg) + ", " + hex(load.value) +
           (load.valid ? ", valid}" : ", invalid}");
}

// The first differing byte of two memories of the same size, as "<name>+offset".
std::string memoryDifference(const char* name, std::span<const std::uint8_t> a,
                             std::span<const std::uint8_t> b) {
    // The search is bounded by a alone, so b must be at least as long.
    const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin());
    if (left == a.end()) {
        return {};
    }
    return std::string(name) + "+" + hex(static_cast<std::uint64_t>(left - a.begin())) + ": " + hex(*left) +
           " against " + hex(*right);
}

} // namespace

std::unique_ptr<std::uint8_t[]> makeStops() {
    // make_unique zeroes the array, which is what leaves the table without stops.
    return std::make_unique<std::uint8_t[]>(psx::R3000Cpu::kRunStopEntries);
}

void setStop(std::uint8_t* stops, std::uint32_t pc) {
    // One entry per instruction word: a PC 0x10 bytes above kKseg0 marks entry 4. The index is not
    // checked, so the PC must lie within RAM's KSEG0 view.
    stops[(pc - psx::R3000Cpu::kKseg0) >> 2] = 1;
}

bool placeCode(psx::R3000Cpu& cpu, std::uint32_t address, const std::vector<std::uint32_t>& code) {
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (!cpu.writeWord(address + 4 * static_cast<std::uint32_t>(i), code[i])) {
            return false;
        }
    }
    // Registers are set only after the whole program is written; on a failed write they stay as
    // they were, while the words before it remain in memory.
    cpu.resetRegisters(address, 0, 0x801FFF00);
    return true;
}

std::string registerDifference(const psx::R3000Cpu& reference, const psx::R3000Cpu& candidate) {
    const R3000Registers& a = reference.registers();
    const R3000Registers& b = candidate.registers();
    for (std::size_t i = 0; i < R3000Registers::kCount; ++i) {
        if (a.words[i] != b.words[i]) {
            return "register word " + std::to_string(i) + ": " + hex(a.words[i]) + " against " +
                   hex(b.words[i]);
        }
    }
    // A loaded value can still be on its way to its register, so two cores with equal register
    // words may yet diverge on a later step.
    if (a.pendingLoad != b.pendingLoad) {
        return "pending load " + loadText(a.pendingLoad) + " against " + loadText(b.pendingLoad);
    }
    if (a.issuedLoad != b.issuedLoad) {
        return "issued load " + loadText(a.issuedLoad) + " against " + loadText(b.issuedLoad);
    }
    return {};
}

// Compares in a fixed order and stops at the first part that differs, so the large memory scans
// run only while the registers agree.
std::string coreDifference(const psx::R3000Cpu& reference, const psx::R3000Cpu& candidate) {
    std::string difference = registerDifference(reference, candidate);
    if (difference.empty()) {
        difference = memoryDifference("RAM", reference.ramBytes(), candidate.ramBytes());
    }
    if (difference.empty()) {
        difference = memoryDifference("scratchpad", reference.scratchpadBytes(), candidate.scratchpadBytes());
    }
    if (difference.empty()) {
        difference = memoryDifference("I/O backing", reference.ioBackingBytes(), candidate.ioBackingBytes());
    }
    return difference;
}

namespace {

// candidateRun(limit, stops) makes one run of candidate.
template <typename CandidateRun>
LockstepOutcome lockstep(psx::R3000Cpu& reference, psx::R3000Cpu& candidate, CandidateRun candidateRun,
                         std::uint64_t maxSteps, std::uint32_t maxRun, std::uint32_t seed,
                         const std::uint8_t* stops) {
    // The seed fixes the sequence of run lengths, so a failing case can be repeated.
    std::mt19937 lengths(seed);
    LockstepOutcome outcome;
    // Registers after every run; the memories, which keep a wrong store until it is overwritten, every
    // kMemoryInterval steps and at the end.
    constexpr std::uint64_t kMemoryInterval = 1 << 16;
    std::uint64_t memoryChecked = 0;
    const auto difference = [&](bool end) {
        // With the last full check at step 0, a run ending at step 65,700 compares the memories
        // too, and the next full check waits until at least step 131,236.
        if (!end && outcome.steps - memoryChecked < kMemoryInterval) {
            return registerDifference(reference, candidate);
        }
        memoryChecked = outcome.steps;
        return coreDifference(reference, candidate);
    };
    const auto stoppedAt = [stops](std::uint32_t pc) {
        // A PC below kKseg0 wraps to a large unsigned offset, which the range test rejects before
        // the table is read.
        const std::uint32_t offset = pc - psx::R3000Cpu::kKseg0;
        return stops != nullptr && offset < psx::R3000Cpu::kRamSize && (offset & 3u) == 0 &&
               stops[offset >> 2] != 0;
    };
    const auto fail = [&](const std::string& what) {
        outcome.difference = "after " + std::to_string(outcome.steps) + " steps: " + what;
        return outcome;
    };
    while (outcome.steps < maxSteps) {
        // Capping by the steps left keeps the total from passing maxSteps: with 30 left, a draw of
        // 200 becomes 30. maxRun must be at least 1 for the distribution's range to be valid.
        const auto limit = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            std::uniform_int_distribution<std::uint32_t>(1, maxRun)(lengths), maxSteps - outcome.steps));
        const psx::R3000RunResult run = candidateRun(limit, stops);
        // Without a single step here the PC would not move and the loop would ask for the same
        // empty run again. These steps count in outcome.steps but not in outcome.runs.
        if (run.steps == 0) {
            // The loop around the core takes such a step by the reference path.
            const psx::R3000StepResult expected = reference.step();
            const psx::R3000StepResult actual = candidate.step();
            ++outcome.steps;
            if (expected != actual) {
                return fail("a single step ended differently at " + hex(expected.pc));
            }
            if (std::string d = difference(expected.state != R3000RunState::Running); !d.empty()) {
                return fail(d);
            }
            if (expected.state != R3000RunState::Running) {
                outcome.state = expected.state;
                return outcome;
            }
            continue;
        }
        ++outcome.runs;
        // Checked before the replay, so the reference is not driven past the limit by a wrong step
        // count.
        if (run.steps > limit) {
            return fail("a run took " + std::to_string(run.steps) + " steps of a limit of " +
                        std::to_string(limit));
        }
        psx::R3000RunResult expected;
        for (std::uint32_t i = 0; i < run.steps; ++i) {
            const std::uint32_t pc = reference.registers().words[R3000Registers::kPc];
            // The first step is exempt because stops apply between the steps of a run. The
            // reference's PC is the one tested, so the check does not rely on what the candidate
            // reports.
            if (i != 0 && stoppedAt(pc)) {
                return fail("a run went on through the stop at " + hex(pc));
            }
            const psx::R3000StepResult step = reference.step();
            expected.steps = i + 1;
            // Summed apart from the steps, since a step reports its own instruction count; the
            // other fields keep the values of the last step taken.
            expected.instructions += static_cast<std::uint32_t>(step.instructions);
            expected.pc = step.pc;
            expected.instruction = step.instruction;
            expected.state = step.state;
            // If the reference ends early, expected.steps stays below run.steps and the comparison
            // after the loop reports it. For a claimed run of 10 that faults on step 6,
            // expected.steps is 6.
            if (step.state != R3000RunState::Running) {
                break;
            }
        }
        // Added before the comparison, so a failure message counts the reference's steps in this
        // run as well.
        outcome.steps += expected.steps;
        if (expected != run) {
            return fail("a run of " + std::to_string(run.steps) + " steps ended at " + hex(run.pc) +
                        " state " + std::to_string(static_cast<unsigned>(run.state)) + " with " +
                        std::to_string(run.instructions) + " instructions; the steps at " + hex(expected.pc) +
                        " state " + std::to_string(static_cast<unsigned>(expected.state)) + " after " +
                        std::to_string(expected.steps) + " steps");
        }
        // An ending or the last step forces the full comparison, so a wrong store made since the
        // last interval check is not missed.
        if (std::string d = difference(run.state != R3000RunState::Running || outcome.steps >= maxSteps);
            !d.empty()) {
            return fail(d);
        }
        if (run.state != R3000RunState::Running) {
            outcome.state = run.state;
            return outcome;
        }
    }
    return outcome;
}

} // namespace

LockstepOutcome runLockstep(psx::R3000Cpu& reference, psx::R3000Cpu& candidate, std::uint64_t maxSteps,
                            std::uint32_t maxRun, std::uint32_t seed, const std::uint8_t* stops) {
    return lockstep(
        reference, candidate,
        [&candidate](std::uint32_t limit, const std::uint8_t* runStops) {
            return candidate.run(limit, runStops);
        },
        maxSteps, maxRun, seed, stops);
}

// The loop compares and single-steps the engine's own core, while runs go through the engine, so
// both act on the same state.
LockstepOutcome runLockstep(psx::R3000Cpu& reference, psx::R3000BlockEngine& candidate,
                            std::uint64_t maxSteps, std::uint32_t maxRun, std::uint32_t seed,
                            const std::uint8_t* stops) {
    return lockstep(
        reference, candidate.cpu(),
        [&candidate](std::uint32_t limit, const std::uint8_t* runStops) {
            return candidate.run(limit, runStops);
        },
        maxSteps, maxRun, seed, stops);
}

RandomStreamCampaign runRandomStreams(std::uint32_t seeds, std::size_t length, const RandomStreamLockstep& lockstep) {
    RandomStreamCampaign campaign;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        const RandomGuestProgram program = makeRandomGuestProgram(seed, length);
        psx::R3000Cpu reference;
        placeRandomGuestProgram(reference, program, seed);
        const auto stops = makeStops();
        // Seeds 2, 4, 6 and so on get stops and seeds 3, 6, 9 and so on get short runs, so seed 6
        // is the first to combine both.
        if (seed % 2 == 0) {
            std::mt19937 random(seed);
            for (int i = 0; i < 40; ++i) {
                // length must not be zero. Draws may repeat, so 40 is the upper bound on distinct
                // stops in the code.
                setStop(stops.get(), RandomGuestProgram::kCode + 4 * static_cast<std::uint32_t>(random() % length));
            }
            setStop(stops.get(), RandomGuestProgram::kHandler);
        }
        const LockstepOutcome outcome = lockstep(reference, program, seed, seed % 3 == 0 ? 4 : 200, stops.get());
        campaign.steps += outcome.steps;
        campaign.runs += outcome.runs;
        // The mask keeps the index inside the 16 entries and matches the one in endedIn. A
        // disagreeing seed is counted too, as the totals are updated before the break.
        ++campaign.endings[static_cast<std::uint32_t>(outcome.state) & 15u];
        if (!outcome.difference.empty()) {
            campaign.difference = "seed " + std::to_string(seed) + ": " + outcome.difference;
            break;
        }
    }
    return campaign;
}

} // namespace cx::test::lockstep
