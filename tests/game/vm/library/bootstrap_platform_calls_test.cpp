// The bootstrap platform calls, each reached from guest code at its retail address; the BIOS vectors through
// "li t2,0xA0; jalr t2; li t1,n" as retail code calls them. Observing calls are checked to let the guest
// routine run after them.
#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/cdrom/cd_rom_controller_internal.h"
#include "psx/cdrom/cd_rom_media.h"
#include "psx/machine/io_registers.h"
#include "psx/spu/spu_registers.h"
#include "support/machine/guest_image.h"
#include "support/machine/mips_code.h"
#include "support/vm/host_call_rig.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {
namespace {

using psx::R3000RunState;
using test::GuestCallOf;
using test::GuestImage;
using test::HostCallRig;
using test::RegisterPreset;
namespace mips = test::mips;
namespace cdrom = psx::cdrom;
using namespace std::string_view_literals;

// The family's addresses in binding order.
constexpr std::uint32_t kTagScan = 0x800C5050;
constexpr std::uint32_t kLevelLoadStart = 0x800C973C;
constexpr std::uint32_t kLevelLoadEnd = 0x800C934C;
constexpr std::array<std::uint32_t, 14> kZeroStubs = {
    0x800E4C84, 0x800E5000, 0x800E5184, 0x800E52AC, 0x800E7CA4, 0x800E41E4, 0x800E4214,
    0x800E4248, 0x800EC2A4, 0x80141828, 0x801418BC, 0x8013E8F4, 0x800EC84C, 0x800EC914,
};
constexpr std::uint32_t kClearSlots = 0x800E4184;
constexpr std::uint32_t kSetSlot = 0x800E41B4;
constexpr std::uint32_t kOneStub = 0x800FF454;
constexpr std::uint32_t kPadActuator = 0x800FF894;
constexpr std::uint32_t kOrderingTable = 0x800E54EC;
constexpr std::uint32_t kCdInit = 0x800EECEC;
constexpr std::uint32_t kCdCommand = 0x800EE648;
constexpr std::uint32_t kCdSync = 0x800F0520;
constexpr std::uint32_t kStop = 0x800DDC34;
constexpr std::uint32_t kBiosA0 = 0x000000A0;
constexpr std::uint32_t kBiosB0 = 0x000000B0;
constexpr std::uint32_t kByteStore = 0x800E6D60;
// The gameplay hook families that the family has bound between its first three calls and the rest (those built
// so far bind some of these).
constexpr std::array<std::uint32_t, 20> kGameplayFamilyAddresses = {
    0x80015364, 0x8003A3C8, 0x80031214, 0x800622A4, 0x800633C8, 0x800592FC, 0x800595F8,
    0x80059CC0, 0x800261D8, 0x80026554, 0x80025FC4, 0x800264DC, 0x800264A8, 0x8008D6A0,
    0x800905DC, 0x8006784C, 0x80017530, 0x80085D04, 0x8008582C, 0x80085EB0,
};

constexpr std::uint32_t kData = 0x80100000;
constexpr std::uint32_t kOther = 0x80110000;
constexpr std::uint32_t kUnmapped = 0x1F000000;   // no host bytes, no device
constexpr std::uint32_t kOriginalResult = 0x0B5E; // what a routine behind an observing call returns

// The rig with the bootstrap family bound, over an image that holds whatever routines a test observes.
class BootstrapRig : public HostCallRig {
public:
    explicit BootstrapRig(GuestImage image = GuestImage())
        : HostCallRig(std::move(image)) {
        vm->bindCorvaneUsaV11BootstrapPlatformCalls();
    }
    LegacyGuestRunResult callOf(std::uint32_t target, std::vector<std::uint32_t> arguments,
                                std::vector<RegisterPreset> presets = {}) {
        return call({.target = target, .arguments = std::move(arguments), .presets = std::move(presets)});
    }
    // Calls a BIOS vector with function number n, as retail code does.
    LegacyGuestRunResult bios(std::uint32_t vector, std::uint32_t n, std::vector<std::uint32_t> arguments,
                              bool hardwareTiming = false) {
        return call({.target = vector,
                     .arguments = std::move(arguments),
                     .delaySlot = mips::ori(mips::t1, mips::zero, n),
                     .hardwareTiming = hardwareTiming});
    }
    // The v0 of a call that returned; a run that did not return fails the test.
    std::uint32_t returned(const LegacyGuestRunResult& result) {
        EXPECT_EQ(result.state, R3000RunState::Returned);
        EXPECT_EQ(result.hostCalls, 1u);
        return result.v0;
    }
};

// A call stopped by its host call: the run loop's result 3 at the bound address.
void expectStopped(const LegacyGuestRunResult& result, std::uint32_t at) {
    EXPECT_EQ(result.state, R3000RunState::UnsupportedInstruction);
    EXPECT_EQ(result.pc, at);
    EXPECT_EQ(result.hostCalls, 1u);
}

// The addresses with a host call: every word of KSEG0 RAM (the direct table) and the two BIOS vectors.
std::set<std::uint32_t> boundAddresses(const LegacyGameplayVm& vm) {
    std::set<std::uint32_t> bound;
    for (std::uint32_t address = 0x80000000; address < 0x80200000; address += 4) {
        if (vm.findHostCall(address) != nullptr) {
            bound.insert(address);
        }
    }
    for (const std::uint32_t vector : {kBiosA0, kBiosB0}) {
        if (vm.findHostCall(vector) != nullptr) {
            bound.insert(vector);
        }
    }
    return bound;
}

TEST(BootstrapPlatformCalls, BindsTwentyNineAddresses) {
    HostCallRig rig;
    const std::set<std::uint32_t> before = boundAddresses(*rig.vm);
    rig.vm->bindCorvaneUsaV11BootstrapPlatformCalls();
    std::set<std::uint32_t> added;
    std::ranges::set_difference(boundAddresses(*rig.vm), before, std::inserter(added, added.end()));
    std::set<std::uint32_t> expected = {kTagScan, kLevelLoadStart, kLevelLoadEnd,  kClearSlots, kSetSlot,
                                        kOneStub, kPadActuator,    kOrderingTable, kCdInit,     kCdCommand,
                                        kCdSync,  kStop,           kBiosA0,        kBiosB0,     kByteStore};
    expected.insert(kZeroStubs.begin(), kZeroStubs.end());
    EXPECT_EQ(expected.size(), 29u);
    // The gameplay hook families that it has bound in its midst.
    for (const std::uint32_t gameplay : kGameplayFamilyAddresses) {
        EXPECT_EQ(added.erase(gameplay), 1u) << std::hex << gameplay;
    }
    EXPECT_EQ(added, expected);
}

// An image whose routine at address answers what s0 holds when it runs.
GuestImage routineReturningS0(std::uint32_t address) {
    return GuestImage().place(address, {mips::jr(mips::ra), mips::move(mips::v0, mips::s0)});
}

TEST(BootstrapPlatformCalls, TagScanEndsTheSearchForAMatchingSubArchive) {
    BootstrapRig rig(routineReturningS0(kTagScan));
    // Slot 3 points at a "sub1" record with identifier 0x44, slot 5 at a "sub2" record with identifier 0x55;
    // slot 0 at a "sub1" record with identifier 0x66 placed past the last record address looked at.
    constexpr std::uint32_t kSlots = 0x8012FF98;
    rig.writeWord(kSlots + 12, kData);
    rig.write(kData, std::string("sub1") + std::string(8, '\0') + "\x44");
    rig.writeWord(kSlots + 20, kOther);
    rig.write(kOther, std::string("sub2") + std::string(8, '\0') + "\x55");
    rig.writeWord(kSlots, 0x801FFFF4);
    rig.write(0x801FFFF4, "sub1");
    rig.write(0x80000000, "\x66"); // its identifier, at 0x80200000 through the next mirror
    const struct {
        std::uint32_t s0;
        std::uint32_t s2;
        std::uint32_t s4;
        std::uint32_t s0After;
    } cases[] = {
        {9, 10, 0x44, 0}, // "sub1" looked for and found
        {9, 13, 0x55, 0}, // "sub2"
        {9, 13, 0x44, 9}, // the record is "sub1", the search is for "sub2"
        {9, 10, 0x55, 9}, // and the other way round
        {8, 10, 0x44, 8}, // not scanning
        {9, 11, 0x44, 9}, // no sub-archive kind
        {9, 10, 0x45, 9}, // no record with that identifier
        {9, 10, 0x66, 9}, // the record outside the range looked at
    };
    for (const auto& c : cases) {
        const LegacyGuestRunResult result =
            rig.callOf(kTagScan, {}, {{mips::s0, c.s0}, {mips::s2, c.s2}, {mips::s4, c.s4}});
        EXPECT_EQ(rig.returned(result), c.s0After) << c.s0 << " " << c.s2 << " " << std::hex << c.s4;
    }
    // The cleared s0 wins over a load into s0 in the call's delay slot.
    rig.writeWord(kOther + 0x100, 9);
    const LegacyGuestRunResult result =
        rig.call({.target = kTagScan,
                  .presets = {{mips::s0, 9}, {mips::s2, 10}, {mips::s4, 0x44}, {mips::t0, kOther + 0x100}},
                  .delaySlot = mips::lw(mips::s0, 0, mips::t0)});
    EXPECT_EQ(rig.returned(result), 0u);
}

TEST(BootstrapPlatformCalls, LevelLoadCallsKeepTheMarkerAndLetTheRoutinesRun) {
    BootstrapRig rig(GuestImage()
                         .place(kLevelLoadStart, test::returnValueStub(kOriginalResult))
                         .place(kLevelLoadEnd, test::returnValueStub(kOriginalResult)));
    rig.writeWord(0x8012C8A0, 0x80150000);
    rig.vm->levelLoadMarker = 5;
    EXPECT_EQ(rig.returned(rig.callOf(kLevelLoadStart, {})), kOriginalResult);
    EXPECT_EQ(rig.vm->levelLoadMarker, 0u);
    EXPECT_EQ(rig.returned(rig.callOf(kLevelLoadEnd, {}, {{mips::s4, 1}})), kOriginalResult);
    EXPECT_EQ(rig.vm->levelLoadMarker, 0u) << "only when s4 is 0";
    EXPECT_EQ(rig.returned(rig.callOf(kLevelLoadEnd, {}, {{mips::s4, 0}})), kOriginalResult);
    EXPECT_EQ(rig.vm->levelLoadMarker, 0x80150000u);
}

TEST(BootstrapPlatformCalls, StubsAnswerZeroOrOne) {
    BootstrapRig rig;
    for (const std::uint32_t stub : kZeroStubs) {
        EXPECT_EQ(rig.returned(rig.callOf(stub, {1, 2, 3, 4}, {{mips::v0, 0x5555}})), 0u) << std::hex << stub;
    }
    EXPECT_EQ(rig.returned(rig.callOf(kOneStub, {}, {{mips::v0, 0x5555}})), 1u);
}

TEST(BootstrapPlatformCalls, CallbackSlotsAreClearedAndSetWithValidRoutinesOnly) {
    BootstrapRig rig;
    rig.vm->guestCallbackSlots.fill(0x80030000);
    EXPECT_EQ(rig.returned(rig.callOf(kClearSlots, {}, {{mips::v0, 0x5555}})), 0u);
    EXPECT_EQ(rig.vm->guestCallbackSlots, (std::array<std::uint32_t, 11>{}));

    rig.vm->guestCallbackSlots[3] = 0x80030000;
    EXPECT_EQ(rig.returned(rig.callOf(kSetSlot, {3, 0x80040000})), 0x80030000u) << "the previous routine";
    EXPECT_EQ(rig.vm->guestCallbackSlots[3], 0x80040000u);
    EXPECT_EQ(rig.returned(rig.callOf(kSetSlot, {3, 0})), 0x80040000u) << "0 clears the slot";
    EXPECT_EQ(rig.vm->guestCallbackSlots[3], 0u);
    EXPECT_EQ(rig.returned(rig.callOf(kSetSlot, {10, 0xA0010000})), 0u) << "the last slot; KSEG1 is valid";
    EXPECT_EQ(rig.vm->guestCallbackSlots[10], 0xA0010000u);

    const struct {
        std::uint32_t slot;
        std::uint32_t routine;
    } refused[] = {{11, 0x80040000}, {0xFFFFFFFF, 0}, {3, 0x80010001}, {3, 0x80200000}};
    for (const auto& c : refused) {
        expectStopped(rig.callOf(kSetSlot, {c.slot, c.routine}), kSetSlot);
    }
    EXPECT_EQ(rig.vm->guestCallbackSlots[3], 0u) << "a refused call changes nothing";
}

TEST(BootstrapPlatformCalls, PadActuatorRegistrationMovesTheWatchForPortZero) {
    BootstrapRig rig(GuestImage().place(kPadActuator, test::returnValueStub(kOriginalResult)));
    rig.write(kData, "\x03\x04");
    rig.vm->actuatorWatchAddress = 0x80116888;
    rig.vm->actuatorWatchLength = 2;
    const struct {
        std::uint32_t port;
        std::uint32_t buffer;
        std::uint32_t length;
    } ignored[] = {
        {1, kData, 2}, {0, 0, 2}, {0, kData, 1}, {0, 0x1F8003FF, 2}, {0, kUnmapped, 2},
        // A buffer must lie in RAM: the watch is sampled every frame, and a sample of I_STAT would read the
        // device (handing it the waiting cycles) each time.
        {0, 0x1F800000, 2}, {0, psx::io_reg::kIStat, 2}, {0, 0x801FFFFF, 2},
    };
    rig.vm->machine.addExecutedCycles(10);
    for (const auto& c : ignored) {
        SCOPED_TRACE(testing::Message() << std::hex << c.buffer);
        EXPECT_EQ(rig.returned(rig.callOf(kPadActuator, {c.port, c.buffer, c.length})), kOriginalResult);
        EXPECT_EQ(rig.vm->actuatorWatchAddress, 0x80116888u);
        EXPECT_EQ(rig.vm->actuatorChangeCount, 0u);
        EXPECT_EQ(rig.vm->machine.pendingCycles, 10u);
    }
    // Port 0 with a buffer of two bytes or more: the watch moves there and the registration counts as a
    // change even when the bytes equal the last ones seen.
    rig.vm->actuatorLastBytes = {3, 4};
    EXPECT_EQ(rig.returned(rig.callOf(kPadActuator, {0, kData, 6})), kOriginalResult);
    EXPECT_EQ(rig.vm->actuatorWatchAddress, kData);
    EXPECT_EQ(rig.vm->actuatorWatchLength, 6u);
    EXPECT_EQ(rig.vm->actuatorLastBytes, (std::array<std::uint8_t, 2>{3, 4}));
    EXPECT_EQ(rig.vm->actuatorChangeCount, 1u);
    // The last two bytes of RAM are a buffer too, and its bytes are the ones seen.
    rig.write(0x801FFFFE, "\x07\x08");
    EXPECT_EQ(rig.returned(rig.callOf(kPadActuator, {0, 0x801FFFFE, 2})), kOriginalResult);
    EXPECT_EQ(rig.vm->actuatorWatchAddress, 0x801FFFFEu);
    EXPECT_EQ(rig.vm->actuatorLastBytes, (std::array<std::uint8_t, 2>{7, 8}));
    EXPECT_EQ(rig.vm->actuatorChangeCount, 2u);
}

TEST(BootstrapPlatformCalls, ReverseOrderingTableClearLinksEachEntryToThePreviousOne) {
    BootstrapRig rig;
    EXPECT_EQ(rig.returned(rig.callOf(kOrderingTable, {kData, 3}, {{mips::v0, 0x5555}})), 0u);
    EXPECT_EQ(rig.word(kData), 0x00FFFFFFu);
    EXPECT_EQ(rig.word(kData + 4), 0x00100000u);
    EXPECT_EQ(rig.word(kData + 8), 0x00100004u);
    EXPECT_EQ(rig.word(kData + 12), 0u);

    rig.writeWord(kOther, 0x12345678);
    EXPECT_EQ(rig.returned(rig.callOf(kOrderingTable, {kOther, 0})), 0u) << "an empty table";
    EXPECT_EQ(rig.word(kOther), 0x12345678u);

    expectStopped(rig.callOf(kOrderingTable, {kOther, 0x80001}), kOrderingTable);
    EXPECT_EQ(rig.word(kOther), 0x12345678u);
    // A table past 0xFFFFFFFF.
    expectStopped(rig.callOf(kOrderingTable, {0xFFFFFFF0, 5}), kOrderingTable);
    // The largest table: 0x80000 entries, all of RAM from the scratchpad call site.
    EXPECT_EQ(rig.returned(rig.call({.target = kOrderingTable, .arguments = {0x80000000, 0x80000}},
                                    HostCallRig::kScratchpadCallSite)),
              0u);
    EXPECT_EQ(rig.word(0x801FFFFC), 0x001FFFF8u);
    // A refused write stops the run after the entries before it: the scratchpad's last word, then nothing.
    expectStopped(rig.callOf(kOrderingTable, {0x1F8003FC, 2}), kOrderingTable);
    EXPECT_EQ(rig.word(0x1F8003FC), 0x00FFFFFFu);
}

TEST(BootstrapPlatformCalls, CdSyncStubClearsTheResultAndAnswersComplete) {
    BootstrapRig rig;
    rig.write(kData, "0123456789");
    EXPECT_EQ(rig.returned(rig.callOf(kCdSync, {0, kData})), 2u);
    EXPECT_EQ(rig.read(kData, 10), std::string(8, '\0') + "89");
    EXPECT_EQ(rig.returned(rig.callOf(kCdSync, {0, 0})), 2u);
}

TEST(BootstrapPlatformCalls, StopEndsTheRun) {
    BootstrapRig rig;
    expectStopped(rig.callOf(kStop, {}), kStop);
}

TEST(BootstrapPlatformCalls, ByteTableStoreUsesTheTopByteAsIndex) {
    BootstrapRig rig;
    EXPECT_EQ(rig.returned(rig.callOf(kByteStore, {0x05000042}, {{mips::v0, 0x5555}})), 0u);
    EXPECT_EQ(rig.read(0x80125314, 3), std::string("\0\x42\0", 3));
    EXPECT_EQ(rig.returned(rig.callOf(kByteStore, {0xFF0000A5})), 0u);
    EXPECT_EQ(rig.read(0x8012540F, 1), "\xA5");
}

TEST(BootstrapPlatformCalls, BiosA0StringAndMemoryFunctions) {
    BootstrapRig rig;
    // 0x15 appends a string.
    rig.writeString(kData, "abc");
    rig.writeString(kOther, "def");
    EXPECT_EQ(rig.returned(rig.bios(kBiosA0, 0x15, {kData, kOther})), kData);
    EXPECT_EQ(rig.read(kData, 7), std::string("abcdef\0", 7));
    expectStopped(rig.bios(kBiosA0, 0x15, {kData, kUnmapped}), kBiosA0);
    expectStopped(rig.bios(kBiosA0, 0x15, {kUnmapped, kOther}), kBiosA0);

    // 0x1E finds a character; 0 finds the terminator.
    rig.writeString(kData, "hello");
    const struct {
        std::uint32_t character;
        std::uint32_t result;
    } finds[] = {{'l', kData + 2}, {0x100 | 'o', kData + 4}, {0, kData + 5}, {'z', 0}};
    for (const auto& find : finds) {
        EXPECT_EQ(rig.returned(rig.bios(kBiosA0, 0x1E, {kData, find.character})), find.result)
            << find.character;
    }
    rig.write(0x1F8003FE, "ab");
    expectStopped(rig.bios(kBiosA0, 0x1E, {0x1F8003FE, 'z'}), kBiosA0);

    // 0x28 zeroes memory, through the RAM mirrors too.
    rig.write(0x801FFFF8, "12345678");
    rig.write(0x80000000, "12345678");
    EXPECT_EQ(rig.returned(rig.bios(kBiosA0, 0x28, {0x801FFFF8, 12})), 0x801FFFF8u);
    EXPECT_EQ(rig.read(0x801FFFF8, 8), std::string(8, '\0'));
    EXPECT_EQ(rig.read(0x80000000, 8), std::string(4, '\0') + "5678");
    EXPECT_EQ(rig.returned(rig.bios(kBiosA0, 0x28, {kUnmapped, 0})), kUnmapped) << "nothing to zero";
    rig.write(0x1F8003F8, "12345678");
    expectStopped(rig.bios(kBiosA0, 0x28, {0x1F8003F8, 9}), kBiosA0);
    EXPECT_EQ(rig.read(0x1F8003F8, 8), "12345678") << "nothing zeroed";
    expectStopped(rig.bios(kBiosA0, 0x28, {kData, 0x200001}), kBiosA0);
}

TEST(BootstrapPlatformCalls, BiosA0RandomHeapAndMemoryCardFunctions) {
    BootstrapRig rig;
    EXPECT_EQ(rig.returned(rig.bios(kBiosA0, 0x2F, {})), 0u);
    EXPECT_EQ(rig.returned(rig.bios(kBiosA0, 0x2F, {})), 21468u);
    EXPECT_EQ(rig.word(0x80009010), 0xD3DC167Eu);
    EXPECT_EQ(rig.returned(rig.bios(kBiosA0, 0x39, {kData, 0x1000})), 0u);
    rig.writeWord(0x80009F20, 7);
    rig.writeWord(0x80009F24, 7);
    EXPECT_EQ(rig.returned(rig.bios(kBiosA0, 0x70, {})), 0u);
    EXPECT_EQ(rig.word(0x80009F20), 0u);
    EXPECT_EQ(rig.word(0x80009F24), 0u);
    for (const std::uint32_t unknown : {0x00u, 0x44u, 0x71u, 0xFFFFu}) {
        expectStopped(rig.bios(kBiosA0, unknown, {}), kBiosA0);
    }
}

TEST(BootstrapPlatformCalls, BiosB0EventAndMemoryCardFunctions) {
    BootstrapRig rig;
    for (const std::uint32_t event : {0x07u, 0x08u, 0x09u, 0x0Cu, 0x0Du}) {
        EXPECT_EQ(rig.returned(rig.bios(kBiosB0, event, {})), 1u) << event;
    }
    const std::uint64_t before = rig.vm->machine.scheduler.now;
    EXPECT_EQ(rig.returned(rig.bios(kBiosB0, 0x0A, {})), 1u) << "no transfer to wait for";
    EXPECT_EQ(rig.returned(rig.bios(kBiosB0, 0x0B, {})), 1u);
    EXPECT_EQ(rig.vm->machine.scheduler.now, before);

    EXPECT_EQ(rig.returned(rig.bios(kBiosB0, 0x4A, {0x1234})), 0u);
    EXPECT_EQ(rig.read(0x80007264, 1), std::string(1, '\0'));
    EXPECT_EQ(rig.read(0x80007568, 2), "\x01\x01");
    EXPECT_EQ(rig.word(0x800074B8), 0x1234u);
    rig.writeWord(0x8000860C, 9);
    EXPECT_EQ(rig.returned(rig.bios(kBiosB0, 0x4B, {})), 1u);
    EXPECT_EQ(rig.word(0x80008914), 1u);
    EXPECT_EQ(rig.word(0x8000860C), 0u);
    EXPECT_EQ(rig.word(0x800074BC), 1u);
    EXPECT_EQ(rig.returned(rig.bios(kBiosB0, 0x5B, {0})), 1u) << "the previous pad-clear switch";
    EXPECT_EQ(rig.word(0x80008914), 0u);
    for (const std::uint32_t unknown : {0x00u, 0x0Eu, 0x44u}) {
        expectStopped(rig.bios(kBiosB0, unknown, {}), kBiosB0);
    }
}

TEST(BootstrapPlatformCalls, BiosB0WaitForEventRunsMachineTimeToTheSpuTransfersEnd) {
    using namespace psx;
    BootstrapRig rig;
    R3000Cpu& cpu = rig.vm->cpu;
    // A DMA write of 256 words into sound RAM: four cycles a word.
    constexpr unsigned kSpuChannel = dmaIndex(DmaChannel::Spu);
    ASSERT_TRUE(cpu.writeHalf(io_reg::kSpuBase + spu_reg::kControl, 0x0020));
    ASSERT_TRUE(cpu.writeWord(io_reg::kDpcr, 0x07654321 | 0x00080000));
    ASSERT_TRUE(cpu.writeWord(io_reg::dmaMadr(kSpuChannel), kData & 0xFFFFFF));
    ASSERT_TRUE(cpu.writeWord(io_reg::dmaBcr(kSpuChannel), 0x00100010));
    ASSERT_TRUE(cpu.writeWord(io_reg::dmaChcr(kSpuChannel), 0x01000201));
    const std::uint64_t completion = rig.vm->machine.dma.channels[kSpuChannel].pendingCompletion;
    ASSERT_NE(completion, 0u);
    const auto event =
        std::ranges::find(rig.vm->machine.scheduler.entries, completion, &ScheduledEvent::sequence);
    ASSERT_GT(event->dueCycle, rig.vm->machine.scheduler.now + 100);
    const std::uint64_t due = event->dueCycle;

    // Testing the event while the transfer runs answers 0 and moves no time.
    EXPECT_EQ(rig.returned(rig.bios(kBiosB0, 0x0B, {}, true)), 0u);
    EXPECT_LT(rig.vm->machine.scheduler.now + rig.vm->machine.pendingCycles, due);
    // Waiting for it completes it.
    EXPECT_EQ(rig.returned(rig.bios(kBiosB0, 0x0A, {}, true)), 1u);
    EXPECT_EQ(rig.vm->machine.dma.channels[kSpuChannel].pendingCompletion, 0u);
    EXPECT_EQ(rig.vm->machine.dma.channels[kSpuChannel].chcr & kChcrBusy, 0u);
    EXPECT_GE(rig.vm->machine.scheduler.now, due);
    EXPECT_LT(rig.vm->machine.scheduler.now, due + 16) << "not much further than the transfer's end";
    EXPECT_EQ(rig.returned(rig.bios(kBiosB0, 0x0B, {}, true)), 1u);
}

// A disc of 1000 sectors; these commands never read one.
struct UnreadDisc final : psx::CdRomMedia {
    std::uint32_t sectorCount() override { return 1000; }
    bool readSector(std::uint32_t, std::uint8_t*) override { return false; }
    bool readRawSector(std::uint32_t, std::uint8_t*) override { return false; }
};

// The bootstrap rig with a disc in the drive.
struct CdRig : BootstrapRig {
    CdRig() { vm->machine.attachCdRomMedia(&disc); }
    ~CdRig() { vm->machine.attachCdRomMedia(nullptr); }
    const psx::CdRomControllerState& drive() const { return vm->machine.cdrom.state; }

    UnreadDisc disc;
};

constexpr std::uint32_t kCdLibraryState = 0x80114CC0; // words at +0, +4, +12, +16, bytes at +28 and +29
constexpr std::uint32_t kCdStatusBytes = 0x80114F9C;

TEST(BootstrapPlatformCalls, CdRomInitialisationDrivesTheDriveAndClearsTheLibraryState) {
    CdRig rig;
    // A drive left muted, in another mode, with its interrupts disabled.
    rig.writeWord(kData, 0xA0);
    EXPECT_EQ(rig.returned(rig.callOf(kCdCommand, {cdrom::kSetmode, kData})), 0u);
    EXPECT_EQ(rig.returned(rig.callOf(kCdCommand, {cdrom::kMute, 0})), 0u);
    ASSERT_EQ(rig.drive().mode, 0xA0);
    ASSERT_TRUE(rig.drive().muted);
    rig.write(kCdLibraryState, std::string(32, '\x55'));
    rig.write(kCdStatusBytes, "\x55\x55\x55\x55");

    EXPECT_EQ(rig.returned(rig.callOf(kCdInit, {}, {{mips::v0, 0x5555}})), 0u);
    EXPECT_EQ(rig.drive().interruptEnable, 0x1F);
    EXPECT_EQ(rig.drive().interruptFlags & 7, 0) << "every response acknowledged";
    EXPECT_FALSE(rig.drive().commandPending);
    EXPECT_EQ(rig.drive().mode, cdrom::kResetMode) << "Init";
    EXPECT_TRUE(rig.drive().motorOn);
    EXPECT_FALSE(rig.drive().muted) << "Demute";
    EXPECT_EQ(rig.drive().command, cdrom::kDemute);
    EXPECT_EQ(rig.read(kCdLibraryState, 32), std::string(8, '\0') + std::string(4, '\x55') +
                                                 std::string(8, '\0') + std::string(8, '\x55') +
                                                 std::string(2, '\0') + std::string(2, '\x55'));
    EXPECT_EQ(rig.read(kCdStatusBytes, 4), std::string("\x02\0\0\x55", 4));
}

TEST(BootstrapPlatformCalls, CdRomCommandPassesItsParametersToTheDrive) {
    CdRig rig;
    rig.write(kCdStatusBytes, "\x55\x55\x55\x55");
    const auto command = [&rig](std::uint8_t command, std::string_view parameters) {
        rig.write(kData, parameters);
        return rig.callOf(kCdCommand, {0x1200u | command, parameters.empty() ? 0 : kData});
    };
    // Setloc 00:02:10 (BCD) is LBA 10; the parameter bytes come from a1.
    EXPECT_EQ(rig.returned(command(cdrom::kSetloc, "\x00\x02\x10"sv)), 0u);
    EXPECT_EQ(rig.drive().seekTarget, 10u);
    EXPECT_EQ(rig.read(kCdStatusBytes, 4), std::string("\x02\0\x55\x55", 4));
    EXPECT_EQ(rig.read(0x80114CDD, 1), "\x02") << "the last command";
    EXPECT_EQ(rig.returned(command(cdrom::kSetfilter, "\x01\x02")), 0u);
    EXPECT_EQ(rig.drive().filterFile, 1);
    EXPECT_EQ(rig.drive().filterChannel, 2);
    EXPECT_EQ(rig.returned(command(cdrom::kSetmode, "\x80")), 0u);
    EXPECT_EQ(rig.drive().mode, 0x80);
    // SeekL and Pause finish with their second response.
    for (const std::uint8_t twoStage : {cdrom::kSeekL, cdrom::kPause, cdrom::kStop, cdrom::kInit}) {
        EXPECT_EQ(rig.returned(command(twoStage, "")), 0u) << int{twoStage};
        EXPECT_FALSE(rig.drive().commandPending) << int{twoStage};
        EXPECT_EQ(rig.drive().interruptFlags & 7, 0) << int{twoStage};
        EXPECT_EQ(rig.read(0x80114CDD, 1), std::string(1, static_cast<char>(twoStage)));
    }
    EXPECT_EQ(rig.returned(command(cdrom::kGetstat, "")), 0u);
}

TEST(BootstrapPlatformCalls, CdRomCommandStopsTheRunWhenItCannotBeIssued) {
    CdRig rig;
    // A parameter command without its parameters, or with unreadable ones.
    expectStopped(rig.callOf(kCdCommand, {cdrom::kSetloc, 0}), kCdCommand);
    expectStopped(rig.callOf(kCdCommand, {cdrom::kSetmode, kUnmapped}), kCdCommand);
    rig.write(0x1F8003FF, "\x01");
    expectStopped(rig.callOf(kCdCommand, {cdrom::kSetfilter, 0x1F8003FF}), kCdCommand);
    // The position goes to the drive unchecked; the drive's error answer stops the run.
    rig.write(kData, "\x00\x02\x75"sv);
    expectStopped(rig.callOf(kCdCommand, {cdrom::kSetloc, kData}), kCdCommand);
    EXPECT_EQ(rig.drive().interruptFlags & 7, cdrom::kIntError) << "left flagged";
    EXPECT_EQ(rig.read(0x80114CDD, 1), std::string(1, '\0')) << "not recorded";
}

} // namespace
} // namespace cx::game
