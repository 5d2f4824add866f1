/*
 * Checks how guest addresses reach host memory or the I/O bus. One table of addresses and expected
 * landing places drives both the pointer lookup and the byte access tests. Further tests cover
 * byte order, alignment and spans that must stay inside one region. A recording bus shows the path
 * of an I/O access: it is offered to the bus first with its physical address, and an ordinary
 * access falls back to the backing array when the bus declines or none is attached, while a direct
 * write does not fall back.
 */
#include "psx/cpu/r3000_cpu.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace cx::psx {
namespace {

// A bus that records every access and either takes all of them (returning a fixed read value) or declines
// all.
class RecordingBus : public R3000MmioBus {
public:
    // One bus call. Reads are recorded with value 0, so expected entries for reads need 0 there
    // whatever the bus returned.
    struct Access {
        bool write;
        std::uint32_t address;
        std::uint8_t width;
        std::uint32_t value;
        bool operator==(const Access&) const = default;
    };

    explicit RecordingBus(bool accepts)
        : accepts_(accepts) {}

    // Declined reads are recorded too and leave value untouched, so a test can count the offers
    // the core made as well as the accesses the bus took.
    bool readIo(std::uint32_t address, std::uint8_t width, std::uint32_t& value) override {
        accesses.push_back({false, address, width, 0});
        if (accepts_) {
            value = 0xCAFEF00D; // more bits than any width: the core keeps only the low bytes
        }
        return accepts_;
    }
    bool writeIo(std::uint32_t address, std::uint8_t width, std::uint32_t value) override {
        accesses.push_back({true, address, width, value});
        return accepts_;
    }

    std::vector<Access> accesses;

private:
    bool accepts_;
};

enum class Target { Ram, Scratchpad, Io, Unmapped };

// Where a guest address lands: RAM offset, scratchpad offset, I/O backing offset, or nowhere.
struct MapCase {
    std::uint32_t address;
    Target target;
    // Byte offset into the region named by target; the Unmapped rows carry 0, which nothing reads.
    std::uint32_t offset;
};

// RAM repeats four times in the first 8 MB of a segment, so 0xA0412345 is physical 0x00412345, and
// taking off two copies of 0x200000 leaves 0x012345. The rows at 0x00800000, 0x1F800400 and
// 0x1F802000 are the first addresses past their regions. 0x20000000 and 0xC0000000 must fail even
// though their low 29 bits are zero, so the segment has to be checked before those bits are used.
const MapCase kMapCases[] = {
    {0x00000000, Target::Ram, 0x000000},    {0x80000000, Target::Ram, 0x000000},
    {0xA0000000, Target::Ram, 0x000000},    {0x80200000, Target::Ram, 0x000000}, // mirror 1
    {0x80600000, Target::Ram, 0x000000},                                         // mirror 3
    {0x001FFFFF, Target::Ram, 0x1FFFFF},    {0x807FFFFF, Target::Ram, 0x1FFFFF},
    {0xA0412345, Target::Ram, 0x012345},    {0x1F800010, Target::Scratchpad, 0x10},
    {0x9F800010, Target::Scratchpad, 0x10}, {0x9F8003FF, Target::Scratchpad, 0x3FF},
    {0xBF800010, Target::Unmapped, 0}, // the scratchpad is not visible through KSEG1
    {0x1F800400, Target::Unmapped, 0},      {0x9F800FFF, Target::Unmapped, 0},
    {0x1F801000, Target::Io, 0x000},        {0xBF801810, Target::Io, 0x810},
    {0x9F801FFF, Target::Io, 0xFFF},        {0x1F802000, Target::Unmapped, 0},
    {0x00800000, Target::Unmapped, 0},      {0x1FC00000, Target::Unmapped, 0}, // no BIOS ROM
    {0xBFC00000, Target::Unmapped, 0},      {0x20000000, Target::Unmapped, 0},
    {0x7FFFFFFF, Target::Unmapped, 0},      {0xC0000000, Target::Unmapped, 0},
    {0xFFFE0130, Target::Unmapped, 0},
};

// Works out the host byte from the region arrays rather than from hostPointer, so the lookup under
// test is not compared with itself. Unmapped rows give null, so callers must test the target
// before dereferencing.
std::uint8_t* expectedByte(R3000Cpu& cpu, const MapCase& c) {
    switch (c.target) {
    case Target::Ram:
        return cpu.ramBytes().data() + c.offset;
    case Target::Scratchpad:
        return cpu.scratchpadBytes().data() + c.offset;
    case Target::Io:
        return cpu.ioBackingBytes().data() + c.offset;
    case Target::Unmapped:
        break;
    }
    return nullptr;
}

TEST(R3000Memory, HostPointerFollowsTheMemoryMap) {
    R3000Cpu cpu;
    for (const MapCase& c : kMapCases) {
        EXPECT_EQ(cpu.hostPointer(c.address), expectedByte(cpu, c)) << std::hex << c.address;
        EXPECT_EQ(R3000Cpu::isRamAddress(c.address), c.target == Target::Ram) << std::hex << c.address;
    }
}

// Without a bus, byte accesses reach exactly the host byte of the map, and unmapped ones fail untouched.
TEST(R3000Memory, ByteAccessesReachTheMappedHostByte) {
    for (const MapCase& c : kMapCases) {
        // A fresh core for each row keeps a byte stored through one mirror from satisfying the
        // check for another.
        R3000Cpu cpu;
        std::uint8_t value = 0x77;
        if (c.target == Target::Unmapped) {
            EXPECT_FALSE(cpu.writeByte(c.address, 0x5A)) << std::hex << c.address;
            EXPECT_FALSE(cpu.readByte(c.address, value)) << std::hex << c.address;
            continue;
        }
        ASSERT_TRUE(cpu.writeByte(c.address, 0x5A)) << std::hex << c.address;
        EXPECT_EQ(*expectedByte(cpu, c), 0x5A) << std::hex << c.address;
        *expectedByte(cpu, c) = 0xC3;
        // The host byte was changed behind the core's back, so reading 0xC3 rather than 0x5A shows
        // that the read goes to that byte.
        ASSERT_TRUE(cpu.readByte(c.address, value)) << std::hex << c.address;
        EXPECT_EQ(value, 0xC3) << std::hex << c.address;
    }
}

TEST(R3000Memory, WideAccessesAreLittleEndianInEveryRegion) {
    R3000Cpu cpu;
    for (const std::uint32_t address : {0x80001000u, 0xA0201004u, 0x1F800020u, 0xBF801810u}) {
        // The bytes in memory are 11 22 33 44, so the half at +2 reads 0x4433. Storing 0xBEEF at
        // +0 then replaces only the low half, giving 0x4433BEEF. With no bus attached, the I/O
        // address acts as plain memory.
        ASSERT_TRUE(cpu.writeWord(address, 0x44332211)) << std::hex << address;
        const std::uint8_t* host = cpu.hostPointer(address);
        EXPECT_EQ(host[0], 0x11);
        EXPECT_EQ(host[3], 0x44);
        std::uint16_t half = 0;
        ASSERT_TRUE(cpu.readHalf(address + 2, half));
        EXPECT_EQ(half, 0x4433);
        ASSERT_TRUE(cpu.writeHalf(address, 0xBEEF));
        std::uint32_t word = 0;
        ASSERT_TRUE(cpu.readWord(address, word));
        EXPECT_EQ(word, 0x4433BEEFu) << std::hex << address;
    }
}

TEST(R3000Memory, MisalignedAccessesFailWithoutTouchingMemory) {
    R3000Cpu cpu;
    ASSERT_TRUE(cpu.writeWord(0x80000000, 0x11223344));
    std::uint16_t half = 0xAAAA;
    std::uint32_t word = 0xBBBBBBBB;
    // The outputs start with marker values, so a failed read that still wrote its result would be
    // seen below.
    EXPECT_FALSE(cpu.readHalf(0x80000001, half));
    EXPECT_FALSE(cpu.readWord(0x80000002, word));
    EXPECT_FALSE(cpu.readWord(0x1F801001, word)); // alignment comes before the I/O window
    EXPECT_EQ(half, 0xAAAA);
    EXPECT_EQ(word, 0xBBBBBBBBu);
    EXPECT_FALSE(cpu.writeHalf(0x80000001, 0xFFFF));
    EXPECT_FALSE(cpu.writeWord(0x80000002, 0xFFFFFFFF));
    ASSERT_TRUE(cpu.readWord(0x80000000, word));
    EXPECT_EQ(word, 0x11223344u);
}

TEST(R3000Memory, BusThatAcceptsTakesIoWindowAccessesWithThePhysicalAddress) {
    R3000Cpu cpu;
    RecordingBus bus(true);
    // The core calls this same object through the pointer, so the bus must stay alive for as long
    // as accesses are made.
    cpu.attachMmioBus(&bus);

    std::uint8_t byte = 0;
    std::uint16_t half = 0;
    std::uint32_t word = 0;
    ASSERT_TRUE(cpu.readWord(0xBF801070, word));
    ASSERT_TRUE(cpu.readHalf(0x9F801C02, half));
    ASSERT_TRUE(cpu.readByte(0x1F801801, byte));
    EXPECT_EQ(word, 0xCAFEF00Du);
    EXPECT_EQ(half, 0xF00D);
    EXPECT_EQ(byte, 0x0D);
    ASSERT_TRUE(cpu.writeWord(0xBF801074, 0x12345678));
    ASSERT_TRUE(cpu.writeIoDirect(0xBF801810, 2, 0xABCD));

    // Order counts in this comparison. Segment bits are gone by the time the bus is called:
    // 0xBF801070 and 0x9F801C02 arrive as 0x1F801070 and 0x1F801C02.
    const std::vector<RecordingBus::Access> expected = {
        {false, 0x1F801070, 4, 0},         {false, 0x1F801C02, 2, 0},     {false, 0x1F801801, 1, 0},
        {true, 0x1F801074, 4, 0x12345678}, {true, 0x1F801810, 2, 0xABCD},
    };
    EXPECT_EQ(bus.accesses, expected);
    // Registers the bus takes are not also written to the backing array.
    EXPECT_EQ(cpu.ioBackingBytes()[0x74], 0);
    EXPECT_EQ(cpu.ioBackingBytes()[0x810], 0);
}

TEST(R3000Memory, RegistersTheBusDeclinesBehaveAsPlainMemory) {
    R3000Cpu cpu;
    RecordingBus bus(false);
    cpu.attachMmioBus(&bus);

    ASSERT_TRUE(cpu.writeByte(0x1F801810, 0x9C));
    std::uint8_t byte = 0;
    ASSERT_TRUE(cpu.readByte(0xBF801810, byte));
    EXPECT_EQ(byte, 0x9C);
    EXPECT_EQ(cpu.ioBackingBytes()[0x810], 0x9C);
    EXPECT_FALSE(cpu.writeIoDirect(0x1F801810, 1, 0x55));
    EXPECT_EQ(cpu.ioBackingBytes()[0x810], 0x9C); // a direct write never falls back
    // All three accesses were offered to the bus, including the direct write, before the core
    // acted on the refusal.
    EXPECT_EQ(bus.accesses.size(), 3u);
}

TEST(R3000Memory, OnlyIoWindowAccessesReachTheBus) {
    R3000Cpu cpu;
    RecordingBus bus(true);
    cpu.attachMmioBus(&bus);
    std::uint32_t word = 0;
    // 0x1F800FFC and 0x1F802000 lie just outside the window. 0x3F801000 and 0xDF801000 share their
    // low 29 bits with 0x1F801000 but belong to other segments. Read and write results are ignored
    // because some of these addresses are mapped and others are not.
    for (const std::uint32_t address :
         {0x80000000u, 0x1F800000u, 0x1F800FFCu, 0x1F802000u, 0x3F801000u, 0xDF801000u}) {
        cpu.readWord(address, word);
        cpu.writeWord(address, 1);
        EXPECT_FALSE(cpu.writeIoDirect(address, 4, 1)) << std::hex << address;
    }
    EXPECT_TRUE(bus.accesses.empty());
}

TEST(R3000Memory, WriteIoDirectNeedsABus) {
    R3000Cpu cpu;
    // An ordinary word write here would land in the backing array; the direct one reports failure
    // and stores nothing.
    EXPECT_FALSE(cpu.writeIoDirect(0x1F801070, 4, 1));
    EXPECT_EQ(cpu.ioBackingBytes()[0x70], 0);
}

TEST(R3000Memory, HostSpanStaysInsideOneHostRegion) {
    R3000Cpu cpu;
    // A null expected pointer stands for an empty span. A range may end exactly at a region's end,
    // as 0x1F801FFC + 4 = 0x1F802000 does, but may not cross it, even where the next guest address
    // is a RAM mirror, because the host bytes would not be contiguous.
    const struct {
        std::uint32_t address;
        std::uint32_t length;
        std::uint8_t* expected;
    } cases[] = {
        {0x80000000, R3000Cpu::kRamSize, cpu.ramBytes().data()},
        {0x801FFFFC, 4, cpu.ramBytes().data() + 0x1FFFFC},
        {0x801FFFFC, 5, nullptr}, // would run from the end of RAM into its next mirror
        {0x807FFFFF, 2, nullptr}, // would leave the last mirror
        {0x1F800000, R3000Cpu::kScratchpadSize, cpu.scratchpadBytes().data()},
        {0x1F8003FF, 2, nullptr},
        {0x1F801FFC, 4, cpu.ioBackingBytes().data() + 0xFFC},
        {0x1F801FFC, 8, nullptr},
        {0x80000000, 0, nullptr},
        {0xBF800000, 1, nullptr},
        {0xFFFFFFFF, 1, nullptr},
    };
    for (const auto& c : cases) {
        const std::span<std::uint8_t> span = cpu.hostSpan(c.address, c.length);
        // An empty span may still carry a non-null data pointer, so emptiness is turned into null
        // before comparing.
        EXPECT_EQ(span.empty() ? nullptr : span.data(), c.expected)
            << std::hex << c.address << "+" << c.length;
        if (!span.empty()) {
            EXPECT_EQ(span.size(), c.length);
        }
    }
}

} // namespace
} // namespace cx::psx
