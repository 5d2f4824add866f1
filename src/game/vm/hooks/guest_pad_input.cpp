#include "game/vm/hooks/guest_pad_input.h"

#include "game/profiles/legacy_inventory_record.h"
#include "game/profiles/legacy_native_mission_bridge_profile.h"
#include "game/vm/core/guest_memory.h"
#include "game/vm/core/host_call_registers.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/hooks/pad_actuator_watch.h"

#include <initializer_list>

namespace cx::game {

namespace {

using psx::R3000Cpu;

// The controller-state record: its header, the bytes from the pad, and the six signed words of the game's own
// reading of them.
constexpr std::uint32_t kControllerStateSize = 60;
constexpr std::uint32_t kControllerStateZeroFrom = 10;
constexpr std::uint8_t kPadPresent = 0x00;
constexpr std::uint8_t kAnalogPadId = 0x73; // analog pad, three halfwords follow
constexpr std::uint8_t kNoPad = 0xFF;
constexpr std::int32_t kButtonAxis = 127; // a button pair read as an axis

// The retail weapon table: 32-byte records by slot; bits 3..5 of the first word go to the player's weapon set-up.
constexpr std::uint32_t kRetailWeaponTable = 0x8010C390;
constexpr std::uint32_t kRetailWeaponRecordSize = 32;

// The retail routines that switch the player's weapon, run in this order as guest calls.
constexpr std::uint32_t kWeaponSwitchRoutine = 0x80045E24;   // (player, slot, 1)
constexpr std::uint32_t kWeaponResetRoutine = 0x80045C04;    // (player)
constexpr std::uint32_t kWeaponModelRoutine = 0x80023214;    // (player, weapon-record bits 3..5)
constexpr std::uint32_t kWeaponDisplayRoutine = 0x800923F8;  // (slot)
constexpr std::uint32_t kWeaponRefreshRoutine = 0x80040294;  // ()
constexpr std::uint64_t kWeaponRoutineBudget = 1'000'000;

constexpr std::uint32_t kVibrationOption = 0x8011688C; // byte: the retail vibration option, 0 = off

std::int32_t pressed(std::uint16_t buttons, LegacyPadButton button) noexcept {
    return (buttons & button) != 0 ? 1 : 0;
}

bool writeBytes(R3000Cpu& cpu, std::uint32_t address, std::initializer_list<std::uint8_t> bytes) {
    for (const std::uint8_t byte : bytes) {
        if (!cpu.writeByte(address++, byte)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool LegacyGameplayVm::writeGuestPad(std::uint16_t buttons, const std::array<std::uint8_t, 4>& axes,
                                     const LegacyNativeMissionBridgeProfile& profile) {
    // The receive buffer holds the reply as the pad sends it: buttons active low, the right stick first.
    const auto complemented = static_cast<std::uint16_t>(~buttons);
    if (!writeBytes(cpu, profile.padBufferPort1,
                    {kPadPresent, kAnalogPadId, static_cast<std::uint8_t>(complemented),
                     static_cast<std::uint8_t>(complemented >> 8), axes[2], axes[3], axes[0], axes[1]}) ||
        !cpu.writeByte(profile.padStatusPort2, kNoPad)) {
        return false;
    }
    // The controller state keeps the buttons active high with the high byte first.
    const std::uint32_t state = profile.controllerState;
    if (!writeBytes(cpu, state,
                    {0x00, 0x07, 0x01, 0x00, static_cast<std::uint8_t>(buttons >> 8),
                     static_cast<std::uint8_t>(buttons), axes[2], axes[3], axes[0], axes[1]})) {
        return false;
    }
    for (std::uint32_t offset = kControllerStateZeroFrom; offset < kControllerStateSize; ++offset) {
        if (!cpu.writeByte(state + offset, 0)) {
            return false;
        }
    }
    const std::int32_t words[] = {
        kButtonAxis * (pressed(buttons, kPadCircle) - pressed(buttons, kPadSquare)),
        kButtonAxis * (pressed(buttons, kPadTriangle) - pressed(buttons, kPadCross)),
        axes[0] - 128,
        128 - axes[1],
        axes[2] - 128,
        128 - axes[3],
    };
    std::uint32_t offset = 12;
    for (const std::int32_t word : words) {
        if (!cpu.writeWord(state + offset, static_cast<std::uint32_t>(word))) {
            return false;
        }
        offset += 8;
    }
    return true;
}

bool LegacyGameplayVm::writeGuestInventory(const LegacyInventoryRecord& inventory,
                                           const LegacyNativeMissionBridgeProfile& profile) {
    const std::optional<LegacyPlayerObjectRecord> player = findPlayerObjectRecord(cpu, profile);
    const auto slot = static_cast<std::uint8_t>(inventory.currentWeaponSlot);
    if (!player || !cpu.writeWord(profile.currentWeapon, slot) ||
        !cpu.writeByte(player->object + kLegacyObjectWeaponOffset, slot) ||
        !cpu.writeWord(profile.weaponMask, inventory.weaponMask)) {
        return false;
    }
    for (std::uint32_t i = 0; i < kLegacyWeaponSlotCount; ++i) {
        const std::uint32_t pair = profile.inventoryPairs + 4 * i;
        if (!cpu.writeHalf(pair, inventory.maximum[i]) || !cpu.writeHalf(pair + 2, inventory.ammo[i])) {
            return false;
        }
    }
    return true;
}

bool LegacyGameplayVm::selectGuestWeapon(const LegacyInventoryRecord& inventory,
                                         const LegacyNativeMissionBridgeProfile& profile) {
    const auto slot = static_cast<std::uint8_t>(inventory.currentWeaponSlot);
    std::uint32_t guestSlot = 0;
    if (slot >= kLegacyWeaponSlotCount || !cpu.readWord(profile.currentWeapon, guestSlot) ||
        !writeGuestInventory(inventory, profile)) {
        return false;
    }
    if (guestSlot == slot) {
        return true; // the game holds that weapon already
    }
    std::uint32_t player = 0;
    std::uint32_t weaponWord = 0;
    if (!cpu.readWord(profile.playerActor, player) ||
        !cpu.readWord(kRetailWeaponTable + kRetailWeaponRecordSize * slot, weaponWord)) {
        return false;
    }

    // The guest calls run from the registers of wherever the guest stands; whatever they leave, and however
    // they end, the guest gets its own registers back.
    const SavedGuestRegisters saved(cpu);

    struct Call {
        std::uint32_t routine;
        std::array<std::uint32_t, 3> arguments;
        std::size_t argumentCount;
    };
    const Call calls[] = {
        {kWeaponSwitchRoutine, {player, slot, 1}, 3},
        {kWeaponResetRoutine, {player}, 1},
        {kWeaponModelRoutine, {player, (weaponWord >> 3) & 7u}, 2},
        {kWeaponDisplayRoutine, {slot}, 1},
        {kWeaponRefreshRoutine, {}, 0},
    };
    for (const Call& call : calls) {
        const std::span<const std::uint32_t> arguments(call.arguments.data(), call.argumentCount);
        if (!callGuest(call.routine, arguments, kWeaponRoutineBudget, false).returnedToHost()) {
            return false;
        }
    }
    return true;
}

bool LegacyGameplayVm::setGuestVibrationMode(std::uint8_t mode) {
    cpu.writeByte(kVibrationOption, mode);
    if (mode == 0) {
        // Off also stops a rumble that is running now.
        for (std::uint32_t i = 0; i < kRetailActuatorByteCount; ++i) {
            cpu.writeByte(kRetailActuatorBytes + i, 0);
        }
    }
    watchRetailActuatorBytes(*this);
    return true;
}

} // namespace cx::game
