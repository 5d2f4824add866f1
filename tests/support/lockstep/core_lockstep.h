#pragma once

#include "psx/cpu/r3000_block_engine.h"
#include "psx/cpu/r3000_cpu.h"
#include "support/lockstep/random_guest_program.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The lockstep check of the guest core: one core takes single steps (the reference), the other runs of many
// steps, and after every run the two are compared whole.
namespace cx::test::lockstep {

// The first difference between two cores (registers, load-delay records, RAM, scratchpad, I/O backing), as
// a text naming what differs; empty when they are the same.
std::string coreDifference(const psx::R3000Cpu& reference, const psx::R3000Cpu& candidate);
// The same for the register file and load-delay records alone.
std::string registerDifference(const psx::R3000Cpu& reference, const psx::R3000Cpu& candidate);

// A table of stops for runs (R3000Cpu::kRunStopEntries bytes, none set), and a stop set at a PC of KSEG0 RAM.
std::unique_ptr<std::uint8_t[]> makeStops();
void setStop(std::uint8_t* stops, std::uint32_t pc);
// Writes the code at the address and puts PC there, gp 0 and sp near the top of RAM; false when a word could
// not be written.
bool placeCode(psx::R3000Cpu& cpu, std::uint32_t address, const std::vector<std::uint32_t>& code);

struct LockstepOutcome {
    std::uint64_t steps = 0;                                // steps both cores took
    std::uint64_t runs = 0;                                 // runs the candidate made that took a step
    psx::R3000RunState state = psx::R3000RunState::Running; // how the program ended; Running: maxSteps
    std::string difference; // the first disagreement, with the step count; empty when there was none
};

// Runs candidate by runs of 1..maxRun steps (lengths drawn from seed) and reference by single steps from the
// same state, until a step fails or maxSteps are taken. After each run, compares the run's result with the
// reference steps' and the registers, and the memories too every 65536 steps and at the end; checks that no
// step but a run's first starts at a stop. Where the run takes no step (its PC is a stop or outside the
// cached view of RAM), both cores take one single step.
LockstepOutcome runLockstep(psx::R3000Cpu& reference, psx::R3000Cpu& candidate, std::uint64_t maxSteps,
                            std::uint32_t maxRun, std::uint32_t seed, const std::uint8_t* stops = nullptr);
// The same with the block engine's runs over its core as the candidate.
LockstepOutcome runLockstep(psx::R3000Cpu& reference, psx::R3000BlockEngine& candidate,
                            std::uint64_t maxSteps, std::uint32_t maxRun, std::uint32_t seed,
                            const std::uint8_t* stops = nullptr);

// What a campaign over seeded random streams saw, summed over its seeds.
struct RandomStreamCampaign {
    std::uint64_t steps = 0;
    std::uint64_t runs = 0;
    std::array<std::uint32_t, 16> endings{}; // seeds by the run state they ended in
    std::string difference;                  // the first disagreement with its seed; empty when all agreed

    std::uint32_t endedIn(psx::R3000RunState state) const {
        return endings[static_cast<std::uint32_t>(state) & 15u];
    }
};

// The most steps one seed of a random-stream campaign takes.
inline constexpr std::uint64_t kRandomStreamSteps = 100'000;

// One seed's lockstep for a candidate engine: it places the program on a core of its own and runs the lockstep
// against the reference (already placed) for kRandomStreamSteps, with the run length bound, seed and stops given.
using RandomStreamLockstep =
    std::function<LockstepOutcome(psx::R3000Cpu& reference, const RandomGuestProgram& program, std::uint32_t seed,
                                  std::uint32_t maxRun, const std::uint8_t* stops)>;

// Seeds 1..seeds over streams of length instructions (loads and branches in delay slots, faults, COP0 and COP2,
// accesses outside RAM): every second seed has 40 stops scattered through the code and one on the interrupt
// handler, every third seed runs at most 4 steps at a time (else 200). Stops at the first seed that disagrees.
RandomStreamCampaign runRandomStreams(std::uint32_t seeds, std::size_t length, const RandomStreamLockstep& lockstep);

} // namespace cx::test::lockstep
