#include "psx/machine/root_counters.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace cx::psx {
namespace {

constexpr std::uint32_t kAllLanes = 0xFFFFFFFF;

std::uint32_t readMode(RootCounters& counters, unsigned n) {
    std::uint32_t value = 0;
    EXPECT_TRUE(readRootCounterRegister(counters, 0x10 * n + 4, value));
    return value;
}

void writeMode(RootCounters& counters, unsigned n, std::uint32_t mode) {
    ASSERT_TRUE(writeRootCounterRegister(counters, 0x10 * n + 4, mode, kAllLanes));
}

// Tick-by-tick model of one counter: the hardware's behaviour one clock at a time, without any shortcut.
// Returns the number of interrupts raised.
unsigned referenceCycle(RootCounter& c, unsigned index) {
    const std::uint16_t mode = c.mode;
    const bool sync = (mode & 1) != 0;
    const unsigned syncMode = (mode >> 1) & 3;
    switch (index) {
    case 0:
        if (((mode >> 8) & 1) != 0 || (sync && syncMode >= 2)) {
            return 0;
        }
        break;
    case 1:
        if ((mode & 0x100) != 0 || (sync && syncMode >= 2)) {
            return 0;
        }
        break;
    default:
        if (sync && (syncMode == 0 || syncMode == 3)) {
            return 0;
        }
        if ((mode & 0x200) != 0) {
            c.prescaler = static_cast<std::uint8_t>((c.prescaler + 1) & 7);
            if (c.prescaler != 0) {
                return 0;
            }
        }
        break;
    }

    const std::uint32_t next = c.count + 1u;
    bool targetHit = false;
    bool maxHit = false;
    if ((mode & 0x8) != 0) {
        const std::uint32_t limit = c.target == 0 ? 0x10000u : c.target;
        if (next == limit) {
            targetHit = true;
            maxHit = next == 0xFFFF;
            c.count = 0;
        } else {
            c.count = static_cast<std::uint16_t>(next);
            maxHit = c.count == 0xFFFF;
        }
    } else {
        c.count = static_cast<std::uint16_t>(next);
        targetHit = c.count == c.target;
        maxHit = c.count == 0xFFFF;
    }
    if (targetHit) {
        c.mode |= 0x800;
    }
    if (maxHit) {
        c.mode |= 0x1000;
    }
    const bool event = (targetHit && (mode & 0x10) != 0) || (maxHit && (mode & 0x20) != 0);
    if (!event || ((mode & 0x40) == 0 && c.firedOnce)) {
        return 0;
    }
    c.firedOnce = true;
    if ((mode & 0x80) != 0) { // toggle: the request goes active when bit 10 falls
        const bool wasHigh = (c.mode & 0x400) != 0;
        c.mode ^= 0x400;
        return wasHigh ? 1 : 0;
    }
    c.mode |= 0x400;
    return 1;
}

// Advances both copies by span cycles, one in closed form and one a tick at a time, and compares them.
void expectSameAsReference(RootCounters& fast, RootCounters& slow, std::uint64_t span,
                           const std::string& where) {
    const std::uint32_t mask = advanceRootCounters(fast, span);
    std::uint32_t expectedMask = 0;
    for (unsigned n = 0; n < 3; ++n) {
        unsigned raised = 0;
        for (std::uint64_t i = 0; i < span; ++i) {
            raised += referenceCycle(slow[n], n);
        }
        if (raised != 0) {
            expectedMask |= 1u << n;
        }
    }
    ASSERT_EQ(mask, expectedMask) << where << " span " << span;
    for (unsigned n = 0; n < 3; ++n) {
        ASSERT_EQ(fast[n], slow[n]) << where << " span " << span << " counter " << n << " mode "
                                    << slow[n].mode;
    }
}

TEST(RootCounters, ClosedFormMatchesTickByTickStepping) {
    std::mt19937_64 random(20240611);
    const std::array<std::uint16_t, 8> specialTargets{0, 1, 2, 100, 0x7FFF, 0xFFFE, 0xFFFF, 0x8000};
    for (int trial = 0; trial < 600; ++trial) {
        RootCounters fast{};
        // Any mode bits, including the reached bits and the request bit as a running counter has them; half
        // the time toggle, repeat and both interrupt sources, where the number of events shows in bit 10.
        for (RootCounter& c : fast) {
            c.mode = static_cast<std::uint16_t>(random() & 0x1FFF);
            if ((random() & 1) != 0) {
                c.mode |= 0x00F0;
            }
            c.target = (random() & 1) != 0 ? specialTargets[random() % specialTargets.size()]
                                           : static_cast<std::uint16_t>(random());
            const unsigned where = random() % 4;
            c.count = where == 0   ? c.target
                      : where == 1 ? static_cast<std::uint16_t>(c.target + (random() % 3) - 1)
                      : where == 2 ? 0xFFFF
                                   : static_cast<std::uint16_t>(random());
            c.prescaler = static_cast<std::uint8_t>(random() % 8);
            c.firedOnce = (random() & 1) != 0;
        }
        RootCounters slow = fast;
        for (int step = 0; step < 4; ++step) {
            const unsigned size = random() % 5;
            // The last kind lands next to the moment one counter reaches 0xFFFF after a wrap.
            const std::uint64_t span = size == 0   ? random() % 16
                                       : size == 1 ? random() % 300
                                       : size == 2 ? random() % 0x400
                                       : size == 3 ? random() % 0x30000
                                                   : (0x10000u - fast[random() % 3].count) + 0xFFFFu +
                                                         0x10000u * (random() % 2) + random() % 3 - 1;
            expectSameAsReference(fast, slow, span,
                                  "trial " + std::to_string(trial) + " step " + std::to_string(step));
        }
    }
}

TEST(RootCounters, ClosedFormMatchesTickByTickAtTheWrapMoments) {
    struct Case {
        std::uint16_t mode;
        std::uint16_t target;
        std::uint16_t count;
        std::uint64_t span;
    };
    // Toggle, repeat and IRQ at 0xFFFF (0x00E0), so that the parity of the hits shows in bit 10.
    const Case cases[] = {
        {0x00E8, 0, 0, 0x1FFFF},      // reset at target 0: reaches 0xFFFF, wraps, reaches it again
        {0x00E8, 0, 0, 0x1FFFE},      //
        {0x00E8, 0, 0xFFFF, 0x10000}, //
        {0x00F8, 0xFFFF, 0, 0x2FFFD}, // target 0xFFFF: the two sources are the same moments
        {0x00F0, 0xFFFF, 0xFFFF, 0x20000},
        {0x00E8, 100, 200, 0xFF9C}, // above the target: runs through 0xFFFF before the first reset
        {0x00F8, 100, 200, 0xFF9B},
        {0x00E0, 0, 0xFFFF, 0x30000},
    };
    for (const Case& c : cases) {
        RootCounters fast{};
        fast[0].mode = c.mode | 0x400;
        fast[0].target = c.target;
        fast[0].count = c.count;
        RootCounters slow = fast;
        expectSameAsReference(fast, slow, c.span, "mode " + std::to_string(c.mode));
    }
}

TEST(RootCounters, ResetAtTargetCountsWrapsAndRaisesOncePerAdvance) {
    // Mode 0x0018: reset at target, IRQ at target, one interrupt only; 0x0058 adds repeat.
    RootCounters counters{};
    EXPECT_EQ(readMode(counters, 0), 0x0400u);
    writeMode(counters, 0, 0x0018);
    ASSERT_TRUE(writeRootCounterRegister(counters, 0x8, 100, kAllLanes));
    EXPECT_EQ(advanceRootCounters(counters, 250), 1u); // two target hits, one interrupt
    EXPECT_EQ(counters[0].count, 50);
    EXPECT_EQ(readMode(counters, 0) & 0x0800u, 0x0800u);
    EXPECT_EQ(readMode(counters, 0) & 0x0800u, 0u);    // cleared by the first read
    EXPECT_EQ(advanceRootCounters(counters, 250), 0u); // without repeat nothing more
    EXPECT_EQ(readMode(counters, 0) & 0x0800u, 0x0800u);

    writeMode(counters, 0, 0x0058);
    EXPECT_EQ(advanceRootCounters(counters, 250), 1u);
    EXPECT_EQ(advanceRootCounters(counters, 250), 1u);
}

TEST(RootCounters, ClockSourcesAndSynchronisation) {
    struct Case {
        unsigned counter;
        std::uint16_t mode;
        std::uint64_t cycles;
        std::uint16_t count;
    };
    const Case cases[] = {
        {2, 0x0200, 7, 0},     // system clock / 8
        {2, 0x0200, 8, 1},     //
        {2, 0x0200, 801, 100}, //
        {2, 0x0001, 500, 0},   // sync mode 0 stops counter 2
        {2, 0x0007, 500, 0},   // and sync mode 3
        {2, 0x0003, 500, 500}, // sync mode 1 counts
        {1, 0x0100, 500, 0},   // horizontal-blank clock
        {1, 0x0200, 500, 500}, // bit 9 alone keeps counter 1 on the system clock
        {0, 0x0100, 500, 0},   // dot clock
        {0, 0x0200, 500, 500}, //
        {0, 0x0005, 500, 0},   // sync mode 2 waits for blanking
        {0, 0x0003, 500, 500}, // sync mode 1 counts
        {1, 0x0007, 500, 0},   //
    };
    for (const Case& c : cases) {
        RootCounters counters{};
        writeMode(counters, c.counter, c.mode);
        advanceRootCounters(counters, c.cycles);
        EXPECT_EQ(counters[c.counter].count, c.count) << "counter " << c.counter << " mode " << c.mode;
    }

    // The divided clock keeps its phase across advances.
    RootCounters counters{};
    writeMode(counters, 2, 0x0200);
    advanceRootCounters(counters, 7);
    EXPECT_EQ(counters[2].count, 0);
    advanceRootCounters(counters, 1);
    EXPECT_EQ(counters[2].count, 1);
}

TEST(RootCounters, ModeWriteRestartsTheCounter) {
    RootCounters counters{};
    counters[1].count = 1234;
    counters[1].prescaler = 5;
    counters[1].firedOnce = true;
    counters[1].mode = 0x1C00;
    writeMode(counters, 1, 0x1800 | 0x0050);
    EXPECT_EQ(counters[1], (RootCounter{0, 0, 0x0450, 0, false}));

    // A byte write merges into its lane; the upper half of a word write is dropped.
    ASSERT_TRUE(writeRootCounterRegister(counters, 0x18, 0x3400, 0x0000FF00));
    ASSERT_TRUE(writeRootCounterRegister(counters, 0x18, 0x00000012, 0x000000FF));
    EXPECT_EQ(counters[1].target, 0x3412);
    ASSERT_TRUE(writeRootCounterRegister(counters, 0x10, 0xABCD5678, kAllLanes));
    EXPECT_EQ(counters[1].count, 0x5678);

    std::uint32_t value = 0;
    EXPECT_FALSE(readRootCounterRegister(counters, 0x0C, value));
    EXPECT_FALSE(writeRootCounterRegister(counters, 0x2C, 1, kAllLanes));
    EXPECT_FALSE(readRootCounterRegister(counters, 0x30, value));
}

TEST(RootCounters, ToggleModeFlipsTheRequestBit) {
    // Mode 0x00D8: toggle, repeat, IRQ at target, reset at target; target 10.
    RootCounters counters{};
    writeMode(counters, 0, 0x00D8);
    ASSERT_TRUE(writeRootCounterRegister(counters, 0x8, 10, kAllLanes));
    const struct {
        std::uint32_t mask;
        std::uint32_t requestBit;
    } expected[] = {{1, 0}, {0, 0x400}, {1, 0}, {0, 0x400}};
    for (const auto& e : expected) {
        EXPECT_EQ(advanceRootCounters(counters, 10), e.mask);
        EXPECT_EQ(counters[0].mode & 0x400u, e.requestBit);
    }
    // Two hits in one advance flip the bit twice and still raise the interrupt.
    EXPECT_EQ(advanceRootCounters(counters, 20), 1u);
    EXPECT_EQ(counters[0].mode & 0x400u, 0x400u);
}

} // namespace
} // namespace cx::psx
