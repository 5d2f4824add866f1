// The retail program's platform routines (library and device initialisation, the BIOS function vectors,
// interrupt-callback registration, the pad actuator buffer, ordering-table set-up and CD-ROM control),
// replaced or observed so that the executable boots and runs on a machine without BIOS ROM, GPU or pads.
#include "game/vm/library/bios_function_vectors.h"
#include "game/vm/core/guest_ram_view.h"
#include "game/vm/core/host_call_registers.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/library/psx_library_host_calls.h"
#include "psx/cdrom/cd_rom_controller_internal.h"
#include "psx/machine/io_registers.h"

#include <array>
#include <initializer_list>
#include <span>

namespace cx::game {

namespace {

using psx::R3000Cpu;
namespace cdrom = psx::cdrom;
namespace io_reg = psx::io_reg;

// Guest addresses of the supported build.
constexpr std::uint32_t kSubArchiveTagScan = 0x800C5050;
constexpr std::uint32_t kLevelLoadStart = 0x800C973C;
constexpr std::uint32_t kLevelLoadEnd = 0x800C934C;
constexpr std::initializer_list<std::uint32_t> kReturnZeroStubs = {
    0x800E4C84, 0x800E5000, 0x800E5184, 0x800E52AC, 0x800E7CA4, 0x800E41E4, 0x800E4214,
    0x800E4248, 0x800EC2A4, 0x80141828, 0x801418BC, 0x8013E8F4, 0x800EC84C, 0x800EC914,
};
constexpr std::uint32_t kClearCallbackSlots = 0x800E4184;
constexpr std::uint32_t kSetCallbackSlot = 0x800E41B4;
constexpr std::uint32_t kReturnOneStub = 0x800FF454;
constexpr std::uint32_t kPadActuatorRegistration = 0x800FF894;
constexpr std::uint32_t kReverseOrderingTableClear = 0x800E54EC;
constexpr std::uint32_t kCdRomInitialisation = 0x800EECEC;
constexpr std::uint32_t kCdRomCommand = 0x800EE648;
constexpr std::uint32_t kCdSync = 0x800F0520;
constexpr std::uint32_t kStop = 0x800DDC34;
constexpr std::uint32_t kBiosA0Vector = 0x000000A0;
constexpr std::uint32_t kBiosB0Vector = 0x000000B0;
constexpr std::uint32_t kByteTableStore = 0x800E6D60;

// Guest data.
constexpr std::uint32_t kSubArchiveSlots = 0x8012FF98; // six pointers to sub-archive records
constexpr std::uint32_t kSubArchiveSlotCount = 6;
constexpr std::uint32_t kSubArchiveIdentifier = 12;         // offset of a record's 16-bit identifier
constexpr std::uint32_t kSubArchiveRecordLast = 0x801FFFF0; // the last record address looked at
constexpr std::uint32_t kSub1Tag = 0x31627573;              // "sub1"
constexpr std::uint32_t kSub2Tag = 0x32627573;              // "sub2"
constexpr std::uint32_t kSub1Kind = 10;                     // s2 while the first sub-archive is looked for
constexpr std::uint32_t kSub2Kind = 13;
constexpr std::uint32_t kTagScanState = 9; // s0 while the tag is being scanned
constexpr std::uint32_t kLevelLoadWord = 0x8012C8A0;
constexpr std::uint32_t kOrderingTableLimit = 0x80000;  // entries of the longest table cleared
constexpr std::uint32_t kOrderingTableEnd = 0x00FFFFFF; // the terminator entry; links keep 24 address bits
// The retail CD library's state: words and a byte cleared by its initialisation, the last command issued and
// its status bytes.
constexpr std::array<std::uint32_t, 4> kCdLibraryWords = {0x80114CC0, 0x80114CC4, 0x80114CCC, 0x80114CD0};
constexpr std::uint32_t kCdLibraryByte = 0x80114CDC;
constexpr std::uint32_t kCdLastCommand = 0x80114CDD;
constexpr std::uint32_t kCdStatus0 = 0x80114F9C;
constexpr std::uint32_t kCdStatus1 = 0x80114F9D;
constexpr std::uint32_t kCdStatus2 = 0x80114F9E;
constexpr std::uint8_t kCdStatusIssued = 2;
constexpr std::uint8_t kCdRomBank1 = 1;
constexpr std::uint8_t kCdRomAllInterrupts = 0x1F; // the five interrupt flags, to enable or acknowledge
constexpr std::uint32_t kCdSyncResultBytes = 8;
constexpr std::uint32_t kCdSyncComplete = 2;
constexpr std::uint32_t kByteTable = 0x80125310;

// Observing the search for a sub-archive: while the routine scans for the tag of the kind s2 asks
// for (s0 = 9), a record of that kind whose identifier is s4 ends the scan (s0 = 0).
void scanSubArchiveTags(LegacyHostCallContext& context) {
    context.runOriginal = true;
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t kind = guestRegister(cpu, kGuestS2);
    if ((kind != kSub1Kind && kind != kSub2Kind) || guestRegister(cpu, kGuestS0) != kTagScanState) {
        return;
    }
    const std::uint32_t identifier = guestRegister(cpu, kGuestS4);
    for (std::uint32_t i = 0; i < kSubArchiveSlotCount; ++i) {
        std::uint32_t record = 0;
        std::uint16_t recordIdentifier = 0;
        std::uint32_t tag = 0;
        if (!cpu.readWord(kSubArchiveSlots + 4 * i, record) || record < kGuestRamBase ||
            record > kSubArchiveRecordLast ||
            !cpu.readHalf(record + kSubArchiveIdentifier, recordIdentifier) ||
            recordIdentifier != identifier || !cpu.readWord(record, tag)) {
            continue;
        }
        if ((tag == kSub1Tag && kind == kSub1Kind) || (tag == kSub2Tag && kind == kSub2Kind)) {
            writeGuestRegister(cpu, kGuestS0, 0);
            return;
        }
    }
}

// a1 becomes the routine of callback slot a0; the previous routine is returned.
void setCallbackSlot(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t slot = guestArgument(cpu, 0);
    const std::uint32_t routine = guestArgument(cpu, 1);
    if (slot >= LegacyGameplayVm::kGuestCallbackSlotCount || !isValidGuestCallbackAddress(routine)) {
        context.ok = false;
        return;
    }
    const std::uint32_t previous = context.vm->guestCallbackSlots[slot];
    context.vm->guestCallbackSlots[slot] = routine;
    returnToGuest(context, previous);
}

// Observing the registration of port 0's actuator buffer: the watch moves there and counts it. The watch
// is sampled every frame, so only a buffer whose two bytes lie in RAM (GuestRamView) is taken: a pointer into
// the I/O window would have each sample read a device register.
void registerPadActuatorBuffer(LegacyHostCallContext& context) {
    context.runOriginal = true;
    LegacyGameplayVm& vm = *context.vm;
    const std::uint32_t port = guestArgument(vm.cpu, 0);
    const std::uint32_t buffer = guestArgument(vm.cpu, 1);
    const std::uint32_t length = guestArgument(vm.cpu, 2);
    const std::span<const std::uint8_t> bytes = GuestRamView(vm.cpu).bytes(buffer, 2);
    if (port != 0 || buffer == 0 || length <= 1 || bytes.size() != 2) {
        return;
    }
    vm.actuatorWatchAddress = buffer;
    vm.actuatorWatchLength = length;
    vm.actuatorLastBytes = {bytes[0], bytes[1]};
    ++vm.actuatorChangeCount; // counted even when the bytes are unchanged
}

// The ordering table of a1 entries at a0, each entry linking to the one before it and entry 0
// ending the list.
void clearOrderingTableReversed(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t table = guestArgument(cpu, 0);
    const std::uint32_t count = guestArgument(cpu, 1);
    if (count > kOrderingTableLimit ||
        (count != 0 && std::uint64_t{table} + 4 * (std::uint64_t{count} - 1) > 0xFFFFFFFFu)) {
        context.ok = false;
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t entry = table + 4 * i;
        if (!cpu.writeWord(entry, i == 0 ? kOrderingTableEnd : (entry - 4) & kOrderingTableEnd)) {
            context.ok = false; // the entries before it stay written
            return;
        }
    }
    returnToGuest(context, 0);
}

// The drive initialised through its own commands (Getstat, Init through its second response,
// Demute) with every interrupt enabled and acknowledged, and the retail CD library's state cleared.
void initialiseCdRom(LegacyHostCallContext& context) {
    LegacyGameplayVm& vm = *context.vm;
    vm.writeCdRegister(io_reg::kCdRomStatus, kCdRomBank1); // refused register writes change nothing here
    vm.writeCdRegister(io_reg::kCdRomPort2, kCdRomAllInterrupts);
    vm.writeCdRegister(io_reg::kCdRomPort3, kCdRomAllInterrupts);
    vm.writeCdRegister(io_reg::kCdRomStatus, 0);
    if (!vm.issueCdCommand(cdrom::kGetstat, {}, false) || !vm.issueCdCommand(cdrom::kInit, {}, true) ||
        !vm.issueCdCommand(cdrom::kDemute, {}, false)) {
        context.ok = false;
        return;
    }
    R3000Cpu& cpu = vm.cpu;
    cpu.writeByte(kCdLibraryByte, 0);
    cpu.writeByte(kCdLastCommand, 0);
    for (const std::uint32_t word : kCdLibraryWords) {
        cpu.writeWord(word, 0);
    }
    cpu.writeByte(kCdStatus0, kCdStatusIssued);
    cpu.writeByte(kCdStatus1, 0);
    cpu.writeByte(kCdStatus2, 0);
    returnToGuest(context, 0);
}

// Drive command a0 with its parameter bytes at a1 (Setloc 3, Setfilter 2, Setmode 1, others none),
// issued as it is: a Setloc position goes to the drive unchecked and no read position is kept here.
void issueCdRomCommand(LegacyHostCallContext& context) {
    LegacyGameplayVm& vm = *context.vm;
    R3000Cpu& cpu = vm.cpu;
    const auto command = static_cast<std::uint8_t>(guestArgument(cpu, 0));
    const std::uint32_t parameterAddress = guestArgument(cpu, 1);
    const std::size_t count = cdrom::expectedParameters(command);
    std::array<std::uint8_t, 3> parameters{};
    if (count != 0 && parameterAddress == 0) {
        context.ok = false;
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!cpu.readByte(parameterAddress + static_cast<std::uint32_t>(i), parameters[i])) {
            context.ok = false;
            return;
        }
    }
    if (!vm.issueCdCommand(command, std::span(parameters).first(count), cdrom::hasSecondResponse(command))) {
        context.ok = false;
        return;
    }
    cpu.writeByte(kCdLastCommand, command);
    cpu.writeByte(kCdStatus0, kCdStatusIssued);
    cpu.writeByte(kCdStatus1, 0);
    returnToGuest(context, 0);
}

// Until the virtual CD answers the CD sync: the 8-byte result at a1 is cleared and the command is
// complete.
void syncCdWithoutDisc(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t result = guestArgument(cpu, 1);
    if (result != 0) {
        for (std::uint32_t i = 0; i < kCdSyncResultBytes; ++i) {
            cpu.writeByte(result + i, 0);
        }
    }
    returnToGuest(context, kCdSyncComplete);
}

// The low byte of a0 into entry a0 >> 24 of the byte table.
void storeTableByte(LegacyHostCallContext& context) {
    R3000Cpu& cpu = context.vm->cpu;
    const std::uint32_t value = guestArgument(cpu, 0);
    cpu.writeByte(kByteTable + (value >> 24), static_cast<std::uint8_t>(value));
    returnToGuest(context, 0);
}

} // namespace

void LegacyGameplayVm::bindCorvaneUsaV11BootstrapPlatformCalls() {
    bindHostCall(kSubArchiveTagScan, scanSubArchiveTags);
    bindHostCall(kLevelLoadStart, [](LegacyHostCallContext& context) {
        context.runOriginal = true;
        context.vm->levelLoadMarker = 0;
    });
    bindHostCall(kLevelLoadEnd, [](LegacyHostCallContext& context) {
        context.runOriginal = true;
        LegacyGameplayVm& vm = *context.vm;
        std::uint32_t marker = 0;
        if (guestRegister(vm.cpu, kGuestS4) == 0 && vm.cpu.readWord(kLevelLoadWord, marker)) {
            vm.levelLoadMarker = marker;
        }
    });
    // The gameplay families come between these first calls and the rest, in the order of the retail hook table.
    bindCorvaneUsaV11GameplayHookFamilies();
    for (const std::uint32_t address : kReturnZeroStubs) {
        bindHostCall(address, makeReturnValueHostCall(0));
    }
    bindHostCall(kClearCallbackSlots, [](LegacyHostCallContext& context) {
        context.vm->guestCallbackSlots.fill(0);
        returnToGuest(context, 0);
    });
    bindHostCall(kSetCallbackSlot, setCallbackSlot);
    bindHostCall(kReturnOneStub, makeReturnValueHostCall(1));
    bindHostCall(kPadActuatorRegistration, registerPadActuatorBuffer);
    bindHostCall(kReverseOrderingTableClear, clearOrderingTableReversed);
    bindHostCall(kCdRomInitialisation, initialiseCdRom);
    bindHostCall(kCdRomCommand, issueCdRomCommand);
    bindHostCall(kCdSync, syncCdWithoutDisc);
    bindHostCall(kStop, [](LegacyHostCallContext& context) { context.ok = false; });
    bindHostCall(kBiosA0Vector, callBiosA0Function);
    bindHostCall(kBiosB0Vector, callBiosB0Function);
    bindHostCall(kByteTableStore, storeTableByte);
}

} // namespace cx::game
