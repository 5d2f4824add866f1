#pragma once

#include "psx/machine/psx_machine.h"
#include "psx/cpu/r3000_cpu.h"

#include <algorithm>
#include <cstdlib>

namespace cx::fuzz {

// What must hold of a machine between any two operations: every started DMA channel has its completion event
// in the scheduler, and the core's interrupt request (Cause bit 10) follows I_STAT & I_MASK. Aborts
// otherwise.
inline void checkDmaEventsAndInterruptRequest(const psx::PsxMachine& m, const psx::R3000Cpu& core) {
    const psx::EventScheduler& s = m.scheduler;
    for (const auto& channel : m.dma.channels) {
        if (channel.pendingCompletion != 0 &&
            std::none_of(s.entries.begin(), s.entries.begin() + s.count,
                         [&](const auto& e) { return e.sequence == channel.pendingCompletion; })) {
            std::abort();
        }
    }
    const bool requested = (core.registers().words[psx::R3000Registers::kCause] & (1u << 10)) != 0;
    if (requested != ((m.interruptStatus & m.interruptMask) != 0)) {
        std::abort();
    }
}

} // namespace cx::fuzz
