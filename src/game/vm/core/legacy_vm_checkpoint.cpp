// A checkpoint copies the whole guest once; a restore checks every rule of the record before it changes
// anything, so that a damaged or foreign checkpoint is refused with the VM, its machine and its CD as they
// were.

#include "game/vm/core/legacy_vm_checkpoint.h"

#include "game/vm/frame/guest_callbacks.h"
#include "game/vm/core/guest_memory.h"

#include <algorithm>
#include <bitset>

namespace cx::game {

namespace {

// Guest addresses of the records the lists name: a text record is at least 28 bytes long, an actor record
// a word.
constexpr std::uint32_t kLastTextRecord = 0x801FFFE4;
constexpr std::uint32_t kLastActorRecord = 0x801FFFFC;
constexpr std::uint16_t kDeadActorClassBits = 0x70FF; // a tracked enemy's class word has one of these

constexpr bool isWordAligned(std::uint32_t address) noexcept {
    return (address & 3u) == 0;
}
constexpr bool isRecordAddress(std::uint32_t address, std::uint32_t last) noexcept {
    return isWordAligned(address) && address >= kGuestRamBase && address <= last;
}
constexpr bool isCheckpointText(const std::string& text) noexcept {
    return !text.empty() && text.size() <= kCheckpointMaxTextLength;
}

bool textRecordOriginalsValid(const std::vector<LegacyTextRecordOriginal>& records) noexcept {
    if (records.size() > kCheckpointMaxTexts) {
        return false;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        const LegacyTextRecordOriginal& record = records[i];
        if (!isRecordAddress(record.recordAddress, kLastTextRecord) || !isCheckpointText(record.text)) {
            return false;
        }
        // At most 256 records: comparing pairs costs less than sorting a copy.
        for (std::size_t j = 0; j < i; ++j) {
            if (records[j].recordAddress == record.recordAddress) {
                return false;
            }
        }
    }
    return true;
}

bool capturedTextsValid(const std::vector<LegacyGuestTextRecord>& texts) noexcept {
    return texts.size() <= kCheckpointMaxTexts &&
           std::all_of(texts.begin(), texts.end(), [](const LegacyGuestTextRecord& text) {
               return text.kind <= 1 && isCheckpointText(text.text);
           });
}

bool deadActorDropsValid(const std::vector<LegacyDeadActorDrop>& drops) noexcept {
    if (drops.size() > kCheckpointMaxDeadActorDrops) {
        return false;
    }
    std::bitset<kCheckpointMaxObjectIndex> seen;
    for (const LegacyDeadActorDrop& drop : drops) {
        if (drop.objectIndex >= kCheckpointMaxObjectIndex ||
            !isRecordAddress(drop.actorAddress, kLastActorRecord) ||
            (drop.classWord & kDeadActorClassBits) == 0 || seen.test(drop.objectIndex)) {
            return false;
        }
        seen.set(drop.objectIndex);
    }
    return true;
}

bool registersValid(const psx::R3000Registers& r) noexcept {
    using R = psx::R3000Registers;
    const auto loadValid = [](const psx::R3000LoadDelay& load) {
        return load.reg < 32 && (!load.valid || load.reg != 0);
    };
    return r.words[0] == 0 && isWordAligned(r.words[R::kPc]) && isWordAligned(r.words[R::kNextPc]) &&
           isWordAligned(r.words[R::kBranchOrigin]) && loadValid(r.pendingLoad) && loadValid(r.issuedLoad);
}

bool callbackClockValid(const LegacyVmCheckpoint& c) noexcept {
    if (!c.callbackClockStarted) {
        return c.callbackClock == 0;
    }
    return c.callbackClock <= guestCallbackTime(c.machine.scheduler.now, c.machine.pendingCycles);
}

} // namespace

void restoreCoreState(psx::R3000Cpu& cpu, const LegacyVmCheckpoint& checkpoint) noexcept {
    const auto scratchpad = cpu.scratchpadBytes();
    const auto io = cpu.ioBackingBytes();
    std::copy_n(checkpoint.scratchpadAndIo.begin(), scratchpad.size(), scratchpad.begin());
    std::copy(checkpoint.scratchpadAndIo.begin() + scratchpad.size(), checkpoint.scratchpadAndIo.end(),
              io.begin());
    cpu.registers() = checkpoint.registers;
    cpu.registers().words[0] = 0;
}

bool machineStatesEqualExceptSpu(const psx::PsxMachineState& a, const psx::PsxMachineState& b) noexcept {
    return a.equalExceptSpu(b);
}

LegacyVmCheckpoint LegacyGameplayVm::captureCheckpoint() const {
    LegacyVmCheckpoint checkpoint{.registers = cpu.registers(), .machine = machine.captureState()};
    const std::span<const std::uint8_t> ram = cpu.ramBytes();
    checkpoint.ram.assign(ram.begin(), ram.end());
    const auto scratchpad = cpu.scratchpadBytes();
    const auto io = cpu.ioBackingBytes();
    std::copy(io.begin(), io.end(),
              std::copy(scratchpad.begin(), scratchpad.end(), checkpoint.scratchpadAndIo.begin()));
    forEachCheckpointVmField(checkpoint, *this, [](auto& to, const auto& from) { to = from; });
    if (virtualCd) {
        checkpoint.virtualCdState = virtualCd->captureState();
    }
    return checkpoint;
}

bool LegacyGameplayVm::restoreCheckpoint(const LegacyVmCheckpoint& c) {
    // Every check that needs no change comes first.
    if (c.ram.size() != psx::R3000Cpu::kRamSize || c.virtualCdState.has_value() != (virtualCd != nullptr) ||
        !textRecordOriginalsValid(c.textRecordOriginals) || !capturedTextsValid(c.capturedTexts) ||
        !deadActorDropsValid(c.deadActorDrops) || !registersValid(c.registers) ||
        !std::all_of(c.guestCallbackSlots.begin(), c.guestCallbackSlots.end(), isValidGuestCallbackAddress) ||
        !callbackClockValid(c) || !machine.validateState(c.machine)) {
        return false;
    }
    // The CD checks its own record and changes nothing when it refuses it.
    if (virtualCd && !virtualCd->restoreState(*c.virtualCdState)) {
        return false;
    }

    std::copy(c.ram.begin(), c.ram.end(), cpu.ramBytes().begin());
    restoreCoreState(cpu, c);
    // Validated above, so this holds; were it to fail, RAM and registers would be the checkpoint's already.
    if (!machine.restoreState(c.machine)) {
        return false;
    }
    forEachCheckpointVmField(*this, c, [](auto& to, const auto& from) { to = from; });

    weaponEvents.clear();
    resetAgentActorRules();
    return true;
}

} // namespace cx::game
