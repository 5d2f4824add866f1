/*
 * Checks the helpers that find, read and write values in guest memory, mainly through tables of
 * cases. Where cases lay out different records, each gets a VM of its own, a builder writes the
 * records, and the helper's result is compared with the case. Accepted addresses differ between
 * helpers: the position, object and player lookups insist on KSEG0 RAM, while strings and
 * observing reads also go through other segments. The object and player tests share kTable and
 * kActor.
 */
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/guest_image.h"
#include "support/machine/guest_ram_builder.h"
#include "support/machine/mips_code.h"
#include "support/vm/gameplay_vm_rig.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace cx::game {
namespace {

using psx::R3000Registers;

// Loads a single nop at 0x80010000, which leaves the addresses used for test records free. Each
// call builds a separate machine.
std::unique_ptr<LegacyGameplayVm> emptyVm() {
    return test::makeGameplayVm(test::GuestImage().place(0x80010000, {test::mips::nop}));
}

// The whole span must lie in the 2 MiB of RAM as seen through KSEG0, with an exclusive end:
// 0x801FFFF0 plus 16 is exactly 0x80200000 and passes, while 0x801FFFFF plus 2 is one byte too
// far. An empty range is refused.
TEST(GuestMemory, IsGuestRamRange) {
    struct Case {
        std::uint32_t address;
        std::uint64_t length;
        bool expected;
    };
    const Case cases[] = {
        {0x80000000, 1, true},           {0x80000000, 0x200000, true},  {0x801FFFFF, 1, true},
        {0x80000000, 0, false},          {0x80000000, 0x200001, false}, {0x801FFFFF, 2, false},
        {0x7FFFFFFF, 1, false},          {0xA0000000, 4, false},        {0x80200000, 1, false},
        {0xFFFFFFFF, 0xFFFFFFFF, false}, {0x801FFFF0, 16, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isGuestRamRange(c.address, c.length), c.expected)
            << std::hex << c.address << " " << c.length;
    }
}

// The checksum is the byte sum modulo 256: 0xFF plus 0x02 is 0x101 and leaves 0x01, which an
// exclusive or would not give.
TEST(GuestMemory, Checksum8) {
    struct Case {
        std::string bytes;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"", 0}, {"\x80\x80", 0}, {"A", 0x41}, {"\xFF\x02", 0x01}, {std::string(256, '\x01'), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checksum8(c.bytes), c.expected) << c.bytes.size();
    }
}

// A disc position counts 75 frames to the second and starts 150 frames ahead of LBA 0, so LBA 16
// is frame 166, or 00:02:16 in BCD. LBA 449849 is frame 449999, or 99:59:74, the last one that two
// minute digits can hold.
TEST(GuestMemory, LbaToBcdMsf) {
    struct Case {
        std::uint32_t lba;
        std::optional<std::array<std::uint8_t, 4>> expected;
    };
    const Case cases[] = {
        {0, std::array<std::uint8_t, 4>{0x00, 0x02, 0x00, 0}},
        {16, std::array<std::uint8_t, 4>{0x00, 0x02, 0x16, 0}},
        {4350, std::array<std::uint8_t, 4>{0x01, 0x00, 0x00, 0}},
        {449849, std::array<std::uint8_t, 4>{0x99, 0x59, 0x74, 0}},
        {449850, std::nullopt},
        // Past 2^32 - 150 the position must not wrap around into the first minutes.
        {0xFFFFFFFF, std::nullopt},
        {0xFFFFFF6A, std::nullopt},
    };
    for (const Case& c : cases) {
        // The 0xEE filling shows that a refused LBA leaves the caller's array as it was.
        std::array<std::uint8_t, 4> out{0xEE, 0xEE, 0xEE, 0xEE};
        const bool ok = lbaToBcdMsf(c.lba, out);
        EXPECT_EQ(ok, c.expected.has_value()) << c.lba;
        EXPECT_EQ(out, c.expected.value_or(std::array<std::uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE})) << c.lba;
    }
}

// The limit counts the NUL as well as the text: with 10 characters, a limit of 11 finds the string
// and a limit of 10 fails.
TEST(GuestMemory, ReadGuestCString) {
    const auto vm = emptyVm();
    test::GuestRamBuilder ram(vm->cpu);
    const std::string text = "GUARD POST";
    for (std::size_t i = 0; i <= text.size(); ++i) {
        ram.byte(0x80100000 + static_cast<std::uint32_t>(i), i < text.size() ? text[i] : 0);
    }
    ram.byte(0x1F8003FE, 'S'); // the last two bytes of the scratchpad, with no NUL after them
    ram.byte(0x1F8003FF, 'P');
    struct Case {
        const char* name;
        std::uint32_t address;
        std::size_t maxLength;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"found", 0x80100000, 256, text},
        {"the NUL is the last byte allowed", 0x80100000, text.size() + 1, text},
        {"no NUL within the limit", 0x80100000, text.size(), std::nullopt},
        {"empty string", 0x80100000 + static_cast<std::uint32_t>(text.size()), 1, ""},
        {"no bytes allowed", 0x80100000, 0, std::nullopt},
        {"through the KSEG1 view", 0xA0100000, 256, text},
        {"runs off the end of the scratchpad", 0x1F8003FE, 256, std::nullopt},
        {"unmapped", 0x80800000, 256, std::nullopt},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that old text does not survive a failed read.
        std::string out = "previous";
        const bool ok = readGuestCString(vm->cpu, c.address, out, c.maxLength);
        EXPECT_EQ(ok, c.expected.has_value()) << c.name;
        EXPECT_EQ(out, c.expected.value_or("")) << c.name;
    }
}

TEST(GuestMemory, StringsAndMatricesNeverReachAnIoRegister) {
    // A guest pointer into the I/O window must not make a helper read or write a device register: here a
    // read would hand the waiting cycles to the machine, and a write of 0 to I_STAT would acknowledge its
    // interrupts.
    for (const std::uint32_t segment : {0x00000000u, 0x80000000u, 0xA0000000u}) {
        const auto vm = emptyVm();
        // Ten waiting cycles and one raised interrupt bit make both side effects visible: after
        // the calls they must still be 10 and 0x0004.
        vm->machine.addExecutedCycles(10);
        vm->machine.interruptStatus = 0x0004;
        std::string out = "previous";
        EXPECT_FALSE(readGuestCString(vm->cpu, segment | 0x1F801800, out, 16)) << std::hex << segment;
        EXPECT_EQ(out, "");
        EXPECT_FALSE(writeGuestYawMatrix(vm->cpu, segment | 0x1F801070, 1024));
        EXPECT_FALSE(writeGuestYawRotation(vm->cpu, segment | 0x1F801070, 1024));
        EXPECT_EQ(vm->machine.pendingCycles, 10u);
        EXPECT_EQ(vm->machine.interruptStatus, 0x0004);
    }
}

TEST(GuestMemory, ObservingReadsReachMemoryButNeverAnIoRegister) {
    const auto vm = emptyVm();
    ASSERT_TRUE(vm->cpu.writeWord(0x80001000, 0x11223344));
    ASSERT_TRUE(vm->cpu.writeWord(0x1F800010, 0x55667788)); // the scratchpad
    std::uint32_t word = 0;
    std::uint16_t half = 0;
    std::uint8_t byte = 0;
    for (const std::uint32_t segment : {0x00000000u, 0x80000000u, 0xA0000000u}) {
        word = 0;
        EXPECT_TRUE(readGuestMemoryWord(vm->cpu, segment | 0x1000, word)) << std::hex << segment;
        EXPECT_EQ(word, 0x11223344u);
    }
    // Little-endian order puts the upper half of 0x11223344 at offset 2 and the top byte of
    // 0x55667788 at offset 3.
    EXPECT_TRUE(readGuestMemoryHalf(vm->cpu, 0x80001002, half));
    EXPECT_EQ(half, 0x1122);
    EXPECT_TRUE(readGuestMemoryByte(vm->cpu, 0x1F800013, byte));
    EXPECT_EQ(byte, 0x55);
    EXPECT_FALSE(readGuestMemoryWord(vm->cpu, 0x80001002, word)); // misaligned
    EXPECT_FALSE(readGuestMemoryWord(vm->cpu, 0x1F000000, word)); // nothing there

    // The core would read I_STAT for the same addresses; these reads refuse them and leave the machine be.
    for (const std::uint32_t segment : {0x00000000u, 0x80000000u, 0xA0000000u}) {
        const std::uint32_t interruptStatus = segment | 0x1F801070;
        vm->machine.addExecutedCycles(10);
        // The core's own read succeeds at this address, so the refusals below come from the
        // helpers and not from an unmapped address.
        ASSERT_TRUE(vm->cpu.readWord(interruptStatus, word));
        vm->machine.addExecutedCycles(10);
        const std::uint64_t pending = vm->machine.pendingCycles;
        EXPECT_FALSE(readGuestMemoryWord(vm->cpu, interruptStatus, word)) << std::hex << segment;
        EXPECT_FALSE(readGuestMemoryHalf(vm->cpu, interruptStatus, half));
        EXPECT_FALSE(readGuestMemoryByte(vm->cpu, interruptStatus, byte));
        EXPECT_EQ(vm->machine.pendingCycles, pending);
    }
}

// A difference in the second word alone is enough for false. A misaligned address and an I/O
// register also give false, so a caller cannot tell a mismatch from a refused address.
TEST(GuestMemory, GuestWordsEqual) {
    const auto vm = emptyVm();
    ASSERT_TRUE(vm->cpu.writeWord(0x80002000, 1));
    ASSERT_TRUE(vm->cpu.writeWord(0x80002004, 2));
    const std::uint32_t both[] = {1, 2};
    const std::uint32_t other[] = {1, 3};
    EXPECT_TRUE(guestWordsEqual(vm->cpu, 0x80002000, both));
    EXPECT_FALSE(guestWordsEqual(vm->cpu, 0x80002000, other));
    EXPECT_FALSE(guestWordsEqual(vm->cpu, 0x80002002, both));
    EXPECT_FALSE(guestWordsEqual(vm->cpu, 0x1F801070, std::span<const std::uint32_t>(both, 1)));
    EXPECT_TRUE(guestWordsEqual(vm->cpu, 0x1F000000, {})); // nothing to compare
}

// The actor holds a pointer to its position at offset 12, and y changes sign on the way out: 250
// becomes -250. INT32_MIN cannot be negated in 32 bits, and such a y yields no position.
TEST(GuestMemory, ReadGuestActorPosition) {
    constexpr std::uint32_t kActor = 0x80100000;
    constexpr std::uint32_t kPosition = 0x80100100;
    struct Case {
        const char* name;
        std::uint32_t actor;
        std::uint32_t position;
        std::int32_t y;
        std::optional<LegacyNativePoint> expected;
    };
    // Both steps of the chain are bounded. An actor at 0x801FFFF4 has its pointer field at
    // 0x80200000, just outside RAM; a position at 0x801FFFF8 has room for two of its three words.
    const Case cases[] = {
        {"native orientation", kActor, kPosition, 250, LegacyNativePoint{-7, -250, 9}},
        {"negative y", kActor, kPosition, -3, LegacyNativePoint{-7, 3, 9}},
        {"largest y", kActor, kPosition, 0x7FFFFFFF, LegacyNativePoint{-7, -0x7FFFFFFF, 9}},
        {"no position", kActor, kPosition, INT32_MIN, std::nullopt},
        {"actor outside RAM", 0x801FFFF4, kPosition, 1, std::nullopt},
        {"actor in KSEG1", 0xA0100000, kPosition, 1, std::nullopt},
        {"position outside RAM", kActor, 0x801FFFF8, 1, std::nullopt},
        {"position misaligned", kActor, kPosition + 2, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto vm = emptyVm();
        test::GuestRamBuilder ram(vm->cpu);
        // Unsigned subtraction turns an address below KSEG0 into a large number, so one comparison
        // covers both ends. The pointer is written only where its field lies in KSEG0 RAM.
        if (c.actor - 0x80000000 < 0x200000 && c.actor + 12 < 0x80200000) {
            ram.word(c.actor + 12, c.position);
        }
        ram.point(kPosition, -7, c.y, 9);
        EXPECT_EQ(readGuestActorPosition(vm->cpu, c.actor), c.expected) << c.name;
    }
}

// Crouching is the bit 0x00100000 in a word that the actor points to. An unusable actor or pointer
// gives false, the same answer as a clear bit.
TEST(GuestMemory, IsGuestActorCrouching) {
    constexpr std::uint32_t kActor = 0x80100000;
    constexpr std::uint32_t kFlags = 0x80100200;
    struct Case {
        const char* name;
        std::uint32_t actor;
        std::uint32_t flagsPointer;
        std::uint32_t flags;
        bool expected;
    };
    const Case cases[] = {
        {"crouching", kActor, kFlags, 0x00100000, true},
        {"other bits", kActor, kFlags, 0xFFEFFFFF, false},
        {"actor past the last accepted address", 0x801FFFF0, kFlags, 0x00100000, false},
        {"flags pointer outside RAM", kActor, 0x80200000, 0x00100000, false},
        {"flags pointer null", kActor, 0, 0x00100000, false},
    };
    for (const Case& c : cases) {
        const auto vm = emptyVm();
        test::GuestRamBuilder ram(vm->cpu);
        // The record goes to kActor whatever address the case asks about. For 0x801FFFF0, a read
        // wrapping to the start of RAM would pick up kFlags, find the bit set and answer true.
        ram.actor(kActor, {.crouchWord = c.flagsPointer});
        ram.word(0x80000000, c.flagsPointer); // where the RAM mirror would lead a read past the end
        ram.word(kFlags, c.flags);
        EXPECT_EQ(isGuestActorCrouching(vm->cpu, c.actor), c.expected) << c.name;
    }
}

// Objects are 76 bytes long, so even the 2049 of the largest case end at 0x8013604C, below kActor,
// and the table cannot overwrite the actor record.
constexpr std::uint32_t kTable = 0x80110000;
constexpr std::uint32_t kActor = 0x80180000;

// The table must lie wholly in KSEG0 RAM with at most 2048 objects, and the actor found must carry
// the same index in its own record. The table at 0x801FFF00 shows that its full length counts:
// object 1 ends at 0x801FFF98, inside RAM, but ten objects would end at 0x802001F8.
TEST(GuestMemory, FindGuestObjectActor) {
    const LegacyNativeMissionBridgeProfile profile;
    struct Case {
        const char* name;
        std::uint32_t table;
        std::uint32_t count;
        std::uint32_t index;
        std::uint32_t actor;
        std::uint16_t actorIndex;
        std::optional<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"found", kTable, 10, 3, kActor, 3, kActor},
        {"count at the limit", kTable, 2048, 3, kActor, 3, kActor},
        {"count above the limit", kTable, 2049, 3, kActor, 3, std::nullopt},
        {"index not below the count", kTable, 3, 3, kActor, 3, std::nullopt},
        {"actor confirms another index", kTable, 10, 3, kActor, 4, std::nullopt},
        {"actor outside RAM", kTable, 10, 3, 0x80200000, 3, std::nullopt},
        {"null actor", kTable, 10, 3, 0, 3, std::nullopt},
        {"table runs past RAM", 0x801FFF00, 10, 1, kActor, 1, std::nullopt},
        {"table in KSEG1", 0xA0110000, 10, 3, kActor, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto vm = emptyVm();
        test::GuestRamBuilder ram(vm->cpu);
        ram.objectTable(c.table, c.count);
        // Masking off the segment lets the object be written for the KSEG1 table too, so the
        // refusal there is due to the address and not to an empty table.
        if ((c.table & 0x1FFFFFFF) + 76 * (c.index + 1) <= 0x200000) { // written through any segment
            ram.object(c.index, {.actor = c.actor});
        }
        ram.actor(kActor, {.index = c.actorIndex});
        EXPECT_EQ(findGuestObjectActor(vm->cpu, profile, c.index), c.expected) << c.name;
    }
}

// The player's records for findPlayerObjectRecord: object 2 holds the player's actor.
struct PlayerLayout {
    std::uint32_t table = kTable;
    std::uint32_t count = 5;
    // With zero no actor record is written, yet object 2 holds zero as well. A plain comparison
    // would match, so the lookup has to refuse a null actor.
    std::uint32_t actor = kActor;
    std::uint32_t playerObject = 2;
    std::uint32_t link = 0x80181000;
    std::uint32_t position = 0x80182000;
    // Stored in the word at link + 12, so it is reached through the link.
    std::uint32_t transform = 0x80183000;
    std::uint32_t life = 0x80184000;
};

void writePlayer(test::GuestRamBuilder& ram, const PlayerLayout& p) {
    ram.playerActor(p.actor);
    ram.objectTable(p.table, p.count);
    // Stops at the first object that does not fit into KSEG0 RAM. With the table at 0x801FFF80,
    // object 0 ends at 0x801FFFCC and object 1 would end at 0x80200018, so the player's object 2
    // is not written.
    for (std::uint32_t i = 0; i < p.count && isGuestRamRange(ram.objectAddress(i), 76); ++i) {
        ram.object(i, {.actor = i == p.playerObject ? p.actor : 0x80190000 + 64 * i});
    }
    // Records outside KSEG0 are still written through their own segment: the reader must refuse the address,
    // not fail to find the bytes.
    if (p.actor != 0) {
        ram.actor(p.actor, {.index = 2, .link = p.link, .position = p.position, .life = p.life});
    }
    if (p.link != 0) {
        ram.word(p.link + 12, p.transform);
    }
}

// The lookup finds the object that holds the player's actor, then gathers position, transform and
// life. One zero among the addresses, or an actor or link outside KSEG0, is enough for an empty
// result.
TEST(GuestMemory, FindPlayerObjectRecord) {
    const LegacyNativeMissionBridgeProfile profile;
    const PlayerLayout good;
    struct Case {
        const char* name;
        PlayerLayout layout;
        bool found;
    };
    const auto with = [&](auto change) {
        PlayerLayout layout = good;
        change(layout);
        return layout;
    };
    const Case cases[] = {
        {"found", good, true},
        {"count at the limit", with([](PlayerLayout& p) { p.count = 2048; }), true},
        {"count above the limit", with([](PlayerLayout& p) { p.count = 2049; }), false},
        {"no player actor", with([](PlayerLayout& p) { p.actor = 0; }), false},
        {"no object holds the actor", with([](PlayerLayout& p) { p.playerObject = 7; }), false},
        {"null table", with([](PlayerLayout& p) { p.table = 0; }), false},
        {"zero position", with([](PlayerLayout& p) { p.position = 0; }), false},
        {"zero link", with([](PlayerLayout& p) { p.link = 0; }), false},
        {"zero transform", with([](PlayerLayout& p) { p.transform = 0; }), false},
        {"zero life record", with([](PlayerLayout& p) { p.life = 0; }), false},
        {"link outside KSEG0 RAM", with([](PlayerLayout& p) { p.link = 0xA0181000; }), false},
        {"actor outside KSEG0 RAM", with([](PlayerLayout& p) { p.actor = 0x00180000; }), false},
        {"table runs out of RAM before the player", with([](PlayerLayout& p) { p.table = 0x801FFF80; }),
         false},
    };
    for (const Case& c : cases) {
        const auto vm = emptyVm();
        test::GuestRamBuilder ram(vm->cpu);
        writePlayer(ram, c.layout);
        const std::optional<LegacyPlayerObjectRecord> player = findPlayerObjectRecord(vm->cpu, profile);
        ASSERT_EQ(player.has_value(), c.found) << c.name;
        if (c.found) {
            const PlayerLayout& p = c.layout;
            EXPECT_EQ(*player, (LegacyPlayerObjectRecord{p.actor, 2, p.table + 76 * 2, p.position,
                                                         p.transform, p.life}))
                << c.name;
        }
    }
}

TEST(GuestMemory, FindPlayerObjectRecordIsDecidedByTheFirstMatchingObject) {
    const auto vm = emptyVm();
    test::GuestRamBuilder ram(vm->cpu);
    PlayerLayout p;
    writePlayer(ram, p);
    ram.object(4, {.actor = p.actor}); // a second object with the player's actor
    const auto player = findPlayerObjectRecord(vm->cpu, LegacyNativeMissionBridgeProfile{});
    ASSERT_TRUE(player.has_value());
    EXPECT_EQ(player->objectIndex, 2u);
    ram.word(p.actor + 24, 0); // the first match now fails; the later one does not rescue it
    EXPECT_FALSE(findPlayerObjectRecord(vm->cpu, LegacyNativeMissionBridgeProfile{}).has_value());
}

// Elements are signed, 16 bits wide and stored row by row. A failed read is reported without
// ending the function, since gtest's fatal assertions need a function returning void.
std::array<std::int16_t, 9> readMatrix(psx::R3000Cpu& cpu, std::uint32_t matrix) {
    std::array<std::int16_t, 9> m{};
    for (std::uint32_t i = 0; i < 9; ++i) {
        std::uint16_t half = 0;
        EXPECT_TRUE(cpu.readHalf(matrix + 2 * i, half));
        m[i] = static_cast<std::int16_t>(half);
    }
    return m;
}

void writeMatrixWords(test::GuestRamBuilder& ram, std::uint32_t matrix,
                      const std::array<std::int16_t, 9>& m) {
    for (std::uint32_t i = 0; i < 9; ++i) {
        ram.half(matrix + 2 * i, static_cast<std::uint16_t>(m[i]));
    }
}

using Matrix = std::array<std::int16_t, 9>;
constexpr std::uint32_t kMatrix = 0x80100000;

// A full turn is 4096 heading units, and 4096 also means 1.0 in the matrix, whose rows are (cos,
// 0, sin), (0, 1, 0) and (-sin, 0, cos). Heading 512 is 45 degrees: 0.7071 times 4096 gives 2896.
// Headings wrap both ways, so -1024 equals 3072.
TEST(GuestMemory, WriteGuestYawMatrixAtTheQuarterTurns) {
    struct Case {
        std::int32_t heading;
        Matrix expected;
    };
    const Case cases[] = {
        {0, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}},
        {1024, {0, 0, 4096, 0, 4096, 0, -4096, 0, 0}},
        {2048, {-4096, 0, 0, 0, 4096, 0, 0, 0, -4096}},
        {3072, {0, 0, -4096, 0, 4096, 0, 4096, 0, 0}},
        {-1024, {0, 0, -4096, 0, 4096, 0, 4096, 0, 0}},
        {4096 + 1024, {0, 0, 4096, 0, 4096, 0, -4096, 0, 0}},
        {512, {2896, 0, 2896, 0, 4096, 0, -2896, 0, 2896}},
        {INT32_MIN, {4096, 0, 0, 0, 4096, 0, 0, 0, 4096}}, // a multiple of 4096
    };
    for (const Case& c : cases) {
        const auto vm = emptyVm();
        ASSERT_TRUE(writeGuestYawMatrix(vm->cpu, kMatrix, c.heading)) << c.heading;
        EXPECT_EQ(readMatrix(vm->cpu, kMatrix), c.expected) << c.heading;
    }
    const auto vm = emptyVm();
    EXPECT_FALSE(writeGuestYawMatrix(vm->cpu, kMatrix + 1, 0)); // misaligned
    EXPECT_FALSE(writeGuestYawMatrix(vm->cpu, 0x80800000, 0));  // unmapped
}

// The heading is absolute: the matrix is turned about y until its facing, taken from m2 and m8,
// points that way, and one that already does stays the same. In the clamped case the facing is at
// 512 and turns by 512 more. Two terms of 32767 times 0.7071 add up to about 46340, which is held
// at 32767, and the opposite sum at -32768.
TEST(GuestMemory, WriteGuestYawRotation) {
    struct Case {
        const char* name;
        Matrix before;
        std::int32_t heading;
        Matrix expected;
    };
    const Case cases[] = {
        // No horizontal facing (m2 = m8 = 0): the pure yaw matrix replaces it.
        {"no facing", {1, 2, 0, 3, 4, 5, 6, 7, 0}, 1024, {0, 0, 4096, 0, 4096, 0, -4096, 0, 0}},
        {"yaw to yaw",
         {2896, 0, 2896, 0, 4096, 0, -2896, 0, 2896},
         1024,
         {0, 0, 4096, 0, 4096, 0, -4096, 0, 0}},
        {"yaw to itself", {0, 0, 4096, 0, 4096, 0, -4096, 0, 0}, 1024, {0, 0, 4096, 0, 4096, 0, -4096, 0, 0}},
        // Tilted about x (middle row and m1, m7 non-zero): the turn keeps the middle row and the tilt.
        {"tilt kept",
         {4096, 0, 0, 0, 3547, -2048, 0, 2048, 3547},
         2048,
         {-4096, 0, 0, 0, 3547, -2048, 0, -2048, -3547}},
        // A scaled matrix beyond 16 bits after turning is clamped.
        {"clamped",
         {32767, 0, 32767, 0, 4096, 0, -32767, 0, 32767},
         1024,
         {0, 0, 32767, 0, 4096, 0, -32768, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto vm = emptyVm();
        test::GuestRamBuilder ram(vm->cpu);
        writeMatrixWords(ram, kMatrix, c.before);
        ASSERT_TRUE(writeGuestYawRotation(vm->cpu, kMatrix, c.heading)) << c.name;
        EXPECT_EQ(readMatrix(vm->cpu, kMatrix), c.expected) << c.name;
    }
    const auto vm = emptyVm();
    EXPECT_FALSE(writeGuestYawRotation(vm->cpu, 0x80800000, 0)); // cannot be read
}

// Only the low byte is matched and replaced: for an agent 2 and 9 become 7, otherwise 7 and 9
// become 2. The high byte is kept, so 0x0209 becomes 0x0207 and 0x0900 stays.
TEST(GuestMemory, RemapAgentActorMode) {
    struct Case {
        std::uint16_t word;
        bool agent;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {0x0102, true, 0x0107},  {0x0109, true, 0x0107},  {0xAB07, true, 0xAB07},  {0x0003, true, 0x0003},
        {0x0107, false, 0x0102}, {0x0109, false, 0x0102}, {0xAB02, false, 0xAB02}, {0x0700, false, 0x0700},
        {0x0209, true, 0x0207},  {0x0900, true, 0x0900},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(remapAgentActorMode(c.word, c.agent), c.expected) << std::hex << c.word << " " << c.agent;
    }
}

// Zero is accepted; any other address must be word-aligned and lie in RAM. Unlike isGuestRamRange,
// this check takes KUSEG and KSEG1 as well as KSEG0.
TEST(GuestMemory, IsValidGuestCallbackAddress) {
    struct Case {
        std::uint32_t value;
        bool expected;
    };
    const Case cases[] = {
        {0, true},           {0x80010000, true},  {0x801FFFFC, true},
        {0xA01FFFFC, true},  {0x00010000, true},  {0x80200000, false},
        {0x80010002, false}, {0x80010001, false}, {0xBFC00000, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidGuestCallbackAddress(c.value), c.expected) << std::hex << c.value;
    }
}

// On the R3000 a loaded value reaches its register late. A load pending into v0, register 2, would
// overwrite the 7 just written and must be dropped, while one into register 3 must still deliver
// 0x1234.
TEST(GuestMemory, WriteGuestRegisterCancelsOnlyThePendingLoadIntoThatRegister) {
    const auto vm = emptyVm();
    R3000Registers& r = vm->cpu.registers();
    struct Case {
        std::uint32_t pendingInto;
        std::uint32_t expectedV0;
    };
    for (const Case c : {Case{2, 7}, Case{3, 7}}) {
        r.pendingLoad = {static_cast<std::uint8_t>(c.pendingInto), 0x1234, true};
        writeGuestRegister(vm->cpu, R3000Registers::kV0, 7);
        vm->cpu.flushLoadDelays();
        EXPECT_EQ(r.words[R3000Registers::kV0], c.expectedV0);
        EXPECT_EQ(r.words[c.pendingInto], c.pendingInto == 2 ? 7u : 0x1234u);
    }
    // Register 0 is fixed at zero, so this write must have no effect.
    writeGuestRegister(vm->cpu, 0, 5);
    EXPECT_EQ(r.words[0], 0u);
}

} // namespace
} // namespace cx::game
