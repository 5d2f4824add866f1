/*
 * Steps a guest core until it returns to the sentinel address, ends in another state or uses up
 * its instruction budget, and loads an executable file into a core.
 */
#include "support/guest_runner.h"

#include "psx/psx_executable.h"
#include "support/temp_dir.h"

namespace cx::test {

GuestRun runGuest(psx::R3000Cpu& cpu, std::uint64_t maxInstructions) {
    using psx::R3000RunState;
    GuestRun run;
    while (run.instructions < maxInstructions) {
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
    // Also reached when the last budgeted instruction lands on the sentinel, since the budget is
    // tested first.
    run.state = R3000RunState::InstructionBudget;
    return run;
}

void loadGuestProgram(psx::R3000Cpu& cpu, const char* path) {
    cpu.loadExecutable(psx::parsePsxExecutable(readFile(path)));
}

} // namespace cx::test
