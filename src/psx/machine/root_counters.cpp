/*
 * Models three 16-bit timers without stepping them cycle by cycle. An advance first turns elapsed
 * cycles into ticks for each counter, then computes by division the new count, how often the
 * target and 0xFFFF were reached, and whether an interrupt results. Register reads and writes act
 * on the same counter records: reading a mode clears its reached bits, and writing one restarts
 * the counter and re-arms its one-shot interrupt.
 */
#include "psx/machine/root_counters.h"

#include "psx/machine/io_registers.h"

#include <algorithm>

namespace cx::psx {
namespace {

// Mode register bits.
constexpr std::uint16_t kSyncEnable = 1u << 0;
constexpr std::uint16_t kResetAtTarget = 1u << 3;
constexpr std::uint16_t kIrqAtTarget = 1u << 4;
constexpr std::uint16_t kIrqAtMax = 1u << 5;
constexpr std::uint16_t kRepeat = 1u << 6;
constexpr std::uint16_t kToggle = 1u << 7;
constexpr std::uint16_t kIrqRequest = 1u << 10; // reads 0 while requested in toggle mode
constexpr std::uint16_t kTargetReached = 1u << 11;
constexpr std::uint16_t kMaxReached = 1u << 12;

constexpr std::uint32_t kWrap = 0x10000;
constexpr std::uint32_t kRegistersSize = io_reg::kRootCounterEnd - io_reg::kRootCounterBase;

// The ticks counter `index` receives from k system clock cycles. Dot clock, blanking and the
// synchronisation modes that wait for blanking never tick here.
std::uint64_t ticksFor(RootCounter& counter, unsigned index, std::uint64_t k) noexcept {
    const std::uint16_t mode = counter.mode;
    const bool synchronised = (mode & kSyncEnable) != 0;
    const unsigned syncMode = (mode >> 1) & 3u;
    switch (index) {
    case 0: {
        const unsigned source = (mode >> 8) & 3u;
        // Synchronisation modes 0 and 1 run freely, because the blanking that would reset the
        // count does not occur here.
        if (source == 1 || source == 3 || (synchronised && syncMode >= 2)) {
            return 0; // dot clock, or paused until blanking
        }
        return k;
    }
    case 1:
        if ((mode & 0x0100) != 0 || (synchronised && syncMode >= 2)) {
            return 0; // horizontal-blank clock, or paused until blanking
        }
        return k;
    default: {
        if (synchronised && (syncMode == 0 || syncMode == 3)) {
            return 0; // stopped
        }
        if ((mode & 0x0200) == 0) {
            return k;
        }
        // System clock / 8; split k so that the sum cannot overflow.
        const std::uint64_t phase = counter.prescaler + (k & 7u);
        // Phase 5 with k = 20 gives 5 + 4 = 9: the new phase is 1 and the result is 2 + 1 = 3
        // ticks, the same as 25 / 8 with remainder 1. This makes the call change the counter, so
        // it must run once per advance.
        counter.prescaler = static_cast<std::uint8_t>(phase & 7u);
        return (k >> 3) + (phase >> 3);
    }
    }
}

// Applies t > 0 ticks; true when the counter raises an interrupt.
bool tickCounter(RootCounter& counter, std::uint64_t t) noexcept {
    const std::uint32_t c = counter.count;
    const std::uint32_t target = counter.target;
    // Ticks until the count equals the target, and until it reaches 0xFFFF (a full turn when already there).
    const std::uint64_t d = c < target ? target - c : target + kWrap - c;
    const std::uint64_t f = c == 0xFFFF ? kWrap : 0xFFFFu - c;
    if (t < d && t < f) {
        counter.count = static_cast<std::uint16_t>(c + t); // reaches neither: no wrap either
        return false;
    }

    std::uint16_t mode = counter.mode;
    std::uint64_t targetHits = 0;
    std::uint64_t maxHits = 0;
    std::uint64_t newCount = 0;
    if ((mode & kResetAtTarget) == 0) {
        // Without a reset both points come round every 0x10000 ticks. From 0 with target 100,
        // 65736 ticks reach the target twice and 0xFFFF once, and leave the count at 200.
        targetHits = t < d ? 0 : (t - d) / kWrap + 1;
        maxHits = t < f ? 0 : (t - f) / kWrap + 1;
        newCount = (c + (t & 0xFFFFu)) & 0xFFFFu;
    } else if (t < d) {
        // The count started at or above the target and passes 0xFFFF on its way round, but has not
        // reached the target yet.
        newCount = (c + t) & 0xFFFFu;
        maxHits = 1; // t >= f here
    } else {
        // The count runs 0 .. target - 1 (the full range for target 0) after the first reset.
        const std::uint64_t period = target == 0 ? kWrap : target;
        const std::uint64_t after = t - d;
        // From 90 with target 100, 215 ticks give d = 10 and after = 205: the count ends at 5
        // after 3 hits. The count is reset on the tick that reaches the target.
        newCount = after % period;
        targetHits = after / period + 1;
        if (target == 0xFFFF) {
            maxHits = targetHits; // the reset happens where the count would reach 0xFFFF
        } else if (target == 0) {
            // Adds up the full turns after the first reset, the pass through 0xFFFF before that
            // reset, and a last turn standing exactly on 0xFFFF. From 0, 0x1FFFF ticks give 0 + 1
            // + 1 = 2.
            maxHits = after / period + (d >= f ? 1 : 0) + (newCount == 0xFFFF ? 1 : 0);
        } else {
            // Once reset, the count stays below the target, so 0xFFFF can be met only before the
            // first reset.
            maxHits = d >= f ? 1 : 0;
        }
    }
    counter.count = static_cast<std::uint16_t>(newCount);
    if (targetHits != 0) {
        mode |= kTargetReached;
    }
    if (maxHits != 0) {
        mode |= kMaxReached;
    }

    const std::uint64_t targetEvents = (mode & kIrqAtTarget) != 0 ? targetHits : 0;
    const std::uint64_t maxEvents = (mode & kIrqAtMax) != 0 ? maxHits : 0;
    const std::uint64_t events = target == 0xFFFF && targetEvents != 0 && maxEvents != 0
                                     ? std::max(targetEvents, maxEvents) // the same moments
                                     : targetEvents + maxEvents;
    bool raised = false;
    // Without repeat, firedOnce lets one event through until the mode is written again, and any
    // further events in this advance are dropped.
    if (events != 0 && ((mode & kRepeat) != 0 || !counter.firedOnce)) {
        counter.firedOnce = true;
        const std::uint64_t effective = (mode & kRepeat) != 0 ? events : 1;
        if ((mode & kToggle) != 0) {
            // In toggle mode the interrupt is the change of the request bit from 1 to 0. Starting
            // at 1, 3 events run 1, 0, 1, 0: it is raised and ends at 0. Starting at 0, a single
            // event only returns the bit to 1.
            raised = (mode & kIrqRequest) != 0 || effective >= 2;
            if ((effective & 1u) != 0) {
                mode ^= kIrqRequest;
            }
        } else {
            mode |= kIrqRequest;
            raised = true;
        }
    }
    counter.mode = mode;
    return raised;
}

} // namespace

void resetRootCounters(RootCounters& counters) noexcept {
    counters.fill(RootCounter{});
}

bool readRootCounterRegister(RootCounters& counters, std::uint32_t offset, std::uint32_t& value) noexcept {
    if (offset >= kRegistersSize) {
        return false;
    }
    // Each counter takes 16 bytes: offset 0x14 is counter 1, register 0x4. The range check above
    // keeps the index inside the array.
    RootCounter& counter = counters[offset >> 4];
    switch (offset & 0xCu) {
    case 0x0:
        value = counter.count;
        return true;
    case 0x4:
        value = counter.mode;
        // value was taken first, so the reader still sees the bits that are cleared here.
        counter.mode &= static_cast<std::uint16_t>(~(kTargetReached | kMaxReached));
        return true;
    case 0x8:
        value = counter.target;
        return true;
    default:
        return false;
    }
}

bool writeRootCounterRegister(RootCounters& counters, std::uint32_t offset, std::uint32_t value,
                              std::uint32_t laneMask) noexcept {
    if (offset >= kRegistersSize) {
        return false;
    }
    RootCounter& counter = counters[offset >> 4];
    const auto merge = [&](std::uint16_t old) {
        // Bytes outside the access keep their old value: 0x1234 with lane mask 0x00FF and value
        // 0x56 becomes 0x1256.
        return static_cast<std::uint16_t>((old & ~laneMask) | (value & laneMask));
    };
    switch (offset & 0xCu) {
    case 0x0:
        counter.count = merge(counter.count);
        return true;
    case 0x4:
        // Even a write to one byte of the mode restarts the count and the divider. The request bit
        // returns to 1, its idle level in toggle mode.
        counter.count = 0;
        counter.prescaler = 0;
        counter.firedOnce = false;
        counter.mode =
            static_cast<std::uint16_t>((merge(counter.mode) & ~(kTargetReached | kMaxReached)) | kIrqRequest);
        return true;
    case 0x8:
        counter.target = merge(counter.target);
        return true;
    default:
        return false;
    }
}

std::uint32_t advanceRootCounters(RootCounters& counters, std::uint64_t cycles) noexcept {
    if (cycles == 0) {
        return 0;
    }
    std::uint32_t raised = 0;
    for (unsigned n = 0; n < counters.size(); ++n) {
        const std::uint64_t ticks = ticksFor(counters[n], n, cycles);
        // tickCounter must not be called with 0 ticks, so a stopped counter, or a divider that has
        // not filled up, is left out.
        if (ticks != 0 && tickCounter(counters[n], ticks)) {
            raised |= 1u << n;
        }
    }
    return raised;
}

} // namespace cx::psx
