/*
 * Checks how mission status is read out of guest RAM into a LegacyMissionStatus, and which guest
 * states are refused. The tests build a small VM, write a known layout through GuestRamBuilder,
 * read it with readLegacyMissionStatus or one of the two list readers, and compare the result with
 * values worked out by hand. FullStatus supplies a filled memory image together with its expected
 * record, and several tests change one thing in it before reading. The VM carries state besides
 * RAM: capturedTexts feeds the text entries, and a read may add to or replace textRecordOriginals,
 * so a test that reads twice has to reset whichever of them must not carry over.
 */
#include "game/bridge/presentation/legacy_mission_status.h"

#include "game/vm/core/guest_memory.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "support/machine/guest_image.h"
#include "support/machine/guest_ram_builder.h"
#include "support/machine/mips_code.h"
#include "support/vm/gameplay_vm_rig.h"
#include "support/writers/mission_status_writer.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using test::GuestRamBuilder;

// A node uses the words at +0 (record address) and +8 (next node), so nodes 16 bytes apart do not
// overlap. Tests that need further nodes place them from kNodeA + 0x20 on, or overwrite kNodeB
// when they don't use it.
constexpr std::uint32_t kNodeA = test::kMissionStatusNodes;
constexpr std::uint32_t kNodeB = test::kMissionStatusNodes + 0x10;

// The image is a single nop; the status data comes from what a test writes afterwards. Each call
// gives a separate VM, so guest RAM, captured texts and originals don't leak from one table row
// into the next.
std::unique_ptr<LegacyGameplayVm> emptyVm() {
    return test::makeGameplayVm(test::GuestImage().place(0x80010000, {test::mips::nop}));
}

// Uses the stride of a default profile, 44 bytes, whatever profile the test itself reads with:
// item 4 lies at pool + 176. A test that changes textItemStride has to work out its addresses
// itself.
std::uint32_t itemAddress(std::uint32_t pool, std::uint32_t index) {
    return pool + LegacyNativeMissionBridgeProfile{}.textItemStride * index;
}

// Different seeds give different items, so a read that picks the wrong item shows up in the
// comparison. With seed 1, at4 is -101 and at6 is 201, which covers a negative and a positive
// halfword. at8 stays at 255, the largest value accepted there: 256 in the halfword at +8 makes
// the whole read fail.
LegacyGuestTextItem sampleItem(std::uint8_t seed) {
    return {.at4 = static_cast<std::int16_t>(-100 - seed),
            .at6 = static_cast<std::int16_t>(200 + seed),
            .at14 = static_cast<std::uint8_t>(14 + seed),
            .at15 = static_cast<std::uint8_t>(15 + seed),
            .at8 = 255,
            .at10 = static_cast<std::uint8_t>(10 + seed),
            .at20 = static_cast<std::uint8_t>(20 + seed),
            .at21 = static_cast<std::uint8_t>(21 + seed),
            .at22 = static_cast<std::uint8_t>(22 + seed)};
}

// A status with something in every field: two string lists, status words, weapons, a kind-0 text with two
// items matched to a captured text, a kind-1 text with its box, and a timer caption with one item.
struct FullStatus {
    // Indexes into the text record table. They differ from each other because a record reached
    // twice is refused, and tests use them to find the record they want to damage.
    static constexpr std::uint32_t kKindZeroRecord = 3;
    static constexpr std::uint32_t kKindOneRecord = 5;
    static constexpr std::uint32_t kCaptionRecord = 7;
    // Goes into the caption's record and also into the high byte of the caption key; the read is
    // refused when the two differ.
    static constexpr std::uint8_t kCaptionChecksum = 0x5A;

    // Writes the guest memory and fills expected side by side, so a value changed in one half has
    // to be changed in the other. It also adds to vm.capturedTexts, which is why tests build it
    // even when they don't look at expected. Changes a test makes to guest memory must come after
    // it, or these writes would replace them.
    explicit FullStatus(LegacyGameplayVm& vm) {
        GuestRamBuilder ram(vm.cpu);
        const LegacyNativeMissionBridgeProfile& p = ram.profile();
        // The base goes first so that the later writes stand wherever both touch the same field.
        test::writeMissionStatusBase(ram);
        // The two list lengths, 2 and 1, are the counts expected below. The second string contains
        // tab, carriage return and line feed, the control characters that the string reader
        // accepts.
        test::writeMissionStringLists(ram, {"ALPHA", "TWO\tWORDS\r\n"}, {"X"});
        // The six words follow the string list fields of the block, whose counts sit at +0 and +8.
        // They fill +16 to +39.
        for (std::uint32_t i = 0; i < 6; ++i) {
            ram.word(test::kMissionStatusBlock + 16 + 4 * i, 0x1000 + i);
        }
        // With A and D both set the mission counts as failed and not as complete, and byte C then
        // shows up as failedFlagC.
        ram.byte(p.statusByteA, 1);
        ram.byte(p.statusByteD, 1);
        ram.byte(p.statusByteC, 1);
        // The slot comes from the low end of the word: 0x1207 is read as slot 7, and the higher
        // bits must not reach the result.
        ram.word(p.currentWeapon, 0x1207);
        // Read as signed, so 0xFFFFFFF0 becomes -16. Word B below is signed too: 0xFFFFFFFF
        // becomes -1, the lowest value it may hold, as -2 is refused.
        ram.word(p.statusWordA, 0xFFFFFFF0);
        ram.byte(p.statusByteF, 3);
        ram.word(p.statusWordB, 0xFFFFFFFF);
        ram.word(p.statusWordC, 1);
        // The mode is the low byte, so 0x105 gives modeByte 5. As this is not mode 2, the mode
        // word is read through the object pointer, which leads to the 0xCAFE written next.
        ram.word(p.modeWord, 0x105);
        ram.word(test::kMissionStatusModeObject + p.modeObjectFieldOffset, 0xCAFE);
        ram.word(p.statusWordD, 7);
        ram.word(p.weaponMask, 0x2000081);
        // Each slot is a pair of halfwords, the maximum at +0 and the ammo at +2. Slot 3, for
        // example, holds 103 and 3, so swapped halves or a wrong slot would be noticed.
        for (std::uint32_t i = 0; i < kLegacyWeaponSlotCount; ++i) {
            ram.half(p.inventoryPairs + 4 * i, static_cast<std::uint16_t>(100 + i));
            ram.half(p.inventoryPairs + 4 * i + 2, static_cast<std::uint16_t>(i));
        }

        // A kind-0 text on list 2 with items 4 and 5 of the pool, and a kind-1 text on list 6.
        const std::string kindZeroText = "RADIO: GO";
        // The guest record holds no characters, just a checksum. The text of the entry comes from
        // this captured text, whose kind and checksum both have to match.
        vm.capturedTexts.push_back({.kind = 0, .text = kindZeroText});
        // The list decides the kind of an entry: list 2 gives kind 0, and list 6, the seventh,
        // gives kind 1.
        test::writeMissionTextListHead(ram, 2, kNodeA);
        test::writeMissionTextNode(ram, kNodeA, test::missionTextRecordAddress(p, kKindZeroRecord));
        // The record names its first item and a count of 2; the items are then read from
        // consecutive pool slots, 4 and 5.
        test::writeMissionTextRecord(ram, kKindZeroRecord, itemAddress(p.textItemPool, 4), 2,
                                     checksum8(kindZeroText));
        test::writeMissionTextItem(ram, itemAddress(p.textItemPool, 4), sampleItem(1));
        test::writeMissionTextItem(ram, itemAddress(p.textItemPool, 5), sampleItem(2));
        test::writeMissionTextListHead(ram, 6, kNodeB);
        test::writeMissionTextNode(ram, kNodeB, test::missionTextRecordAddress(p, kKindOneRecord));
        // This record has no items, so a null item pointer is accepted. No kind-1 text is
        // captured, so the entry is expected with an empty text.
        test::writeMissionTextRecord(ram, kKindOneRecord, 0, 0, 0x11);
        ram.word(p.textBoxEnabled, 1);
        // Red is the lowest byte: 0x02332211 splits into red 0x11, green 0x22, blue 0x33 and a top
        // byte of 0x02, which is expected as flag 1.
        ram.word(p.textBoxColour, 0x02332211);
        // Corners are signed halfword pairs, x then y. For i = 3 the x value -30 is stored as
        // 0xFFE2 and has to come back as -30, with y = 23.
        for (std::uint32_t i = 0; i < 4; ++i) {
            ram.half(p.textBoxCorners + 4 * i, static_cast<std::uint16_t>(-10 * static_cast<int>(i)));
            ram.half(p.textBoxCorners + 4 * i + 2, static_cast<std::uint16_t>(20 + i));
        }

        // The key packs the checksum above the record index: 0x5A << 8 | 7 is 0x5A07.
        ram.half(p.timerCaption, kCaptionChecksum << 8 | kCaptionRecord);
        ram.word(p.missionTimer, 1234);
        // Caption items have their own pool with room for eight. Item 7 with a count of 1 is the
        // last one that fits.
        test::writeMissionTextRecord(ram, kCaptionRecord, itemAddress(p.timerTextItemPool, 7), 1,
                                     kCaptionChecksum);
        test::writeMissionTextItem(ram, itemAddress(p.timerTextItemPool, 7), sampleItem(3));

        expected.playerIndex = test::kMissionStatusPlayerObject;
        expected.health = test::kMissionStatusHealth;
        expected.armour = test::kMissionStatusArmour;
        expected.stringCountA = 2;
        expected.stringCountB = 1;
        expected.stringsA = {"ALPHA", "TWO\tWORDS\r\n"};
        expected.stringsB = {"X"};
        expected.missionWords = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005};
        expected.statusWordA = -16;
        expected.statusFlagF = true;
        expected.statusByteC2 = 1;
        expected.statusWordB = -1;
        expected.modeByte = 5;
        expected.modeObjectWord = 0xCAFE;
        expected.statusFlagC = true;
        expected.statusFlagD = false;
        expected.inventory.currentWeaponSlot = 7;
        expected.inventory.weaponMask = 0x2000081;
        for (std::uint32_t i = 0; i < kLegacyWeaponSlotCount; ++i) {
            expected.inventory.maximum[i] = static_cast<std::uint16_t>(100 + i);
            expected.inventory.ammo[i] = static_cast<std::uint16_t>(i);
        }
        expected.missionComplete = false;
        expected.statusFlagA = true;
        expected.missionFailed = true;
        expected.failedFlagC = true;
        LegacyGuestTextRecord kindOne{.kind = 1, .hasBox = true};
        kindOne.box = {.red = 0x11, .green = 0x22, .blue = 0x33, .flag = 1,
                       .corners = {{{0, 20}, {-10, 21}, {-20, 22}, {-30, 23}}}};
        // Entries come in list order, so the text on list 2 stands before the one on list 6. Other
        // tests rely on this when they use entry 0 for the kind-0 text and entry 1 for the one
        // with the box.
        expected.textEntries = {
            {.kind = 0, .text = kindZeroText, .items = {sampleItem(1), sampleItem(2)}},
            kindOne,
        };
        // The caption keeps the whole key, 0x5A07, and not just the record index, next to the
        // timer value and the items.
        expected.timerCaption = LegacyMissionTimerCaption{1234, kCaptionChecksum << 8 | kCaptionRecord,
                                                          {sampleItem(3)}};
    }

    // What a read of the VM passed to the constructor must give, provided that the test has
    // changed nothing since.
    LegacyMissionStatus expected;
};

// A player counts as dead when there is a player and health is 0. The default index -1 means no
// player, so a default status is not dead although its health is 0 as well.
TEST(LegacyMissionStatus, DefaultsAndTheDeadPlayerRule) {
    const LegacyMissionStatus status;
    EXPECT_EQ(status.playerIndex, -1);
    EXPECT_EQ(status.statusWordA, -5);
    EXPECT_EQ(status.statusWordB, 13);
    EXPECT_EQ(status.inventory, LegacyInventoryRecord{});
    EXPECT_FALSE(status.timerCaption.has_value());
    EXPECT_FALSE(status.playerDead()); // no player
    LegacyMissionStatus dead;
    dead.playerIndex = 0;
    EXPECT_TRUE(dead.playerDead());
    dead.health = 1;
    EXPECT_FALSE(dead.playerDead());
}

TEST(LegacyMissionStatus, ReadsEveryField) {
    const auto vm = emptyVm();
    const FullStatus full(*vm);
    const std::optional<LegacyMissionStatus> status = readLegacyMissionStatus(*vm, {});
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, full.expected);
    // The matched text became its record's original.
    const LegacyNativeMissionBridgeProfile p;
    // One original for two text entries: the kind-1 record matched no captured text, so nothing
    // was stored for it.
    ASSERT_EQ(vm->textRecordOriginals.size(), 1u);
    EXPECT_EQ(vm->textRecordOriginals[0],
              (LegacyTextRecordOriginal{test::missionTextRecordAddress(p, FullStatus::kKindZeroRecord), "RADIO: GO",
                                        checksum8("RADIO: GO")}));
}

// The bridge reads into one record frame after frame: each read into a used record gives exactly what a fresh
// read gives, whatever the record held before.
TEST(LegacyMissionStatus, ReadingIntoAUsedRecordGivesWhatAFreshReadGives) {
    // Two VMs, one with every optional part and one with the base alone, so that the shared record
    // goes from full to nearly empty and back again.
    const auto full = emptyVm();
    const FullStatus fullStatus(*full);
    const auto plain = emptyVm();
    GuestRamBuilder ram(plain->cpu);
    test::writeMissionStatusBase(ram);

    LegacyMissionStatus record;
    ASSERT_TRUE(readLegacyMissionStatus(*full, {}, record));
    EXPECT_EQ(record, fullStatus.expected);
    // This is the read that would show leftovers: strings, text entries and the caption from the
    // full read have to be gone, not merely overwritten where new data exists.
    ASSERT_TRUE(readLegacyMissionStatus(*plain, {}, record));
    EXPECT_EQ(record, readLegacyMissionStatus(*plain, {}).value());
    EXPECT_TRUE(record.stringsA.empty());
    EXPECT_TRUE(record.textEntries.empty());
    EXPECT_FALSE(record.timerCaption);
    ASSERT_TRUE(readLegacyMissionStatus(*full, {}, record));
    EXPECT_EQ(record, fullStatus.expected);

    // The same texts with nothing captured and no original: the entry that held a text has none now.
    full->capturedTexts.clear();
    // The earlier reads stored the text as record 3's original. Without clearing it, the entry
    // would still show "RADIO: GO" although nothing is captured.
    full->textRecordOriginals.clear();
    LegacyMissionStatus untexted = fullStatus.expected;
    untexted.textEntries[0].text.clear();
    ASSERT_TRUE(readLegacyMissionStatus(*full, {}, record));
    EXPECT_EQ(record, untexted);

    // A mission block pointer of 0 is refused, and the overload that fills a record reports this
    // by returning false.
    ram.word(ram.profile().missionBlock, 0);
    EXPECT_FALSE(readLegacyMissionStatus(*plain, {}, record));
}

TEST(LegacyMissionStatus, CompleteNeedsBytesABAndEWithoutD) {
    struct Case {
        std::uint8_t a, b, d, e;
        bool complete;
        bool failed;
    };
    // In these rows the mission is complete when A, B and E are set and D is clear. Row two adds D
    // and turns the same state into a failure, while the last row shows that D alone, without A,
    // is not a failure.
    const Case cases[] = {
        {1, 1, 0, 1, true, false}, {1, 1, 1, 1, false, true}, {0, 1, 0, 1, false, false},
        {1, 0, 0, 1, false, false}, {1, 1, 0, 0, false, false}, {0, 0, 1, 0, false, false},
    };
    for (const Case& c : cases) {
        const auto vm = emptyVm();
        GuestRamBuilder ram(vm->cpu);
        test::writeMissionStatusBase(ram);
        const LegacyNativeMissionBridgeProfile& p = ram.profile();
        ram.byte(p.statusByteA, c.a);
        ram.byte(p.statusByteB, c.b);
        ram.byte(p.statusByteD, c.d);
        ram.byte(p.statusByteE, c.e);
        // Byte C is set in every row, so failedFlagC can differ between rows just through the
        // failure itself.
        ram.byte(p.statusByteC, 1);
        const auto status = readLegacyMissionStatus(*vm, p);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->missionComplete, c.complete) << int{c.a} << int{c.b} << int{c.d} << int{c.e};
        EXPECT_EQ(status->missionFailed, c.failed);
        EXPECT_EQ(status->failedFlagC, c.failed);
        EXPECT_EQ(status->statusFlagA, c.a != 0);
    }
}

TEST(LegacyMissionStatus, ViewModeTwoReadsTheFixedModeRecord) {
    const auto vm = emptyVm();
    GuestRamBuilder ram(vm->cpu);
    test::writeMissionStatusBase(ram);
    const LegacyNativeMissionBridgeProfile& p = ram.profile();
    // Mode 2 takes the object from a fixed address in the profile. In mode 5 the null pointer
    // written below would make the read fail, so a successful read shows that the pointer was left
    // alone.
    ram.word(p.modeWord, 2);
    ram.word(p.modeObjectPointer, 0); // not followed in mode 2
    ram.word(p.modeTwoObject + p.modeObjectFieldOffset, 0xBEEF);
    const auto status = readLegacyMissionStatus(*vm, p);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->modeObjectWord, 0xBEEFu);
    EXPECT_EQ(status->modeByte, 2);
}

// Each change to the full status, and whether a status is still read.
TEST(LegacyMissionStatus, RefusedGuestStateGivesNoStatus) {
    // The default profile is the one FullStatus writes with, so the addresses used in the table
    // meet the data it placed.
    const LegacyNativeMissionBridgeProfile p;
    const auto record = [&](std::uint32_t index) { return test::missionTextRecordAddress(p, index); };
    struct Case {
        const char* name;
        std::function<void(GuestRamBuilder&)> change;
        bool read;
    };
    // Several rows sit on both sides of a limit. The kind-0 text has two items, so a start at item
    // 118 ends exactly at the pool's 120 items, while 119 runs one past. Caption index 39 is the
    // last of 40 records, and its key 0x0027 asks for checksum 0. Node 0x801FFFF8 begins inside
    // RAM, but its next pointer at +8 would lie at 0x80200000, the first address after it.
    const Case cases[] = {
        {"unchanged", [](GuestRamBuilder&) {}, true},
        {"mission block 0", [&](GuestRamBuilder& r) { r.word(p.missionBlock, 0); }, false},
        {"mission block not word-aligned", [&](GuestRamBuilder& r) { r.word(p.missionBlock, test::kMissionStatusBlock + 2); },
         false},
        {"mission block outside RAM", [&](GuestRamBuilder& r) { r.word(p.missionBlock, 0x1F801800); }, false},
        {"no player", [&](GuestRamBuilder& r) { r.playerActor(0); }, false},
        {"status word B 14", [&](GuestRamBuilder& r) { r.word(p.statusWordB, 14); }, false},
        {"status word B 13", [&](GuestRamBuilder& r) { r.word(p.statusWordB, 13); }, true},
        {"status word B -2", [&](GuestRamBuilder& r) { r.word(p.statusWordB, 0xFFFFFFFE); }, false},
        {"mode object 0", [&](GuestRamBuilder& r) { r.word(p.modeObjectPointer, 0); }, false},
        {"mode object field outside RAM", [&](GuestRamBuilder& r) { r.word(p.modeObjectPointer, 0x801FFA00); },
         false},
        {"string count A 33", [&](GuestRamBuilder& r) { r.word(test::kMissionStatusBlock, 33); }, false},
        {"string count B names a missing string",
         [&](GuestRamBuilder& r) { r.word(test::kMissionStatusBlock + 8, 2); }, false},
        {"caption key high byte is not the checksum",
         [&](GuestRamBuilder& r) { r.half(p.timerCaption, (FullStatus::kCaptionChecksum + 1) << 8 | 7); }, false},
        {"caption record index 40", [&](GuestRamBuilder& r) { r.half(p.timerCaption, 40); }, false},
        {"caption record index 39", [&](GuestRamBuilder& r) { r.half(p.timerCaption, 39); }, true},
        {"caption items from the text pool",
         [&](GuestRamBuilder& r) { r.word(record(FullStatus::kCaptionRecord), itemAddress(p.textItemPool, 0)); },
         false},
        {"caption with 9 items", [&](GuestRamBuilder& r) { r.half(record(FullStatus::kCaptionRecord) + 12, 9); },
         false},
        {"text item halfword +8 is 256",
         [&](GuestRamBuilder& r) { r.half(itemAddress(p.textItemPool, 5) + 8, 256); }, false},
        {"text item halfword +10 is 256",
         [&](GuestRamBuilder& r) { r.half(itemAddress(p.textItemPool, 4) + 10, 256); }, false},
        {"items end at the pool's last item",
         [&](GuestRamBuilder& r) { r.word(record(FullStatus::kKindZeroRecord), itemAddress(p.textItemPool, 118)); },
         true},
        {"items end past the pool's last item",
         [&](GuestRamBuilder& r) { r.word(record(FullStatus::kKindZeroRecord), itemAddress(p.textItemPool, 119)); },
         false},
        {"items between two pool items",
         [&](GuestRamBuilder& r) { r.word(record(FullStatus::kKindZeroRecord), itemAddress(p.textItemPool, 4) + 4); },
         false},
        {"items before the pool",
         [&](GuestRamBuilder& r) { r.word(record(FullStatus::kKindZeroRecord), p.textItemPool - 44); }, false},
        {"121 items", [&](GuestRamBuilder& r) { r.half(record(FullStatus::kKindZeroRecord) + 12, 121); }, false},
        {"text record between records", [&](GuestRamBuilder& r) { r.word(kNodeA, record(3) + 4); }, false},
        {"text record 40", [&](GuestRamBuilder& r) { r.word(kNodeA, record(40)); }, false},
        {"text record before the table", [&](GuestRamBuilder& r) { r.word(kNodeA, p.textRecords - 28); }, false},
        {"text record that follows itself",
         [&](GuestRamBuilder& r) { r.word(record(FullStatus::kKindZeroRecord) + 24, record(3)); }, false},
        {"text record reached from two lists",
         [&](GuestRamBuilder& r) { r.word(kNodeB, record(FullStatus::kKindZeroRecord)); }, false},
        {"two nodes that point at each other",
         [&](GuestRamBuilder& r) {
             // Closes a ring, kNodeA to kNodeA + 0x20 and back. The new node skips kNodeB, which
             // list 6 still uses. The read has to end with a refusal here instead of following the
             // ring forever.
             r.word(kNodeA + 8, kNodeA + 0x20);
             test::writeMissionTextNode(r, kNodeA + 0x20, 0, kNodeA);
         },
         false},
        {"node outside RAM", [&](GuestRamBuilder& r) { test::writeMissionTextListHead(r, 0, 0x801FFFF8); }, false},
        {"node below RAM", [&](GuestRamBuilder& r) { test::writeMissionTextListHead(r, 0, 0x1F801800); }, false},
    };
    // Every row starts from a new VM with the full status, then makes its one change, so a refusal
    // can be traced to that change. The row "unchanged" shows that the starting state is readable.
    for (const Case& c : cases) {
        const auto vm = emptyVm();
        const FullStatus full(*vm);
        GuestRamBuilder ram(vm->cpu);
        c.change(ram);
        EXPECT_EQ(readLegacyMissionStatus(*vm, p).has_value(), c.read) << c.name;
    }
}

TEST(LegacyMissionStatus, ProfileLimitsOfTheTextRecords) {
    struct Case {
        const char* name;
        std::function<void(LegacyNativeMissionBridgeProfile&)> change;
        bool read;
    };
    // Guest memory keeps the default layout while the profile changes. The rows that still read
    // raise a limit to its highest accepted value, 256 records or 1024 items, which leaves the
    // data where the reader expects it.
    const Case cases[] = {
        {"six lists", [](auto& p) { p.textListCount = 6; }, false},
        {"list stride 19", [](auto& p) { p.textListStride = 19; }, false},
        {"256 text records", [](auto& p) { p.textRecordCount = 256; }, true},
        {"257 text records", [](auto& p) { p.textRecordCount = 257; }, false},
        {"1024 text items", [](auto& p) { p.textItemLimit = 1024; }, true},
        {"1025 text items", [](auto& p) { p.textItemLimit = 1025; }, false},
        {"record stride 0", [](auto& p) { p.textRecordStride = 0; }, false},
        {"item stride 22", [](auto& p) { p.textItemStride = 22; }, false},
    };
    for (const Case& c : cases) {
        const auto vm = emptyVm();
        const FullStatus full(*vm);
        LegacyNativeMissionBridgeProfile profile;
        c.change(profile);
        EXPECT_EQ(readLegacyMissionStatus(*vm, profile).has_value(), c.read) << c.name;
    }
}

TEST(LegacyMissionStatus, ListsHoldAtMostTextRecordCountNodes) {
    const LegacyNativeMissionBridgeProfile p;
    // 40 is the default textRecordCount, and it bounds the nodes of a list too, even when they
    // carry no record.
    for (const std::uint32_t nodes : {40u, 41u}) {
        const auto vm = emptyVm();
        GuestRamBuilder ram(vm->cpu);
        test::writeMissionStatusBase(ram);
        test::writeMissionTextListHead(ram, 0, kNodeA);
        for (std::uint32_t i = 0; i < nodes; ++i) {
            // The nodes are chained 16 bytes apart with record address 0, so no record check can
            // cause the refusal; the last node ends the list with a next pointer of 0.
            test::writeMissionTextNode(ram, kNodeA + 16 * i, 0, i + 1 < nodes ? kNodeA + 16 * (i + 1) : 0);
        }
        EXPECT_EQ(readLegacyMissionStatus(*vm, p).has_value(), nodes == 40) << nodes;
    }
}

// Text entries take captured texts of their own kind by checksum, each captured text once, in order.
TEST(LegacyMissionStatus, TextEntriesTakeCapturedTextsOfTheirKind) {
    const LegacyNativeMissionBridgeProfile p;
    const auto vm = emptyVm();
    GuestRamBuilder ram(vm->cpu);
    test::writeMissionStatusBase(ram);
    // "AB" and "BA" share a checksum. List 0: records 1 then 2 (chained); list 6: record 3.
    const std::uint8_t sum = checksum8("AB");
    test::writeMissionTextListHead(ram, 0, kNodeA);
    test::writeMissionTextNode(ram, kNodeA, test::missionTextRecordAddress(p, 1));
    test::writeMissionTextRecord(ram, 1, 0, 0, sum, test::missionTextRecordAddress(p, 2));
    test::writeMissionTextRecord(ram, 2, 0, 0, sum);
    test::writeMissionTextListHead(ram, 6, kNodeB);
    test::writeMissionTextNode(ram, kNodeB, test::missionTextRecordAddress(p, 3));
    test::writeMissionTextRecord(ram, 3, 0, 0, sum);
    // Record 1 skips the first text, which is of kind 1, and takes "BA". Record 2 can't take "BA"
    // again and gets the kind-0 "AB". Record 3 is on the seventh list and takes the kind-1 "AB".
    // "BB" is left over.
    vm->capturedTexts = {{.kind = 1, .text = "AB"}, {.kind = 0, .text = "BA"}, {.kind = 0, .text = "AB"},
                         {.kind = 0, .text = "BB"}};

    const auto status = readLegacyMissionStatus(*vm, p);
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(status->textEntries.size(), 3u);
    EXPECT_EQ(status->textEntries[0].text, "BA");
    EXPECT_EQ(status->textEntries[1].text, "AB");
    EXPECT_EQ(status->textEntries[2].text, "AB");
    EXPECT_EQ(status->textEntries[2].kind, 1);
    EXPECT_FALSE(status->textEntries[2].hasBox); // the box is not enabled

    // A kind-0 text never fills the seventh list's entry.
    vm->capturedTexts = {{.kind = 0, .text = "AB"}, {.kind = 0, .text = "BA"}, {.kind = 0, .text = "AB"}};
    // Record 3 kept "AB" as its original from the first read, with a matching checksum. Left in
    // place, it would fill the entry and hide what is tested here.
    vm->textRecordOriginals.clear();
    const auto second = readLegacyMissionStatus(*vm, p);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->textEntries[2].text, "");
}

TEST(LegacyMissionStatus, RecordOriginalsAreKeptAndUsedWhenNothingWasCaptured) {
    const LegacyNativeMissionBridgeProfile p;
    const auto vm = emptyVm();
    GuestRamBuilder ram(vm->cpu);
    test::writeMissionStatusBase(ram);
    const std::uint32_t record1 = test::missionTextRecordAddress(p, 1);
    const std::uint32_t record2 = test::missionTextRecordAddress(p, 2);
    test::writeMissionTextListHead(ram, 0, kNodeA);
    test::writeMissionTextNode(ram, kNodeA, record1);
    test::writeMissionTextRecord(ram, 1, 0, 0, checksum8("NEW"), record2);
    test::writeMissionTextRecord(ram, 2, 0, 0, checksum8("KEPT"));

    // Record 1's original is replaced by the captured text; record 2 keeps its original and shows it.
    vm->textRecordOriginals = {{record1, "OLD", checksum8("OLD")}, {record2, "KEPT", checksum8("KEPT")}};
    vm->capturedTexts = {{.kind = 0, .text = "NEW"}};
    auto status = readLegacyMissionStatus(*vm, p);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->textEntries[0].text, "NEW");
    EXPECT_EQ(status->textEntries[1].text, "KEPT");
    EXPECT_EQ(vm->textRecordOriginals,
              (std::vector<LegacyTextRecordOriginal>{{record1, "NEW", checksum8("NEW")},
                                                     {record2, "KEPT", checksum8("KEPT")}}));

    // Nothing captured: record 1 shows its original; an original with another checksum is not shown.
    vm->capturedTexts.clear();
    // The checksum byte sits at +21 of the record. Adding one makes record 2 disagree with its
    // stored original, as if the guest had put a different text there.
    ram.byte(record2 + 21, checksum8("KEPT") + 1);
    status = readLegacyMissionStatus(*vm, p);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->textEntries[0].text, "NEW");
    EXPECT_EQ(status->textEntries[1].text, "");

    // A full list of originals takes no new record.
    vm->textRecordOriginals.assign(p.textRecordCount, {0x80000000, "X", checksum8("X")});
    vm->capturedTexts = {{.kind = 0, .text = "NEW"}};
    status = readLegacyMissionStatus(*vm, p);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->textEntries[0].text, "NEW");
    EXPECT_EQ(vm->textRecordOriginals.size(), p.textRecordCount);
    EXPECT_EQ(vm->textRecordOriginals.back().recordAddress, 0x80000000u);
}

TEST(LegacyMissionStatus, TextBoxGoesToTheFirstKindOneEntryOnlyWhenEnabled) {
    const LegacyNativeMissionBridgeProfile p;
    for (const std::uint32_t enabled : {0u, 1u}) {
        const auto vm = emptyVm();
        const FullStatus full(*vm);
        GuestRamBuilder ram(vm->cpu);
        // Overrides the 1 that FullStatus wrote. Colour and corners stay in guest memory in both
        // passes, so with 0 the reader has to leave the box out although its data is there.
        ram.word(p.textBoxEnabled, enabled);
        const auto status = readLegacyMissionStatus(*vm, p);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->textEntries[0].hasBox, false);
        EXPECT_EQ(status->textEntries[1].hasBox, enabled != 0);
        EXPECT_EQ(status->textEntries[1].box == full.expected.textEntries[1].box, enabled != 0);
    }
}

TEST(LegacyMissionStatus, ReadGuestStringList) {
    constexpr std::uint32_t kTable = test::kMissionStatusStrings;
    struct Case {
        const char* name;
        std::vector<std::string> strings;
        std::uint32_t count;
        bool read;
    };
    const std::string s255(255, 'a');
    // The limits are 32 strings and 255 characters. Accepted bytes run from space to tilde, plus
    // tab, line feed and carriage return. An empty string is refused as well.
    const Case cases[] = {
        {"none", {}, 0, true},
        {"32 strings", std::vector<std::string>(32, "S"), 32, true},
        {"33 strings", std::vector<std::string>(33, "S"), 33, false},
        {"255 characters", {s255}, 1, true},
        {"256 characters", {s255 + "a"}, 1, false},
        {"byte 0x7F", {"A\x7F"}, 1, false},
        {"byte 0x1F", {"A\x1F"}, 1, false},
        {"byte 0x80", {"A\x80"}, 1, false},
        {"tab, line feed, carriage return, space, tilde", {"\t\n\r ~"}, 1, true},
        {"empty string", {"A", ""}, 2, false},
        {"count beyond the table's strings", {"A"}, 2, false},
    };
    for (const Case& c : cases) {
        const auto vm = emptyVm();
        GuestRamBuilder ram(vm->cpu);
        test::writeGuestStrings(ram, kTable, c.strings);
        // Starts with an old entry so that a refusal that leaves the output untouched would be
        // caught: after a failed read the list has to be empty, with no strings from before the
        // bad one either.
        std::vector<std::string> out{"stale"};
        EXPECT_EQ(readGuestStringList(*vm, kTable, c.count, out), c.read) << c.name;
        EXPECT_EQ(out, c.read ? c.strings : std::vector<std::string>{}) << c.name;
    }
}

TEST(LegacyMissionStatus, ReadGuestStringListStaysInRam) {
    const auto vm = emptyVm();
    GuestRamBuilder ram(vm->cpu);
    std::vector<std::string> out;
    // The table: word-aligned, in KSEG0 RAM, whole.
    test::writeGuestStrings(ram, 0x801FFFF0, {"ABC"});
    EXPECT_TRUE(readGuestStringList(*vm, 0x801FFFF0, 1, out));
    EXPECT_FALSE(readGuestStringList(*vm, 0x801FFFF2, 1, out));
    EXPECT_FALSE(readGuestStringList(*vm, 0x001FFFF0, 1, out)); // the same bytes through KUSEG
    // Two pointers need 8 bytes. The first fits at 0x801FFFFC, the second would start at
    // 0x80200000, just past RAM.
    EXPECT_FALSE(readGuestStringList(*vm, 0x801FFFFC, 2, out));
    // A string whose bytes run to the end of RAM without a NUL, and a pointer outside RAM.
    ram.word(0x80100000, 0x801FFFFE);
    ram.byte(0x801FFFFE, 'A');
    ram.byte(0x801FFFFF, 'B');
    EXPECT_FALSE(readGuestStringList(*vm, 0x80100000, 1, out));
    // A KSEG1 address. It reaches the same physical RAM, but string pointers, like the table
    // address, have to be in KSEG0.
    ram.word(0x80100000, 0xA01FFF00);
    EXPECT_FALSE(readGuestStringList(*vm, 0x80100000, 1, out));
    ram.word(0x80100000, 0x801FFFFE);
    // With a NUL in the very last byte of RAM the string "A" ends in time and is accepted.
    ram.byte(0x801FFFFF, 0);
    EXPECT_TRUE(readGuestStringList(*vm, 0x80100000, 1, out));
    EXPECT_EQ(out, std::vector<std::string>{"A"});
}

TEST(LegacyMissionStatus, ReadGuestCountedListBoundsTheItems) {
    LegacyNativeMissionBridgeProfile p;
    const std::uint32_t record = test::missionTextRecordAddress(p, 0);
    const std::uint32_t pool = p.timerTextItemPool;
    struct Case {
        const char* name;
        std::uint32_t items;
        std::uint16_t count;
        std::uint32_t limit;
        bool read;
    };
    // Start index plus count may reach the limit but not pass it: item 7 with a count of 1 gives 8
    // and is read, with a count of 2 it gives 9 and is refused. A count of 0 is accepted even with
    // a null pointer.
    const Case cases[] = {
        {"none, any pointer", 0, 0, 8, true},
        {"all of the limit", pool, 8, 8, true},
        {"over the limit", pool, 9, 8, false},
        {"last item of the limit", itemAddress(pool, 7), 1, 8, true},
        {"one past the limit", itemAddress(pool, 7), 2, 8, false},
        {"misplaced", pool + 2, 1, 8, false},
        {"before the pool", pool - 44, 1, 8, false},
        {"near the end of RAM", 0x801FFFE0, 1, 0x10000, false}, // pool + 44 k, but the item leaves RAM
    };
    for (const Case& c : cases) {
        const auto vm = emptyVm();
        GuestRamBuilder ram(vm->cpu);
        // Each pool slot holds the item seeded with its own index, so the first item read tells
        // where the reader started.
        for (std::uint32_t i = 0; i < 8; ++i) {
            test::writeMissionTextItem(ram, itemAddress(pool, i), sampleItem(static_cast<std::uint8_t>(i)));
        }
        test::writeMissionTextRecord(ram, 0, c.items, c.count, 0);
        std::vector<LegacyGuestTextItem> out{sampleItem(9)};
        // For the row near the end of RAM the pool is moved to 0x801D3FE0, exactly 4096 items
        // below the item. Index and limit then both pass, and what remains is that the item would
        // end at 0x8020000C, beyond RAM.
        const std::uint32_t itemPool = c.items >= 0x801F0000 ? c.items - 44 * 0x1000 : pool;
        EXPECT_EQ(readGuestCountedList(*vm, p, record, itemPool, c.limit, out), c.read) << c.name;
        EXPECT_EQ(out.size(), c.read ? c.count : 0u) << c.name;
        if (c.read && c.count > 0) {
            // Recovers the index from the address: for itemAddress(pool, 7) the difference is 308,
            // and 308 / 44 is 7.
            EXPECT_EQ(out.front(), sampleItem(static_cast<std::uint8_t>((c.items - pool) / 44))) << c.name;
        }
    }
    // Items further apart than 44 bytes: the stride is the profile's.
    const auto vm = emptyVm();
    GuestRamBuilder ram(vm->cpu);
    p.textItemStride = 64;
    // Item 1 by the new stride. 64 is not a multiple of 44, so a reader that kept to the default
    // spacing would refuse this address as misplaced.
    test::writeMissionTextItem(ram, pool + 64, sampleItem(4));
    test::writeMissionTextRecord(ram, 0, pool + 64, 1, 0);
    std::vector<LegacyGuestTextItem> out;
    EXPECT_TRUE(readGuestCountedList(*vm, p, record, pool, 8, out));
    EXPECT_EQ(out, std::vector<LegacyGuestTextItem>{sampleItem(4)});
}

} // namespace
} // namespace cx::game
