/*
 * Compares two machines part by part and returns at the first mismatch, so the text names a single
 * part even when several differ.
 */
#include "support/lockstep/machine_lockstep.h"

namespace cx::test::lockstep {

std::string machineDifference(const psx::PsxMachine& a, const psx::PsxMachine& b) {
    if (!(a.scheduler == b.scheduler)) {
        // The mismatch may lie elsewhere in the scheduler, so the two times printed here can be
        // equal.
        return "scheduler (now " + std::to_string(a.scheduler.now) + " against " +
               std::to_string(b.scheduler.now) + ")";
    }
    if (a.pendingCycles != b.pendingCycles) {
        return "pending cycles " + std::to_string(a.pendingCycles) + " against " +
               std::to_string(b.pendingCycles);
    }
    if (a.interruptStatus != b.interruptStatus || a.interruptMask != b.interruptMask) {
        return "interrupt controller";
    }
    if (!(a.dma == b.dma)) {
        return "DMA";
    }
    if (!(a.rootCounters == b.rootCounters)) {
        return "root counters";
    }
    return {};
}

} // namespace cx::test::lockstep
