/*
 * Exercises how the VM puts pad input, inventory, weapon selection and vibration settings into
 * guest memory, by calling one entry point and reading the guest back. The rigs build a stub
 * machine and give it known starting bytes, so a test can tell a written value from one left
 * alone. The weapon tests also compare the stub routines that ran, their arguments and the
 * registers afterwards. Guest memory keeps its contents between calls on one machine, so
 * table-driven cases build a new rig for each row.
 */
#include "game/profiles/legacy_inventory_record.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/hooks/guest_pad_input.h"
#include "support/machine/guest_ram_builder.h"
#include "support/machine/routine_stubs.h"
#include "support/machine/timed_routines.h"

#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace cx::game {
namespace {

using test::ExpectedCall;

// An axis byte counts from 0x80: that value gives a controller state word of 0, while 0x81 in the
// first axis gives 1 and 0x00 gives -128.
constexpr std::array<std::uint8_t, 4> kCentred = {0x80, 0x80, 0x80, 0x80};

// Built from a range, not from a C string, so a 0x00 in the list is kept as a character and the
// comparison covers the full length.
std::string bytes(std::initializer_list<std::uint8_t> values) {
    return std::string(values.begin(), values.end());
}

struct PadRig {
    PadRig()
        : vm(test::makeRoutineStubVm()) {
        // Stale bytes everywhere the pad goes, so that every byte written is seen.
        fill(profile.padBufferPort1, 8);
        fill(profile.padStatusPort2, 1);
        // Sixty bytes reach past the last word that words() reads, which ends at +55, so the bytes
        // up to +59 are watched too.
        fill(profile.controllerState, 60);
    }
    void fill(std::uint32_t at, std::uint32_t length) {
        for (std::uint32_t i = 0; i < length; ++i) {
            EXPECT_TRUE(vm->cpu.writeByte(at + i, 0xAA));
        }
    }
    // EXPECT is used here because the fatal ASSERT forms need a function that returns void. The
    // byte starts at 0 so that a refused read does not append an uninitialised value.
    std::string read(std::uint32_t at, std::uint32_t length) {
        std::string out;
        for (std::uint32_t i = 0; i < length; ++i) {
            std::uint8_t byte = 0;
            EXPECT_TRUE(vm->cpu.readByte(at + i, byte));
            out.push_back(static_cast<char>(byte));
        }
        return out;
    }
    // The six signed words at controller state +12, +20, ... +52.
    std::array<std::int32_t, 6> words() {
        std::array<std::int32_t, 6> out{};
        for (std::uint32_t i = 0; i < 6; ++i) {
            std::uint32_t word = 0;
            // The words are eight bytes apart, so i = 5 reads +52. The four bytes between two of
            // them are skipped here; the neutral pad test checks those.
            EXPECT_TRUE(vm->cpu.readWord(profile.controllerState + 12 + 8 * i, word));
            out[i] = static_cast<std::int32_t>(word);
        }
        return out;
    }

    LegacyNativeMissionBridgeProfile profile;
    std::unique_ptr<LegacyGameplayVm> vm;
};

TEST(GuestPad, ANeutralPad) {
    PadRig pad;
    ASSERT_TRUE(pad.vm->writeGuestPad(0, kCentred, pad.profile));
    EXPECT_EQ(pad.read(pad.profile.padBufferPort1, 8), bytes({0x00, 0x73, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(pad.read(pad.profile.padStatusPort2, 1), bytes({0xFF}));
    EXPECT_EQ(pad.read(pad.profile.controllerState, 10), bytes({0x00, 0x07, 0x01, 0x00, 0, 0, 0x80, 0x80, 0x80, 0x80}));
    // Covers +10 to +59. The rig left 0xAA there, so zeros prove that the gaps between the words
    // are cleared as well as the centred words themselves.
    EXPECT_EQ(pad.read(pad.profile.controllerState + 10, 50), std::string(50, '\0'));
}

// Four different axis values make any swap visible. Circle | Up is 0x2010 here: inverted it is
// 0xDFEF, which the reply holds as EF DF, while the controller state holds 20 10 uninverted.
TEST(GuestPad, ButtonsAndAxesInBothLayouts) {
    PadRig pad;
    // Circle | Up, with four different axes: a0 = 0x11, a1 = 0x22, a2 = 0x33, a3 = 0x44.
    ASSERT_TRUE(pad.vm->writeGuestPad(kPadCircle | kPadUp, {0x11, 0x22, 0x33, 0x44}, pad.profile));
    // The pad's reply: buttons active low, low byte first, then the right stick before the left.
    EXPECT_EQ(pad.read(pad.profile.padBufferPort1, 8), bytes({0x00, 0x73, 0xEF, 0xDF, 0x33, 0x44, 0x11, 0x22}));
    // The controller state: buttons active high, high byte first, so its halfword is the word byte-swapped.
    EXPECT_EQ(pad.read(pad.profile.controllerState + 4, 6), bytes({0x20, 0x10, 0x33, 0x44, 0x11, 0x22}));
    // The guest is little-endian, so the bytes 0x20, 0x10 read back as the halfword 0x1020.
    std::uint16_t half = 0;
    ASSERT_TRUE(pad.vm->cpu.readHalf(pad.profile.controllerState + 4, half));
    EXPECT_EQ(half, 0x1020);
}

TEST(GuestPad, TheControllerStateWords) {
    struct Case {
        const char* name;
        std::uint16_t buttons;
        std::array<std::uint8_t, 4> axes;
        std::array<std::int32_t, 6> words; // +12 +20 +28 +36 +44 +52
    };
    // Opposite face buttons cancel: Circle adds 127 to the first word and Square takes 127 away,
    // as Triangle and Cross do for the second. The other four words are a0 - 128, 128 - a1, a2 -
    // 128 and 128 - a3, so the last row gives 0x81 - 128 = 1, 128 - 0x7F = 1, 0x90 - 128 = 16 and
    // 128 - 0x70 = 16.
    const Case cases[] = {
        {"centred", 0, kCentred, {0, 0, 0, 0, 0, 0}},
        {"Circle", kPadCircle, kCentred, {127, 0, 0, 0, 0, 0}},
        {"Square", kPadSquare, kCentred, {-127, 0, 0, 0, 0, 0}},
        {"Circle and Square", kPadCircle | kPadSquare, kCentred, {0, 0, 0, 0, 0, 0}},
        {"Triangle", kPadTriangle, kCentred, {0, 127, 0, 0, 0, 0}},
        {"Cross", kPadCross, kCentred, {0, -127, 0, 0, 0, 0}},
        {"every other button", 0x0FFF, kCentred, {0, 0, 0, 0, 0, 0}},
        {"axes at their low ends", 0, {0, 0, 0, 0}, {0, 0, -128, 128, -128, 128}},
        {"axes at their high ends", 0, {255, 255, 255, 255}, {0, 0, 127, -127, 127, -127}},
        {"each axis its own word", 0, {0x81, 0x7F, 0x90, 0x70}, {0, 0, 1, 1, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PadRig pad;
        ASSERT_TRUE(pad.vm->writeGuestPad(c.buttons, c.axes, pad.profile));
        EXPECT_EQ(pad.words(), c.words);
    }
}

// What is left behind shows the order of the writes: the port 1 buffer is complete, the status
// byte is refused, and the controller state still holds the rig's 0xAA, so it comes after the
// status byte.
TEST(GuestPad, StopsAtTheFirstRefusedWriteAndKeepsWhatItWrote) {
    PadRig pad;
    LegacyNativeMissionBridgeProfile profile = pad.profile;
    profile.padStatusPort2 = 0x60000000; // nothing answers there
    EXPECT_FALSE(pad.vm->writeGuestPad(0, kCentred, profile));
    EXPECT_EQ(pad.read(profile.padBufferPort1, 8), bytes({0x00, 0x73, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0x80}));
    EXPECT_EQ(pad.read(profile.controllerState, 60), std::string(60, '\xAA'));
}

// ---------------------------------------------------------------------------------------------------------
// Inventory and weapon selection

constexpr std::uint32_t kPadObjects = 0x80160000;
constexpr std::uint32_t kPlayer = 0x80162000;
// Not the first entry, so a write that ignored the index would land in object 0 and miss the
// halfword that expectWritten reads.
constexpr std::uint32_t kPlayerObjectIndex = 1;
// Each slot has a row of 32 bytes: the word for slot 25 is at 0x8010C390 + 800 = 0x8010C6B0.
constexpr std::uint32_t kRetailWeaponTable = 0x8010C390;

// The retail routines of a weapon switch, in their order.
constexpr std::uint32_t kSwitch = 0x80045E24;
constexpr std::uint32_t kReset = 0x80045C04;
constexpr std::uint32_t kModel = 0x80023214;
constexpr std::uint32_t kDisplay = 0x800923F8;
constexpr std::uint32_t kRefresh = 0x80040294;

// A player as object 1 of two, holding slot 4, and stubs at the five weapon routines.
struct InventoryRig {
    InventoryRig()
        : vm(test::makeRoutineStubVm()),
          ram(vm->cpu),
          stubs(*vm) {
        ram.objectTable(kPadObjects, 2);
        ram.object(0, {.actor = 0x80162800});
        // The low byte of the weapon word is the slot, 4, and 0x55 above it is the flags byte that
        // a weapon change must keep.
        ram.object(kPlayerObjectIndex, {.weaponWord = 0x5504, .actor = kPlayer});
        ram.actor(kPlayer, {.index = kPlayerObjectIndex, .link = kPlayer + 0x40, .position = kPlayer + 0x60,
                            .life = kPlayer + 0x80});
        ram.word(kPlayer + 0x40 + 12, kPlayer + 0xA0); // the transform
        ram.playerActor(kPlayer);
        // The guest holds the slot twice, here and in the object's weapon word, so both start at
        // 4.
        ram.word(profile.currentWeapon, 4);
        stubs.placeAll({kSwitch, kReset, kModel, kDisplay, kRefresh});
    }
    static LegacyInventoryRecord inventory(std::uint32_t slot) {
        LegacyInventoryRecord record;
        record.currentWeaponSlot = slot;
        record.weaponMask = 0x02000011;
        // Every ammo and maximum value is different, so a swapped pair or a shifted slot shows up:
        // slot 3 has 103 and 0xF003.
        for (std::size_t i = 0; i < kLegacyWeaponSlotCount; ++i) {
            record.ammo[i] = static_cast<std::uint16_t>(100 + i);
            record.maximum[i] = static_cast<std::uint16_t>(0xF000 + i);
        }
        return record;
    }
    std::uint32_t word(std::uint32_t at) {
        std::uint32_t value = 0;
        EXPECT_TRUE(vm->cpu.readWord(at, value));
        return value;
    }
    std::uint16_t half(std::uint32_t at) {
        std::uint16_t value = 0;
        EXPECT_TRUE(vm->cpu.readHalf(at, value));
        return value;
    }
    // The inventory's values are in the guest where the profile puts them, slot given by its low byte.
    void expectWritten(const LegacyInventoryRecord& record) {
        // Slot 0x1207 is therefore expected as 7, and the object's halfword as 0x5507.
        const std::uint32_t slot = record.currentWeaponSlot & 0xFF;
        EXPECT_EQ(word(profile.currentWeapon), slot);
        EXPECT_EQ(half(ram.objectAddress(kPlayerObjectIndex) + 36), 0x5500 | slot); // the flags byte stays
        EXPECT_EQ(word(profile.weaponMask), record.weaponMask);
        for (std::uint32_t i = 0; i < kLegacyWeaponSlotCount; ++i) {
            // Each pair takes four bytes with the maximum first: slot 3 has 0xF003 at +12 and 103
            // at +14.
            EXPECT_EQ(half(profile.inventoryPairs + 4 * i), record.maximum[i]) << i;
            EXPECT_EQ(half(profile.inventoryPairs + 4 * i + 2), record.ammo[i]) << i;
        }
    }

    LegacyNativeMissionBridgeProfile profile;
    // Has to stay declared before ram and stubs: members are built in declaration order, and both
    // of those are constructed from this machine.
    std::unique_ptr<LegacyGameplayVm> vm;
    test::GuestRamBuilder ram;
    test::RoutineStubs stubs;
};

TEST(GuestInventory, WritesSlotMaskAndPairsThroughThePlayersObject) {
    InventoryRig rig;
    const LegacyInventoryRecord record = InventoryRig::inventory(0x1207); // only the low byte is a slot
    ASSERT_TRUE(rig.vm->writeGuestInventory(record, rig.profile));
    rig.expectWritten(record);
}

TEST(GuestInventory, WithoutThePlayersObjectNothingIsWritten) {
    InventoryRig rig;
    // The word at +52 is the object's actor pointer. Once it names another actor, object 1 is no
    // longer the player's, and the slot and mask below must keep their starting values.
    rig.ram.word(rig.ram.objectAddress(kPlayerObjectIndex) + 52, 0x80162900); // another actor
    EXPECT_FALSE(rig.vm->writeGuestInventory(InventoryRig::inventory(7), rig.profile));
    EXPECT_EQ(rig.word(rig.profile.currentWeapon), 4u);
    EXPECT_EQ(rig.word(rig.profile.weaponMask), 0u);
}

TEST(GuestWeaponSelection, SlotsPastTheTableAreRefusedBeforeAnythingIsWritten) {
    // Slot 25 is accepted further down, so 26 is the first one refused. 0x11A has the low byte
    // 0x1A, which is 26, so the limit applies to the masked slot.
    for (const std::uint32_t slot : {26u, 255u, 0x11Au}) {
        InventoryRig rig;
        EXPECT_FALSE(rig.vm->selectGuestWeapon(InventoryRig::inventory(slot), rig.profile)) << slot;
        EXPECT_EQ(rig.word(rig.profile.currentWeapon), 4u);
        EXPECT_EQ(rig.word(rig.profile.weaponMask), 0u);
        EXPECT_EQ(rig.half(rig.profile.inventoryPairs), 0u);
        EXPECT_TRUE(rig.stubs.calls().empty());
    }
}

TEST(GuestWeaponSelection, TheCurrentSlotIsWrittenWithoutARoutine) {
    InventoryRig rig;
    // 0x304 & 0xFF is 4, so no switch is needed, yet the mask and the ammo pairs must still reach
    // the guest.
    const LegacyInventoryRecord record = InventoryRig::inventory(0x304); // low byte 4, the guest's slot
    EXPECT_TRUE(rig.vm->selectGuestWeapon(record, rig.profile));
    rig.expectWritten(record);
    EXPECT_TRUE(rig.stubs.calls().empty());
}

TEST(GuestWeaponSelection, ANewSlotRunsTheFiveRoutinesInOrderAndRestoresTheRegisters) {
    InventoryRig rig;
    constexpr std::uint32_t kSlot = 25;
    // 0xFFFFFFE8 shifted right by 3 ends in the bits 101, which is 5. The ones above the field
    // would spoil the model argument if they were not masked off.
    rig.ram.word(kRetailWeaponTable + 32 * kSlot, 0xFFFFFFE8); // bits 3..5: 5
    psx::R3000Registers& r = rig.vm->cpu.registers();
    // Starts at 1 because register 0 of the R3000 is fixed at zero. Each other register gets its
    // own value, so one that is lost or swapped fails the comparison.
    for (std::size_t i = 1; i < 32; ++i) {
        r.words[i] = 0x1000 + static_cast<std::uint32_t>(i);
    }
    r.words[psx::R3000Registers::kPc] = 0x80012340;
    r.words[psx::R3000Registers::kNextPc] = 0x80012344;
    r.words[psx::R3000Registers::kHi] = 0x5A5A;
    // A load still waiting for its delay to pass is part of the state to restore; the routines run
    // in between must not use it up.
    r.pendingLoad = {3, 0xBEEF, true};
    // A copy, since r refers to the live registers that the call changes.
    const psx::R3000Registers before = r;

    const LegacyInventoryRecord record = InventoryRig::inventory(kSlot);
    EXPECT_TRUE(rig.vm->selectGuestWeapon(record, rig.profile));
    rig.stubs.expectCalls({{kSwitch, {kPlayer, kSlot, 1}},
                           {kReset, {kPlayer}},
                           {kModel, {kPlayer, 5}},
                           {kDisplay, {kSlot}},
                           {kRefresh, {}}});
    rig.expectWritten(record);
    EXPECT_EQ(rig.vm->cpu.registers(), before);
}

TEST(GuestWeaponSelection, ARoutineThatDoesNotReturnEndsTheSwitchWithTheRegistersRestored) {
    InventoryRig rig;
    // The refused routine still appears in the list of calls, but kDisplay and kRefresh after it
    // must not. Its second argument is 0 because this test puts nothing in the weapon table.
    rig.stubs.refuse(kModel);
    psx::R3000Registers& r = rig.vm->cpu.registers();
    r.words[psx::R3000Registers::kA0] = 0xA0A0;
    r.words[psx::R3000Registers::kSp] = 0x801FFF00;
    const psx::R3000Registers before = r;

    const LegacyInventoryRecord record = InventoryRig::inventory(9);
    EXPECT_FALSE(rig.vm->selectGuestWeapon(record, rig.profile));
    rig.stubs.expectCalls({{kSwitch, {kPlayer, 9, 1}}, {kReset, {kPlayer}}, {kModel, {kPlayer, 0}}});
    rig.expectWritten(record); // the inventory stays written
    EXPECT_EQ(rig.vm->cpu.registers(), before);
}

TEST(GuestWeaponSelection, TheFiveRoutinesRunWithoutHardwareTiming) {
    InventoryRig rig;
    test::TimedRoutines timed(*rig.vm);
    // These go to the same five addresses as the rig's own stubs, so they have to be placed after
    // the rig is built.
    timed.placeAll({kSwitch, kReset, kModel, kDisplay, kRefresh});
    EXPECT_TRUE(rig.vm->selectGuestWeapon(InventoryRig::inventory(9), rig.profile));
    timed.expectTiming({{kSwitch, false}, {kReset, false}, {kModel, false}, {kDisplay, false}, {kRefresh, false}});
}

// ---------------------------------------------------------------------------------------------------------
// Vibration

constexpr std::uint32_t kVibrationOption = 0x8011688C;
constexpr std::uint32_t kActuator = 0x80116888;

TEST(GuestVibration, ModeZeroStopsTheRumbleAndCountsOneChange) {
    auto vm = test::makeRoutineStubVm();
    ASSERT_TRUE(vm->cpu.writeByte(kVibrationOption, 1));
    ASSERT_TRUE(vm->cpu.writeByte(kActuator, 0x40));
    ASSERT_TRUE(vm->cpu.writeByte(kActuator + 1, 0xFF));
    // Memory and the remembered bytes agree before the call, so the only change left to count is
    // the one that the call makes.
    vm->actuatorLastBytes = {0x40, 0xFF}; // as the last frame saw them
    vm->actuatorChangeCount = 5;

    EXPECT_TRUE(vm->setGuestVibrationMode(0));
    std::uint8_t option = 0xAA;
    std::array<std::uint8_t, 2> actuator{0xAA, 0xAA};
    ASSERT_TRUE(vm->cpu.readByte(kVibrationOption, option));
    ASSERT_TRUE(vm->cpu.readByte(kActuator, actuator[0]));
    ASSERT_TRUE(vm->cpu.readByte(kActuator + 1, actuator[1]));
    EXPECT_EQ(option, 0);
    EXPECT_EQ(actuator, (std::array<std::uint8_t, 2>{0, 0}));
    EXPECT_EQ(vm->actuatorLastBytes, (std::array<std::uint8_t, 2>{0, 0}));
    // Both bytes changed, but they count as one change: 5 becomes 6.
    EXPECT_EQ(vm->actuatorChangeCount, 6u);

    // The bytes are already zero and remembered as zero, so a repeated call must not count again.
    EXPECT_TRUE(vm->setGuestVibrationMode(0));
    EXPECT_EQ(vm->actuatorChangeCount, 6u);
}

TEST(GuestVibration, AnyModeReArmsTheWatchOnTheRetailActuatorBytes) {
    auto vm = test::makeRoutineStubVm();
    ASSERT_TRUE(vm->cpu.writeByte(kActuator, 0x40));
    ASSERT_TRUE(vm->cpu.writeByte(kActuator + 1, 0x01));
    vm->actuatorWatchAddress = 0x80050000; // another buffer that the retail program registered
    vm->actuatorWatchLength = 4;

    EXPECT_TRUE(vm->setGuestVibrationMode(2));
    std::uint8_t option = 0;
    ASSERT_TRUE(vm->cpu.readByte(kVibrationOption, option));
    EXPECT_EQ(option, 2);
    // The watch comes back to two bytes at kActuator, whatever address and length were registered
    // before.
    EXPECT_EQ(vm->actuatorWatchAddress, kActuator);
    EXPECT_EQ(vm->actuatorWatchLength, 2u);
    // On leaves a running rumble alone, and the one sample takes it in.
    EXPECT_EQ(vm->actuatorLastBytes, (std::array<std::uint8_t, 2>{0x40, 0x01}));
    // The sample finds 0x40, 0x01 where the new machine remembered something else, and the two
    // bytes again count once.
    EXPECT_EQ(vm->actuatorChangeCount, 1u);
}

} // namespace
} // namespace cx::game
