#pragma once

#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/executable/psx_executable.h"

#include <memory>

namespace cx::bench {

// A VM at the bridge's clock scale over a blank executable: 2 KB of zeroed text at 0x80010000, the stack
// below 0x801FF100.
inline std::unique_ptr<game::LegacyGameplayVm> makeBlankVm() {
    psx::PsxExecutable exe;
    exe.initialPc = 0x80010000;
    exe.textAddress = 0x80010000;
    exe.textSize = 2048;
    exe.stackAddress = 0x801FF000;
    exe.stackSize = 0x100;
    exe.bytes.assign(psx::kPsxExeHeaderSize + exe.textSize, 0);
    return std::make_unique<game::LegacyGameplayVm>(exe, 1, 1);
}

} // namespace cx::bench
