#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace cx::psx {

enum class ScheduledEventKind : std::uint8_t {
    DmaComplete = 0,  // a DMA transfer's data moves and its channel completes
    CdRomCommand = 1, // a CD-ROM command's next response stage
    CdRomSector = 2,  // a CD-ROM sector arrives
};

struct ScheduledEvent {
    std::uint64_t dueCycle = 0; // machine time in CPU cycles
    std::uint64_t sequence = 0; // unique, never 0; orders events due on the same cycle
    std::uint64_t payload = 0;  // CD-ROM kinds: the generation the event belongs to; DMA: 0
    ScheduledEventKind kind = ScheduledEventKind::DmaComplete;
    std::uint8_t channel = 0; // DMA channel 0..6; 0 for the CD-ROM kinds

    bool operator==(const ScheduledEvent&) const = default;
};

// The machine's clock in CPU cycles and its short list of future events, kept sorted by (due cycle, sequence)
// so that only the first entry needs looking at. Plain data: a machine state copies it whole.
struct EventScheduler {
    static constexpr std::size_t kCapacity = 32;

    std::uint64_t now = 0;
    std::uint64_t nextSequence = 1;
    std::array<ScheduledEvent, kCapacity> entries{}; // the first count in use; free slots all zero
    std::uint8_t count = 0;

    // The event's sequence, or 0 when the list is full or the sequences are exhausted.
    std::uint64_t schedule(std::uint64_t delay, ScheduledEventKind kind, std::uint8_t channel,
                           std::uint64_t payload) noexcept;
    // Removes the event with this sequence; false for 0 or an absent sequence.
    bool cancel(std::uint64_t sequence) noexcept;
    // Removes and returns the first (earliest) entry; count must be non-zero.
    ScheduledEvent takeFirst() noexcept;

    // Copies source into destination when it is a well-formed scheduler record; false leaves destination as
    // it was.
    static bool validatedCopy(EventScheduler& destination, const EventScheduler& source) noexcept;

    bool operator==(const EventScheduler&) const = default;
};
static_assert(std::is_trivially_copyable_v<EventScheduler>);

} // namespace cx::psx
