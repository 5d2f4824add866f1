#include "psx/machine/event_scheduler.h"

#include "psx/machine/psx_machine.h"

#include <algorithm>
#include <limits>

namespace cx::psx {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// A CD-ROM response that finds the previous interrupt still unacknowledged waits this many hardware cycles.
constexpr std::uint32_t kCdRomRetryDelay = 1000;

std::uint64_t nextGeneration(std::uint64_t generation) noexcept {
    return generation == kMax ? 1 : generation + 1;
}

} // namespace

std::uint64_t EventScheduler::schedule(std::uint64_t delay, ScheduledEventKind kind, std::uint8_t channel,
                                       std::uint64_t payload) noexcept {
    const std::uint64_t due = delay > kMax - now ? kMax : now + delay;
    if (count >= kCapacity || nextSequence == 0 || nextSequence == kMax) {
        return 0;
    }
    const std::uint64_t sequence = nextSequence++;
    // A fresh sequence is the largest, so the event goes after every entry due no later than it.
    std::size_t slot = count;
    while (slot > 0 && entries[slot - 1].dueCycle > due) {
        entries[slot] = entries[slot - 1];
        --slot;
    }
    entries[slot] = ScheduledEvent{due, sequence, payload, kind, channel};
    ++count;
    return sequence;
}

bool EventScheduler::cancel(std::uint64_t sequence) noexcept {
    if (sequence == 0) {
        return false;
    }
    const std::size_t used = std::min<std::size_t>(count, kCapacity);
    for (std::size_t i = 0; i < used; ++i) {
        if (entries[i].sequence == sequence) {
            std::copy(entries.begin() + static_cast<std::ptrdiff_t>(i + 1),
                      entries.begin() + static_cast<std::ptrdiff_t>(used),
                      entries.begin() + static_cast<std::ptrdiff_t>(i));
            entries[used - 1] = ScheduledEvent{};
            count = static_cast<std::uint8_t>(used - 1);
            return true;
        }
    }
    return false;
}

ScheduledEvent EventScheduler::takeFirst() noexcept {
    const ScheduledEvent first = entries[0];
    const std::size_t used = std::min<std::size_t>(count, kCapacity);
    std::copy(entries.begin() + 1, entries.begin() + static_cast<std::ptrdiff_t>(used), entries.begin());
    entries[used - 1] = ScheduledEvent{};
    count = static_cast<std::uint8_t>(used - 1);
    return first;
}

bool EventScheduler::validatedCopy(EventScheduler& destination, const EventScheduler& source) noexcept {
    if (source.count > kCapacity || source.nextSequence == 0 || source.nextSequence == kMax) {
        return false;
    }
    for (std::size_t i = 0; i < source.count; ++i) {
        const ScheduledEvent& entry = source.entries[i];
        if (entry.dueCycle < source.now || entry.sequence == 0 || entry.sequence >= source.nextSequence) {
            return false;
        }
        if (i > 0) {
            const ScheduledEvent& previous = source.entries[i - 1];
            if (entry.dueCycle < previous.dueCycle ||
                (entry.dueCycle == previous.dueCycle && entry.sequence < previous.sequence)) {
                return false;
            }
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (source.entries[j].sequence == entry.sequence) {
                return false;
            }
        }
    }
    destination = source;
    return true;
}

void PsxMachine::dispatchScheduledEvent(const ScheduledEvent& event) {
    CdRomControllerState& cd = cdrom.state;
    switch (event.kind) {
    case ScheduledEventKind::DmaComplete:
        dispatchDmaComplete(event);
        break;
    case ScheduledEventKind::CdRomCommand:
        if (event.channel != 0) {
            return;
        }
        if (cd.commandPending && cd.commandGeneration == event.payload) {
            cd.commandDelay = 0;
            cd.commandPending = false;
            if ((cd.interruptFlags & 7u) != 0) {
                // The guest has not acknowledged the previous interrupt: try again later.
                cd.commandDelay = kCdRomRetryDelay;
                cd.commandPending = true;
                cd.commandGeneration = nextGeneration(cd.commandGeneration);
            } else if (cd.stage == 1) {
                cdrom.executeCommand();
            } else if (cd.stage == 2) {
                cdrom.secondResponse();
            }
        }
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
    updateInterruptLine();
}

void PsxMachine::syncCdRomEvents() {
    const CdRomControllerState& cd = cdrom.state;
    std::array<std::uint64_t, EventScheduler::kCapacity> stale{};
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
    for (std::size_t i = 0; i < staleCount; ++i) {
        scheduler.cancel(stale[i]);
    }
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
