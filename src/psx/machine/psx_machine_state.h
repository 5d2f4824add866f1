#pragma once

#include "psx/cdrom/cd_rom_controller.h"
#include "psx/cdrom/xa_adpcm.h"
#include "psx/machine/dma_controller.h"
#include "psx/machine/event_scheduler.h"
#include "psx/machine/root_counters.h"
#include "psx/spu/spu.h"

#include <cstdint>
#include <memory>

namespace cx::psx {

// A complete copy of the machine's device state: everything in PsxMachine except the core, the media, the XA
// sink, the DMA ports and the SPU output ring. Taken by PsxMachine::captureState and put back, all or
// nothing, by PsxMachine::restoreState. Movable, not copyable: the half-megabyte SPU state lives on the heap
// and changes owner with the record.
struct PsxMachineState {
    // A machine just reset: every device at its reset values, a freshly reset SPU state.
    PsxMachineState();
    // The same with this SPU state (which must not be null).
    explicit PsxMachineState(std::unique_ptr<SpuState> spuState);
    ~PsxMachineState();
    PsxMachineState(PsxMachineState&&) noexcept;
    PsxMachineState& operator=(PsxMachineState&&) noexcept; // releases the target's previous SPU state
    PsxMachineState(const PsxMachineState&) = delete;
    PsxMachineState& operator=(const PsxMachineState&) = delete;

    // Equal in every field but the SPU state (which a caller compares separately when it must).
    bool equalExceptSpu(const PsxMachineState& other) const noexcept;

    std::uint32_t clockNumerator = 1;
    std::uint32_t clockDenominator = 1;
    EventScheduler scheduler;
    std::uint16_t interruptStatus = 0; // I_STAT
    std::uint16_t interruptMask = 0;   // I_MASK
    std::uint16_t interruptLines = 0;  // levels of the CD-ROM, DMA and SPU sources
    DmaControllerState dma;
    CdRomControllerState cdrom; // without the controller's media and sink
    std::unique_ptr<SpuState> spu;
    XaAdpcmDecoderState xaDecoder;
    RootCounters rootCounters;
    std::uint64_t pendingCycles = 0;
    std::uint32_t clockRemainder = 0;
};

namespace detail {
inline CdRomControllerState& plainState(CdRomController& controller) noexcept {
    return controller.state;
}
inline const CdRomControllerState& plainState(const CdRomController& controller) noexcept {
    return controller.state;
}
template <typename T>
T& plainState(T& member) noexcept {
    return member;
}
} // namespace detail

// The one list of the machine state's members: calls visit(member of a, member of b) for every member but
// the SPU state, in the record's order. a and b are each a PsxMachineState or a PsxMachine (whose CD-ROM
// controller gives its state), so that capture, restore and comparison walk the same list. The SPU state is
// left to the caller: it lives on the heap and its output ring is not part of the state.
template <typename A, typename B, typename Visit>
void forEachPlainStateMember(A& a, B& b, Visit&& visit) {
    visit(a.clockNumerator, b.clockNumerator);
    visit(a.clockDenominator, b.clockDenominator);
    visit(a.scheduler, b.scheduler);
    visit(a.interruptStatus, b.interruptStatus);
    visit(a.interruptMask, b.interruptMask);
    visit(a.interruptLines, b.interruptLines);
    visit(a.dma, b.dma);
    visit(detail::plainState(a.cdrom), detail::plainState(b.cdrom));
    visit(a.xaDecoder, b.xaDecoder);
    visit(a.rootCounters, b.rootCounters);
    visit(a.pendingCycles, b.pendingCycles);
    visit(a.clockRemainder, b.clockRemainder);
}

} // namespace cx::psx
