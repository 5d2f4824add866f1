#pragma once

#include "game/vm/core/legacy_gameplay_vm.h"
#include "game/vm/hooks/legacy_guest_text_record.h"
#include "game/vm/cd/legacy_virtual_cd.h"
#include "game/vm/core/legacy_vm_records.h"
#include "psx/cpu/r3000_cpu.h"
#include "psx/machine/psx_machine_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cx::game {

// A complete copy of a running guest, taken between guest calls: the core's registers, guest RAM, the
// scratchpad and I/O backing array, the machine's devices, the guest callback clock and slots, the hook lists
// that must agree with RAM, the Agent damage state and the guest's use of the virtual CD. It is a value:
// LegacyGameplayVm::captureCheckpoint fails only when it cannot allocate (it throws then), so there is no
// empty checkpoint; where the bridge speaks of an empty one, that capture failed. Movable, not copyable (the
// machine state owns its SPU state).
//
// Not kept, because the host rebuilds them or owns them: the host-call table, weaponEvents (emptied on
// restore), the aim ray, lineOfSight, the flame override, the actuator watch, rendererFault, agentMode and
// the Agent actor-rule state (reset on restore).
struct LegacyVmCheckpoint {
    static constexpr std::size_t kScratchpadAndIoBytes =
        psx::R3000Cpu::kScratchpadSize + psx::R3000Cpu::kIoSize;

    psx::R3000Registers registers;
    psx::PsxMachineState machine;
    std::vector<std::uint8_t> ram;                                     // the 2 MB of guest RAM
    std::array<std::uint8_t, kScratchpadAndIoBytes> scratchpadAndIo{}; // the scratchpad, then the I/O array
    std::uint32_t vsyncBase = 0;
    std::uint64_t callbackClock = 0;
    std::uint32_t levelLoadMarker = 0;
    std::array<std::uint32_t, LegacyGameplayVm::kGuestCallbackSlotCount> guestCallbackSlots{};
    std::vector<LegacyTextRecordOriginal> textRecordOriginals;
    std::vector<LegacyGuestTextRecord> capturedTexts;
    std::vector<LegacyDeadActorDrop> deadActorDrops;
    std::uint32_t agentHitTick = 0;
    bool agentHitTickSeen = false;
    std::uint32_t agentHitCount = 0;
    bool vsyncBaseValid = false;
    bool callbackClockStarted = false;
    std::optional<LegacyVirtualCdState> virtualCdState; // present exactly when the VM had a virtual CD
};

// Limits that a restore enforces on a checkpoint's lists; a checkpoint of a sound VM keeps them.
inline constexpr std::size_t kCheckpointMaxTexts = 256;       // each of textRecordOriginals and capturedTexts
inline constexpr std::size_t kCheckpointMaxTextLength = 4096; // characters; a text has at least one
inline constexpr std::size_t kCheckpointMaxDeadActorDrops = 2048;
inline constexpr std::uint32_t kCheckpointMaxObjectIndex = 2048; // object indices lie below it

// The one list of the VM fields that a checkpoint keeps beside the registers, memories, machine and CD:
// visit(member of a, member of b) for each, in the checkpoint's order. a and b are each a LegacyVmCheckpoint
// or a LegacyGameplayVm (the names are the same), so that capture, restore and comparison walk one list.
template <typename A, typename B, typename Visit>
void forEachCheckpointVmField(A& a, B& b, Visit&& visit) {
    visit(a.vsyncBase, b.vsyncBase);
    visit(a.callbackClock, b.callbackClock);
    visit(a.levelLoadMarker, b.levelLoadMarker);
    visit(a.guestCallbackSlots, b.guestCallbackSlots);
    visit(a.textRecordOriginals, b.textRecordOriginals);
    visit(a.capturedTexts, b.capturedTexts);
    visit(a.deadActorDrops, b.deadActorDrops);
    visit(a.agentHitTick, b.agentHitTick);
    visit(a.agentHitTickSeen, b.agentHitTickSeen);
    visit(a.agentHitCount, b.agentHitCount);
    visit(a.vsyncBaseValid, b.vsyncBaseValid);
    visit(a.callbackClockStarted, b.callbackClockStarted);
}

// Puts the checkpoint's scratchpad, I/O array and register block (register 0 forced to 0) back into the core.
void restoreCoreState(psx::R3000Cpu& cpu, const LegacyVmCheckpoint& checkpoint) noexcept;

// True when two machine states agree in every member but the SPU state: what a guest call that only touched
// guest RAM and the SPU leaves unchanged.
bool machineStatesEqualExceptSpu(const psx::PsxMachineState& a, const psx::PsxMachineState& b) noexcept;

} // namespace cx::game
