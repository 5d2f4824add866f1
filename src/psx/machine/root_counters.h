#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

namespace cx::psx {

// One of the PSX's three 16-bit root counters (timers). There is no video timing in this machine: the dot
// clock and blanking sources never tick.
struct RootCounter {
    std::uint16_t count = 0;
    std::uint16_t target = 0;
    // 0 sync enable, 1..2 sync mode, 3 reset at target, 4 IRQ at target, 5 IRQ at 0xFFFF, 6 repeat, 7 toggle,
    // 8..9 clock source, 10 IRQ request (0 = requested in toggle mode), 11 target reached, 12 0xFFFF reached.
    std::uint16_t mode = 0x0400;
    std::uint8_t prescaler = 0; // counter 2: phase 0..7 of the system clock divided by 8
    bool firedOnce = false;     // without repeat, no further interrupt until the mode is written

    bool operator==(const RootCounter&) const = default;
};

using RootCounters = std::array<RootCounter, 3>;
static_assert(std::is_trivially_copyable_v<RootCounters>);

void resetRootCounters(RootCounters& counters) noexcept;

// offset: from io_reg::kRootCounterBase, with its low two bits clear. The registers are 16 bits wide. Reading a mode
// clears its reached bits. False for the unused fourth word of each counter and beyond the three counters.
bool readRootCounterRegister(RootCounters& counters, std::uint32_t offset, std::uint32_t& value) noexcept;
// value and laneMask are already shifted to the byte lanes the access covers.
bool writeRootCounterRegister(RootCounters& counters, std::uint32_t offset, std::uint32_t value,
                              std::uint32_t laneMask) noexcept;

// Advances all three counters by this many hardware cycles in closed form; bit n of the result is set when
// counter n raised an interrupt.
std::uint32_t advanceRootCounters(RootCounters& counters, std::uint64_t cycles) noexcept;

} // namespace cx::psx
