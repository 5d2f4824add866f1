// The machine's timeline: carrying out the events that fall due, and keeping the scheduler's CD-ROM events in
// line with the drive's requests.

#include "psx/machine/psx_machine.h"

#include <algorithm>
#include <array>

namespace cx::psx {

// Routes a due event to its device. CD-ROM events use channel 0 only, and their payload is the
// generation number under which the drive asked for them.
void PsxMachine::dispatchScheduledEvent(const ScheduledEvent& event) {
    switch (event.kind) {
    case ScheduledEventKind::DmaComplete:
        dispatchDmaComplete(event);
        break;
    case ScheduledEventKind::CdRomCommand:
        if (event.channel != 0) {
            return;
        }
        cdrom.runCommandStage(event.payload);
        afterCdRomAccess();
        break;
    case ScheduledEventKind::CdRomSector:
        if (event.channel != 0) {
            return;
        }
        cdrom.deliverSector(event.payload);
        afterCdRomAccess();
        break;
    default:
        return;
    }
    // Needed after a DMA completion as well: its failure paths return without this update, and
    // startReadyDmaTransfers can change the DMA line after it.
    updateInterruptLine();
}

// Leaves at most one command and one sector event, each matching the drive's current generation.
// With generation 7 pending and events for 6 and 7 queued, 6 is cancelled and 7 keeps its due
// cycle, so repeated calls do not postpone it.
void PsxMachine::syncCdRomEvents() {
    const CdRomControllerState& cd = cdrom.state;
    std::array<std::uint64_t, EventScheduler::kCapacity> stale; // the first staleCount are set
    std::size_t staleCount = 0;
    bool commandKept = false;
    bool sectorKept = false;
    const std::size_t used = std::min<std::size_t>(scheduler.count, EventScheduler::kCapacity);
    for (std::size_t i = 0; i < used; ++i) {
        const ScheduledEvent& entry = scheduler.entries[i];
        bool* kept = nullptr;
        bool current = false;
        if (entry.kind == ScheduledEventKind::CdRomCommand) {
            kept = &commandKept;
            current = cd.commandPending && entry.payload == cd.commandGeneration;
        } else if (entry.kind == ScheduledEventKind::CdRomSector) {
            kept = &sectorKept;
            current = cd.sectorPending && entry.payload == cd.sectorGeneration;
        } else {
            continue;
        }
        if (!*kept && current && entry.channel == 0) {
            *kept = true;
        } else {
            stale[staleCount++] = entry.sequence;
        }
    }
    // Cancelling waits until the scan is over, since it changes the scheduler whose entries the
    // scan reads by index. The array cannot overflow: the scan visits at most kCapacity entries.
    for (std::size_t i = 0; i < staleCount; ++i) {
        scheduler.cancel(stale[i]);
    }
    // Reached with nothing kept when the request is new or its generation has moved on; the delay
    // then counts from now.
    if (cd.commandPending && !commandKept) {
        scheduler.schedule(cpuCyclesFor(cd.commandDelay), ScheduledEventKind::CdRomCommand, 0,
                           cd.commandGeneration);
    }
    if (cd.sectorPending && !sectorKept) {
        scheduler.schedule(cpuCyclesFor(cd.sectorDelay), ScheduledEventKind::CdRomSector, 0,
                           cd.sectorGeneration);
    }
}

} // namespace cx::psx
