/*
 * Runs guest code on the emulated core for a test, within an instruction budget, and loads the
 * executable to run. Both loops add up what each step reports and copy the state of a step that
 * stops; the budget is looked at only between steps.
 */
#include "support/machine/guest_runner.h"

#include "psx/executable/psx_executable.h"
#include "support/temp_dir.h"

#include <algorithm>

namespace cx::test {

GuestRun runGuest(psx::R3000Cpu& cpu, std::uint64_t maxInstructions) {
    using psx::R3000RunState;
    GuestRun run;
    while (run.instructions < maxInstructions) {
        // The sentinel is tested before the step, so nothing is executed at that address. The
        // budget comes first: a guest that reaches the sentinel with its last allowed instruction
        // ends as InstructionBudget.
        if (cpu.registers().words[psx::R3000Registers::kPc] == psx::R3000Cpu::kReturnSentinel) {
            cpu.flushLoadDelays();
            run.state = R3000RunState::Returned;
            return run;
        }
        run.last = cpu.step();
        run.instructions += run.last.instructions;
        if (run.last.state != R3000RunState::Running) {
            run.state = run.last.state;
            return run;
        }
    }
    run.state = R3000RunState::InstructionBudget;
    return run;
}

GuestRun runGuestWithMachine(psx::R3000Cpu& cpu, psx::PsxMachine& machine, std::uint64_t maxInstructions) {
    using psx::R3000RunState;
    GuestRun run;
    while (run.instructions < maxInstructions) {
        run.last = cpu.step();
        run.instructions += run.last.instructions;
        if (run.last.state != R3000RunState::Running) {
            run.state = run.last.state;
            return run;
        }
        // Reached only after a step that leaves the guest running.
        machine.addExecutedCycles(std::max<std::uint64_t>(run.last.instructions, 1));
    }
    run.state = R3000RunState::InstructionBudget;
    return run;
}

void loadGuestProgram(psx::R3000Cpu& cpu, const char* path) {
    cpu.loadExecutable(psx::parsePsxExecutable(readFile(path)));
}

} // namespace cx::test
