// Coverage: src/game/vm/core/legacy_vm_checkpoint.cpp src/game/vm/frame/guest_callbacks.cpp
// Checkpoints of a busy VM patched field by field and offered back to it: a checkpoint the VM refuses leaves
// it exactly as it was (at the busy moment every input starts from); one it takes leaves the VM holding the
// checkpoint, after which the guest clock pumps and the fade callback run over whatever the patches left in
// guest memory and the callback slots.
#include "game/vm/frame/guest_callbacks.h"
#include "game/vm/core/legacy_vm_checkpoint.h"
#include "gameplay_vm_fuzz.h"
#include "machine_invariants.h"
#include "psx/machine/io_registers.h"
#include "psx/spu/spu_registers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using cx::game::LegacyGameplayVm;
using cx::game::LegacyVmCheckpoint;
using cx::psx::R3000Registers;

constexpr std::uint32_t kReturningRoutine = 0x80010000; // a host call that returns at once
constexpr std::uint32_t kCdCallbackWord = 0x80114cc4;
constexpr std::uint32_t kFadeWords = 0x801163c4; // tag, record, index, done
constexpr std::uint32_t kFadeRoutine = 0x800c087c;

void write(LegacyGameplayVm& vm, std::uint32_t address, std::uint32_t value) {
    vm.machine.writeIo(address, 2, value);
}

// Voices playing, a counter running, a few hook-list entries: the moment every input starts from.
void makeBusy(LegacyGameplayVm& vm) {
    namespace io = cx::psx::io_reg;
    namespace sr = cx::psx::spu_reg;
    write(vm, io::kSpuBase + sr::kTransferAddress, 0x1000 / 8);
    for (int i = 0; i < 8; ++i) {
        write(vm, io::kSpuBase + sr::kDataPort, i == 0 ? 0x0304 : 0x7C1E); // one block: loop end + repeat
    }
    write(vm, io::kSpuBase + sr::voiceRegister(0, sr::kVoiceVolumeLeft), 0x3000);
    write(vm, io::kSpuBase + sr::voiceRegister(0, sr::kVoicePitch), 0x0800);
    write(vm, io::kSpuBase + sr::voiceRegister(0, sr::kVoiceStart), 0x1000 / 8);
    write(vm, io::kSpuBase + sr::voiceRegister(0, sr::kVoiceAdsrLow), 0x000F);
    write(vm, io::kSpuBase + sr::kControl, 0xC000);
    write(vm, io::kSpuBase + sr::kKeyOnLow, 0x0001);
    vm.machine.writeIo(io::counterTarget(0), 4, 500);
    vm.machine.writeIo(io::counterMode(0), 4, 0x0058);
    vm.machine.advance(5000);
    vm.machine.addExecutedCycles(40);
    vm.textRecordOriginals = {{0x80090000, "ONE", 0}, {0x80090040, "TWO", 0}};
    vm.capturedTexts = {{.kind = 1, .text = "SHOWN"}};
    vm.deadActorDrops = {{3, 0x80095000, 1}};
    vm.callbackClockStarted = true;
    vm.callbackClock = vm.machine.scheduler.now;
    vm.bindHostCall(kReturningRoutine, [](cx::game::LegacyHostCallContext&) {});
    vm.bindHostCall(kFadeRoutine, [](cx::game::LegacyHostCallContext&) {});
}

std::string text(std::uint64_t value) {
    // Lengths 0..4097 around the limits, of one repeated character.
    const std::size_t lengths[] = {0, 1, 7, 4095, 4096, 4097};
    return std::string(lengths[value % 6], static_cast<char>('A' + (value >> 8) % 26));
}

// One field of the checkpoint, chosen by selector and index, gets the value.
void patch(LegacyVmCheckpoint& c, std::uint8_t selector, std::uint8_t index, std::uint64_t value) {
    const auto v32 = static_cast<std::uint32_t>(value);
    switch (selector % 24) {
    case 0:
        c.registers.words[index % R3000Registers::kCount] = v32;
        break;
    case 1:
        c.registers.pendingLoad = {static_cast<std::uint8_t>(value), v32, (value >> 40 & 1) != 0};
        break;
    case 2:
        c.registers.issuedLoad = {static_cast<std::uint8_t>(value), v32, (value >> 40 & 1) != 0};
        break;
    case 3:
        // Only ever shorter, so that a working copy of the start's size still holds the start's RAM.
        c.ram.resize(
            std::min<std::size_t>(c.ram.size(), cx::psx::R3000Cpu::kRamSize - 1 - index - value % 64));
        break;
    case 4:
        // Guest words the pump and the fade callback read: the CD callback and the fade record.
        // The CD callback is none, one that returns or one whose call faults at once (a guest loop of five
        // million instructions would only slow the run down).
        if (index % 2 == 0) {
            const std::uint32_t callbacks[] = {0, kReturningRoutine, 0x1F000000};
            std::memcpy(c.ram.data() + (kCdCallbackWord & 0x1FFFFF), &callbacks[value % 3], 4);
        } else if (c.ram.size() >= (kFadeWords & 0x1FFFFF) + 16) {
            std::memcpy(c.ram.data() + (kFadeWords & 0x1FFFFF) + 4 * (index / 2 % 4), &v32, 4);
        }
        break;
    case 5:
        c.guestCallbackSlots[index % c.guestCallbackSlots.size()] = value % 3 == 0 ? kReturningRoutine : v32;
        break;
    case 6:
        c.callbackClock = value;
        break;
    case 7:
        c.callbackClock = c.machine.scheduler.now + c.machine.pendingCycles - (value % 3) + 1;
        break;
    case 8:
        c.callbackClockStarted = (value & 1) != 0;
        break;
    case 9:
        c.textRecordOriginals.resize(value % 300, {0x80090000, "T", 0});
        break;
    case 10:
        if (!c.textRecordOriginals.empty()) {
            c.textRecordOriginals[index % c.textRecordOriginals.size()].recordAddress = v32;
        }
        break;
    case 11:
        if (!c.textRecordOriginals.empty()) {
            c.textRecordOriginals[index % c.textRecordOriginals.size()].text = text(value);
        }
        break;
    case 12:
        c.capturedTexts.resize(value % 300, {.kind = 0, .text = "C"});
        break;
    case 13:
        if (!c.capturedTexts.empty()) {
            auto& captured = c.capturedTexts[index % c.capturedTexts.size()];
            captured.kind = static_cast<std::uint8_t>(value);
            captured.text = text(value >> 8);
        }
        break;
    case 14:
        c.deadActorDrops.resize(value % 2100, {1, 0x80095000, 1});
        break;
    case 15:
        if (!c.deadActorDrops.empty()) {
            auto& drop = c.deadActorDrops[index % c.deadActorDrops.size()];
            drop = {static_cast<std::uint32_t>(value % 2100), static_cast<std::uint32_t>(value >> 16),
                    static_cast<std::uint16_t>(value >> 48)};
        }
        break;
    case 16:
        c.machine.pendingCycles = value % 300;
        break;
    case 17:
        c.machine.scheduler.now = value;
        break;
    case 18:
        c.machine.cdrom.interruptFlags = static_cast<std::uint8_t>(value % 8);
        break;
    case 19:
        c.machine.cdrom.responseCount = static_cast<std::uint8_t>(value);
        c.machine.cdrom.responsePosition = static_cast<std::uint8_t>(value >> 8);
        break;
    case 20:
        c.virtualCdState.emplace();
        break;
    case 21:
        c.vsyncBase = v32;
        c.vsyncBaseValid = (value >> 32 & 1) != 0;
        break;
    case 22:
        c.agentHitTick = v32;
        c.agentHitCount = static_cast<std::uint32_t>(value >> 32);
        break;
    default:
        c.scratchpadAndIo[value % c.scratchpadAndIo.size()] = static_cast<std::uint8_t>(value >> 16);
        break;
    }
}

// True when the VM holds exactly what the checkpoint holds (the checkpoint taken as the VM restored it).
bool holds(const LegacyGameplayVm& vm, const LegacyVmCheckpoint& c) {
    const auto ram = vm.cpu.ramBytes();
    bool same = c.ram.size() == ram.size() && std::equal(ram.begin(), ram.end(), c.ram.begin()) &&
                vm.cpu.registers() == c.registers && *vm.machine.spu.state == *c.machine.spu &&
                !c.virtualCdState.has_value();
    cx::psx::forEachPlainStateMember(vm.machine, c.machine,
                                     [&](const auto& a, const auto& b) { same = same && a == b; });
    cx::game::forEachCheckpointVmField(vm, c, [&](const auto& a, const auto& b) { same = same && a == b; });
    return same;
}

// Brings the working checkpoint back to the start without reallocating its RAM: only the words that patches
// write are copied back (a copy of 2 MB per input would slow the run down several times). No patch touches
// the SPU state, so it stays the start's.
void bringBack(LegacyVmCheckpoint& c, const LegacyVmCheckpoint& start) {
    if (c.ram.size() != start.ram.size()) {
        c.ram = start.ram;
    }
    for (const std::uint32_t address :
         {kCdCallbackWord, kFadeWords, kFadeWords + 4, kFadeWords + 8, kFadeWords + 12}) {
        std::memcpy(c.ram.data() + (address & 0x1FFFFF), start.ram.data() + (address & 0x1FFFFF), 4);
    }
    c.registers = start.registers;
    c.scratchpadAndIo = start.scratchpadAndIo;
    cx::psx::forEachPlainStateMember(c.machine, start.machine, [](auto& to, const auto& from) { to = from; });
    cx::game::forEachCheckpointVmField(c, start, [](auto& to, const auto& from) { to = from; });
    c.virtualCdState = start.virtualCdState;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LegacyGameplayVm& vm = cx::fuzz::sharedGameplayVm();
    static const LegacyVmCheckpoint start = [&vm] {
        makeBusy(vm);
        return vm.captureCheckpoint();
    }();
    static LegacyVmCheckpoint checkpoint = vm.captureCheckpoint();
    if (!vm.restoreCheckpoint(start)) {
        std::abort();
    }
    bringBack(checkpoint, start);
    constexpr std::size_t kOpBytes = 10;
    for (std::size_t at = 0; at + kOpBytes <= size && at < 32 * kOpBytes; at += kOpBytes) {
        std::uint64_t value = 0;
        std::memcpy(&value, data + at + 2, 8);
        patch(checkpoint, data[at], data[at + 1], value);
    }

    if (!vm.restoreCheckpoint(checkpoint)) {
        if (!holds(vm, start)) {
            std::abort();
        }
        return 0;
    }
    // The machine's restore reduces each counter's prescaler; nothing else differs from the record.
    for (auto& counter : checkpoint.machine.rootCounters) {
        counter.prescaler %= 8;
    }
    if (!holds(vm, checkpoint) || !vm.weaponEvents.empty()) {
        std::abort();
    }
    cx::fuzz::checkDmaEventsAndInterruptRequest(vm.machine, vm.cpu);

    cx::game::LegacyGuestCallbackProfile profile;
    profile.expectedSlotRoutine = kReturningRoutine;
    // Rates of short slices (a long one would spend the run in the SPU), and one the clock refuses.
    const std::uint32_t rates[] = {120, 11, 240};
    profile.rate = rates[size % 3];
    profile.slot = static_cast<std::uint8_t>(size % 12);
    for (int pump = 0; pump < 2; ++pump) {
        vm.pumpGuestCallbacks(profile);
        cx::fuzz::checkDmaEventsAndInterruptRequest(vm.machine, vm.cpu);
    }
    vm.runGuestFadeCallback();
    return 0;
}
