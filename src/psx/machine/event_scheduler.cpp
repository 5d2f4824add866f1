/*
 * Keeps a bounded list of future events in firing order, so a consumer only has to look at entry
 * 0. Insertion shifts later entries up; removal, by sequence or from the front, shifts them down
 * and zeroes the freed slot. List, clock and sequence counter form one plain record, which
 * validatedCopy checks before it overwrites the destination.
 */
#include "psx/machine/event_scheduler.h"

#include <algorithm>
#include <limits>

namespace cx::psx {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

} // namespace

std::uint64_t EventScheduler::schedule(std::uint64_t delay, ScheduledEventKind kind, std::uint8_t channel,
                                       std::uint64_t payload) noexcept {
    // Saturates instead of wrapping: with now = 100 and delay = kMax - 50 the sum would wrap to
    // 49, so the event is put on cycle kMax.
    const std::uint64_t due = delay > kMax - now ? kMax : now + delay;
    // Stopping at kMax keeps the increment below from wrapping the counter to 0, the value that
    // reports failure.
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
            // The defaulted comparison covers free slots too, so a stale entry left here would
            // make two otherwise equal schedulers differ.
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
        // The order check lets equal sequences through when their due cycles differ, so each
        // earlier entry is compared; cancel relies on a sequence naming one entry.
        for (std::size_t j = 0; j < i; ++j) {
            if (source.entries[j].sequence == entry.sequence) {
                return false;
            }
        }
    }
    destination = source;
    return true;
}

} // namespace cx::psx
