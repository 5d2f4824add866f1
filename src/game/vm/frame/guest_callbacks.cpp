// The retail program expects interrupt-driven callbacks: the CD library's callback when a sector is ready and
// the routines it registers to run at a fixed rate. Guest frames run with hardware timing off, so the host
// delivers these on a guest clock of its own: each pump moves the machine to the next slice boundary (making
// SPU frames and CD sectors on the way) and then runs the callbacks as nested guest calls.

#include "game/vm/frame/guest_callbacks.h"

#include "game/vm/core/guest_ram_view.h"
#include "game/vm/core/host_call_registers.h"
#include "game/vm/core/legacy_gameplay_vm.h"

#include <algorithm>
#include <array>
#include <limits>

namespace cx::game {

namespace {

constexpr std::uint64_t kCallbackBudget = 5'000'000;           // per nested guest call
constexpr std::uint64_t kHardwareCyclesPerSecond = 33'868'800; // the PSX system clock
constexpr std::uint64_t kMaxCycle = std::numeric_limits<std::uint64_t>::max();

// The supported build's CD-ROM callback: its routine word, the response buffer it reads and the byte that
// tells it a response arrived.
constexpr std::uint32_t kCdCallbackWord = 0x80114cc4;
constexpr std::uint32_t kCdResponseBuffer = 0x80125450;
constexpr std::uint32_t kCdResponseBytes = 8;
constexpr std::uint32_t kCdResponseArrived = 0x80114F9D;
constexpr std::uint8_t kCdDataReady = 1; // INT1
constexpr std::uint32_t kCdCallbackReason = 1;

// The supported build's pending screen-fade record and the routine that services it.
constexpr std::uint32_t kFadeTagWord = 0x801163c4;    // 0: nothing pending
constexpr std::uint32_t kFadeRecordWord = 0x801163c8; // the pending record
constexpr std::uint32_t kFadeIndexHalf = 0x801163cc;  // entry index into the record
constexpr std::uint32_t kFadeDoneWord = 0x801163d0;   // non-zero: nothing to do
constexpr std::uint32_t kFadeRecordTag = 4;           // record offset of the tag it must carry
constexpr std::uint32_t kFadeRecordCount = 12;        // record offset of its entry count (a byte)
constexpr std::uint32_t kFadeRoutine = 0x800c087c;
constexpr std::uint32_t kFadeUnchanged = 0xFFFFFFFE; // -2 for both of the routine's last two arguments

// CPU cycles in a second of guest time at the machine's clock scale (hardware = CPU x q / p).
std::uint64_t cpuCyclesPerSecond(const psx::PsxMachine& machine) noexcept {
    const std::uint64_t p = machine.clockNumerator;
    const std::uint64_t q = machine.clockDenominator;
    if (p == q) {
        return kHardwareCyclesPerSecond;
    }
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(kHardwareCyclesPerSecond, p, &product)) {
        return kMaxCycle;
    }
    return product / q + (product % q != 0 ? 1 : 0);
}

std::uint64_t guestTime(const psx::PsxMachine& machine) noexcept {
    return guestCallbackTime(machine.scheduler.now, machine.pendingCycles);
}

bool callReturned(LegacyGameplayVm& vm, std::uint32_t routine, std::span<const std::uint32_t> arguments) {
    return vm.callGuest(routine, arguments, kCallbackBudget, false).returnedToHost();
}

// A data-ready interrupt of the drive, handed to the guest's CD callback with the unread response bytes.
bool deliverCdDataReady(LegacyGameplayVm& vm) {
    const psx::CdRomControllerState& drive = vm.machine.cdrom.state;
    std::array<std::uint8_t, kCdResponseBytes> response{};
    const std::size_t end = std::min<std::size_t>(drive.responseCount, drive.responses.size());
    std::size_t taken = 0;
    for (std::size_t i = drive.responsePosition; i < end && taken < response.size(); ++i) {
        response[taken++] = drive.responses[i];
    }

    std::uint32_t callback = 0;
    if (!vm.cpu.readWord(kCdCallbackWord, callback) || !vm.acknowledgeCdInterrupt(kCdDataReady)) {
        return false;
    }
    const std::span<std::uint8_t> buffer = vm.cpu.hostSpan(kCdResponseBuffer, kCdResponseBytes);
    if (buffer.size() != kCdResponseBytes) {
        return false;
    }
    std::copy(response.begin(), response.end(), buffer.begin());
    if (!vm.cpu.writeByte(kCdResponseArrived, 1)) {
        return false;
    }
    const std::array<std::uint32_t, 2> arguments{kCdCallbackReason, kCdResponseBuffer};
    return callback == 0 || callReturned(vm, callback, arguments);
}

} // namespace

bool deliverGuestCallbacks(LegacyGameplayVm& vm, const LegacyGuestCallbackProfile& profile) {
    if (profile.slot >= LegacyGameplayVm::kGuestCallbackSlotCount) {
        return false;
    }
    SavedGuestRegisters saved(vm.cpu);
    if ((vm.machine.cdrom.state.interruptFlags & 7u) == kCdDataReady && !deliverCdDataReady(vm)) {
        return false;
    }
    saved.restore();

    const std::uint32_t routine = vm.guestCallbackSlots[profile.slot];
    if (routine == 0) {
        return true;
    }
    if (profile.expectedSlotRoutine != 0 && routine != profile.expectedSlotRoutine) {
        return false;
    }
    return callReturned(vm, routine, {});
}

bool LegacyGameplayVm::pumpGuestCallbacks(const LegacyGuestCallbackProfile& profile) {
    const std::uint64_t perSecond = cpuCyclesPerSecond(machine);
    if (profile.rate == 0 || perSecond % profile.rate != 0 || profile.slot >= kGuestCallbackSlotCount) {
        return false;
    }
    const std::uint64_t slice = perSecond / profile.rate;
    if (!callbackClockStarted) {
        callbackClock = guestTime(machine);
        callbackClockStarted = true;
    }
    // One delivery per pump: after advancing to the next boundary, or, when the guest frames have already
    // carried the machine past it, at the latest boundary not after now (without advancing). Computed once
    // rather than looped until the clock passes the next boundary, which at the very end of machine time it
    // never would.
    const std::uint64_t now = guestTime(machine);
    const std::uint64_t next = guestCallbackTime(callbackClock, slice);
    if (now < next) {
        machine.advance(next - now);
        callbackClock = next;
    } else {
        callbackClock = now - (now - callbackClock) % slice;
    }
    return deliverGuestCallbacks(*this, profile);
}

bool LegacyGameplayVm::runGuestFadeCallback() {
    std::uint32_t tag = 0;
    std::uint32_t done = 0;
    if (!cpu.readWord(kFadeTagWord, tag) || !cpu.readWord(kFadeDoneWord, done)) {
        return false;
    }
    if (tag == 0 || done != 0) {
        return true;
    }
    std::uint32_t record = 0;
    std::uint32_t recordTag = 0;
    std::uint16_t index = 0;
    std::uint8_t count = 0;
    // The record is a pointer found in guest data: its fields are read only in RAM (GuestRamView), so a
    // record anywhere else, one whose fields would wrap round past 0xFFFFFFFF included, is as bad as none.
    const GuestRamView ram(cpu);
    if (!cpu.readWord(kFadeRecordWord, record) || record == 0 ||
        !ram.read(std::uint64_t{record} + kFadeRecordTag, recordTag) || recordTag != tag ||
        !cpu.readHalf(kFadeIndexHalf, index) || !ram.read(std::uint64_t{record} + kFadeRecordCount, count) ||
        index >= count) {
        return false;
    }
    SavedGuestRegisters saved(cpu);
    const std::array<std::uint32_t, 4> arguments{record, index, kFadeUnchanged, kFadeUnchanged};
    return callReturned(*this, kFadeRoutine, arguments);
}

bool LegacyGameplayVm::runGuestRoutine(const LegacyGuestCallbackProfile& profile) {
    if (profile.soundUpdateRoutine == 0) {
        return false;
    }
    // Between frames the previous guest call has returned, so there are no registers to keep.
    try {
        return callReturned(*this, profile.soundUpdateRoutine, {});
    } catch (...) {
        return false;
    }
}

// The output ring's frames are gone, so the next pump starts a fresh slice from now.
void LegacyGameplayVm::resetGuestAudioOutput() noexcept {
    machine.spu.clearOutput();
    callbackClock = guestTime(machine);
    callbackClockStarted = true;
}

} // namespace cx::game
