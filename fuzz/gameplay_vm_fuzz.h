#pragma once

#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/executable/psx_executable.h"

#include <cstdint>
#include <vector>

namespace cx::fuzz {

// A blank executable whose 2 KB of text start at 0x80010000.
inline psx::PsxExecutable blankFuzzExecutable() {
    psx::PsxExecutable exe;
    exe.initialPc = 0x80010000;
    exe.textAddress = 0x80010000;
    exe.textSize = 2048;
    exe.stackAddress = 0x801FFF00;
    exe.stackSize = 0xF0;
    exe.bytes.assign(psx::kPsxExeHeaderSize + exe.textSize, 0);
    return exe;
}

// One VM for the whole fuzzing run (building one per input would dominate the run), over the blank
// executable.
inline game::LegacyGameplayVm& sharedGameplayVm() {
    static game::LegacyGameplayVm vm(blankFuzzExecutable(), 1, 1);
    return vm;
}

} // namespace cx::fuzz
