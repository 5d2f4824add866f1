/*
 * Checks the processor core's register file: call setup, load delay slots, register reset, the GTE
 * view and the initial state of RAM. Tests that must show what a call changed start from
 * fillRegisters, which gives the registers recognisable values and arms both load slots, and
 * compare whole register files where nothing else may change. Call setup is also checked through
 * guest memory, because arguments past the fourth go to the guest stack. A refused call has to
 * leave both registers and memory as they were.
 */
#include "psx/cpu/r3000_cpu.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace cx::psx {
namespace {

using R = R3000Registers;

// A register file where every word differs from its index, so a wrong or stray write shows.
bool allZero(std::span<const std::uint8_t> bytes) {
    // all_of is true for an empty range, so an empty view would pass; the RAM test asserts the
    // size first.
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

void fillRegisters(R3000Cpu& cpu, std::uint32_t sp) {
    R& r = cpu.registers();
    for (std::size_t i = 0; i < R::kCount; ++i) {
        r.words[i] = 0x1000 + static_cast<std::uint32_t>(i);
    }
    r.words[0] = 0;
    r.words[R::kSp] = sp;
    // Both slots hold values unlike the 0x1009 and 0x100A already in those registers, so a call
    // that retired the loads instead of dropping them would show in words 9 and 10.
    r.pendingLoad = {9, 0x99, true};
    r.issuedLoad = {10, 0xAA, true};
}

TEST(R3000Cpu, PrepareCallPassesArgumentsInRegistersAndOnTheStack) {
    R3000Cpu cpu;
    fillRegisters(cpu, 0x801FFF00);
    const R before = cpu.registers();

    const std::array<std::uint32_t, 6> args{1, 2, 3, 4, 0x55555555, 0x66666666};
    ASSERT_TRUE(cpu.prepareCall(0x80012340, args));

    // Starting from the copy taken before the call makes the comparison cover every word not set
    // below, so the stack pointer must come back unchanged.
    R expected = before;
    expected.words[4] = 1;
    expected.words[5] = 2;
    expected.words[6] = 3;
    expected.words[7] = 4;
    expected.words[R::kRa] = R3000Cpu::kReturnSentinel;
    expected.words[R::kPc] = 0x80012340;
    expected.words[R::kNextPc] = 0x80012344;
    expected.words[R::kBranchOrigin] = 0;
    expected.words[R::kBranchDelay] = 0;
    expected.pendingLoad = {}; // discarded, not retired
    expected.issuedLoad = {};
    EXPECT_EQ(cpu.registers(), expected);

    std::uint32_t word = 0;
    // The fifth argument sits above four words of home area, at 0x801FFF00 + 0x10, and the sixth
    // follows 4 bytes later.
    ASSERT_TRUE(cpu.readWord(0x801FFF10, word));
    EXPECT_EQ(word, 0x55555555u);
    ASSERT_TRUE(cpu.readWord(0x801FFF14, word));
    EXPECT_EQ(word, 0x66666666u);
    ASSERT_TRUE(cpu.readWord(0x801FFF0C, word));
    EXPECT_EQ(word, 0u); // the home area of a0..a3 is left alone
}

TEST(R3000Cpu, PrepareCallWithFewArgumentsZeroesTheRestAndLeavesMemoryAlone) {
    R3000Cpu cpu;
    fillRegisters(cpu, 0x801FFF00);
    const std::array<std::uint32_t, 3> args{7, 8, 9};
    ASSERT_TRUE(cpu.prepareCall(0x80010000, args));
    const R& r = cpu.registers();
    EXPECT_EQ(r.words[4], 7u);
    EXPECT_EQ(r.words[6], 9u);
    EXPECT_EQ(r.words[7], 0u);
    EXPECT_EQ(r.words[R::kSp], 0x801FFF00u);
    EXPECT_TRUE(allZero(cpu.ramBytes()));

    // Word 4 still holds 7 from the first call, so a zero shows that an empty list clears the
    // register rather than skipping it.
    ASSERT_TRUE(cpu.prepareCall(0x80010000, {}));
    EXPECT_EQ(cpu.registers().words[4], 0u);
}

TEST(R3000Cpu, PrepareCallRefusalsChangeNothing) {
    const std::vector<std::uint32_t> six(6, 0xEEEEEEEE);
    // With 0x801FFFEC the fifth argument would fit at 0x801FFFFC but the sixth would land at
    // 0x80200000, so the whole range must be checked before the first store. In the last row
    // 0x80001 arguments leave 0x7FFFD for the stack, ending at offset 0x10 + 0x1FFFF4 = 0x200004,
    // 4 bytes past RAM.
    const struct {
        const char* what;
        std::uint32_t sp;
        std::size_t count;
    } cases[] = {
        {"stack words run past the end of RAM", 0x801FFFFC, 6},
        {"last word just past the end", 0x801FFFEC, 6},
        {"stack pointer not word aligned", 0x801FFF02, 6},
        {"stack in unmapped memory", 0xC0000000, 6},
        {"stack in KSEG1 scratchpad", 0xBF800000, 6},
        {"stack words leave the scratchpad", 0x1F8003F0, 6},
        {"more stack words than RAM holds", 0x80000000, 0x80001},
    };
    for (const auto& c : cases) {
        R3000Cpu cpu;
        fillRegisters(cpu, c.sp);
        const R before = cpu.registers();
        std::vector<std::uint32_t> args(c.count, 0xEEEEEEEE);
        EXPECT_FALSE(cpu.prepareCall(0x80010000, args)) << c.what;
        EXPECT_EQ(cpu.registers(), before) << c.what;
        EXPECT_TRUE(allZero(cpu.ramBytes())) << c.what;
        EXPECT_TRUE(allZero(cpu.scratchpadBytes())) << c.what;
    }
    // The last stack word ending exactly at the end of RAM is accepted.
    R3000Cpu cpu;
    fillRegisters(cpu, 0x801FFFE8);
    ASSERT_TRUE(cpu.prepareCall(0x80010000, six));
    EXPECT_EQ(cpu.ramBytes()[0x1FFFFC], 0xEE);
}

TEST(R3000Cpu, LoadDelaysRetireInOrderAndNeverWriteR0) {
    R3000Cpu cpu;
    R& r = cpu.registers();
    r.pendingLoad = {8, 0x88, true};
    r.issuedLoad = {9, 0x99, true};
    cpu.retireLoadDelay();
    EXPECT_EQ(r.words[8], 0x88u);
    EXPECT_EQ(r.words[9], 0u); // not yet: it has only moved into the pending slot
    EXPECT_EQ(r.pendingLoad, (R3000LoadDelay{9, 0x99, true}));
    EXPECT_EQ(r.issuedLoad, R3000LoadDelay{});

    // Register 9 is still pending here, so the flush has to retire both slots: 0x99 reaches r9,
    // and the load aimed at r0 is dropped.
    r.issuedLoad = {0, 0x12345678, true};
    cpu.flushLoadDelays();
    EXPECT_EQ(r.words[9], 0x99u);
    EXPECT_EQ(r.words[0], 0u);
    EXPECT_EQ(r.pendingLoad, R3000LoadDelay{});
    EXPECT_EQ(r.issuedLoad, R3000LoadDelay{});

    // A record naming a register outside r0..r31 (say from a damaged checkpoint) writes nothing.
    r.pendingLoad = {200, 0xDEAD, true};
    r.issuedLoad = {40, 0xBEEF, true};
    const R before = r;
    cpu.flushLoadDelays();
    EXPECT_EQ(r.words, before.words);
}

TEST(R3000Cpu, ResetRegistersClearsEveryWordAndKeepsMemory) {
    R3000Cpu cpu;
    // The armed load slots matter here too: the comparison with a fresh register file fails if a
    // reset leaves either one set.
    fillRegisters(cpu, 0x12345678);
    ASSERT_TRUE(cpu.writeWord(0x80000100, 0xFEEDFACE));
    cpu.resetRegisters(0x80010008, 0x80020000, 0x801FFFF0);

    R expected;
    expected.words[R::kPc] = 0x80010008;
    expected.words[R::kNextPc] = 0x8001000C;
    expected.words[R::kGp] = 0x80020000;
    expected.words[R::kSp] = 0x801FFFF0;
    EXPECT_EQ(cpu.registers(), expected);
    std::uint32_t word = 0;
    ASSERT_TRUE(cpu.readWord(0x80000100, word));
    EXPECT_EQ(word, 0xFEEDFACEu);
}

TEST(R3000Cpu, GteRegistersAreWords32To95) {
    R3000Cpu cpu;
    // The span is a live view, not a copy: index i is word 32 + i, so index 63 reaches word 95.
    const std::span<std::uint32_t, 64> gte = cpu.gteRegisters();
    gte[0] = 0xA;
    gte[63] = 0xB;
    EXPECT_EQ(cpu.registers().words[32], 0xAu);
    EXPECT_EQ(cpu.registers().words[95], 0xBu);
}

TEST(R3000Cpu, RamIsTwoMegabytesZeroedAndAligned) {
    R3000Cpu cpu;
    const std::span<const std::uint8_t> ram = std::as_const(cpu).ramBytes();
    ASSERT_EQ(ram.size(), 0x200000u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ram.data()) % 32, 0u);
    EXPECT_TRUE(allZero(ram));
}

} // namespace
} // namespace cx::psx
