/*
 * Copies the machine's device state into a record, checks such a record, and puts it back.
 * Capture, comparison and restore walk one shared member list, while the SPU state is handled
 * apart because it sits behind a pointer. Restoring first runs the full validation, which works on
 * local copies, so a rejected record leaves the machine unchanged. Validation checks each device's
 * values and then that scheduler events, pending operations and interrupt lines agree with one
 * another.
 */
#include "psx/machine/psx_machine_state.h"

#include "psx/machine/psx_machine.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace cx::psx {
namespace {

constexpr std::uint64_t kCycleMax = std::numeric_limits<std::uint64_t>::max();

// Stops at the largest value instead of wrapping, so a limit computed near the end of the cycle
// range does not turn into a small number.
constexpr std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
    return b > kCycleMax - a ? kCycleMax : a + b;
}

bool lineBit(std::uint16_t lines, std::uint16_t bit) noexcept {
    return (lines & bit) != 0;
}

// A new SPU state with the values of a freshly reset SPU.
std::unique_ptr<SpuState> resetSpuState() {
    auto spu = std::make_unique<SpuState>();
    // validateState requires this volume to equal the CD-ROM controller's cdVolume, so the two
    // starting values have to agree.
    spu->cdAudioVolume = CdRomXaAudioSink::kUnityCdVolume;
    spu->noiseLevel = 1;
    return spu;
}

} // namespace

PsxMachineState::PsxMachineState()
    : spu(resetSpuState()) {}
PsxMachineState::PsxMachineState(std::unique_ptr<SpuState> spuState)
    : spu(std::move(spuState)) {}
PsxMachineState::~PsxMachineState() = default;
// A record that has been moved from holds a null spu, which validateState rejects.
PsxMachineState::PsxMachineState(PsxMachineState&&) noexcept = default;
PsxMachineState& PsxMachineState::operator=(PsxMachineState&&) noexcept = default;

// The visitor cannot stop the walk early; after the first difference the remaining comparisons are
// skipped by the short-circuit.
bool PsxMachineState::equalExceptSpu(const PsxMachineState& other) const noexcept {
    bool equal = true;
    forEachPlainStateMember(*this, other,
                            [&](const auto& mine, const auto& theirs) { equal = equal && mine == theirs; });
    return equal;
}

PsxMachineState PsxMachine::captureState() const {
    // The SPU state is copied straight into its new heap record rather than over a reset one.
    PsxMachineState state(std::make_unique<SpuState>(*spu.state));
    forEachPlainStateMember(state, *this, [](auto& to, const auto& from) { to = from; });
    return state;
}

bool PsxMachine::validateState(const PsxMachineState& state) const {
    if (state.clockNumerator != clockNumerator || state.clockDenominator != clockDenominator) {
        return false;
    }
    // The remainder is what is left over in units of the numerator, so it must stay below it.
    if (state.pendingCycles > PsxMachine::kMaxPendingCycles || state.clockRemainder >= clockNumerator) {
        return false;
    }
    EventScheduler events;
    if (!EventScheduler::validatedCopy(events, state.scheduler)) {
        return false;
    }
    if (((state.interruptStatus | state.interruptMask | state.interruptLines) & ~kIrqAllBits) != 0) {
        return false;
    }
    DmaControllerState channels;
    resetDmaState(channels);
    if (!validatedDmaCopy(channels, state.dma)) {
        return false;
    }
    // The controller state is read through a controller that holds this machine's current media, as it would
    // after the restore.
    if (!cdrom.validateState(state.cdrom, cdrom.media != nullptr)) {
        return false;
    }
    CdRomController drive;
    drive.init(cdrom.media);
    drive.state = state.cdrom;
    const CdRomControllerState& cd = drive.state;
    if (state.spu == nullptr || !isValidSpuState(*state.spu)) {
        return false;
    }
    const SpuState& spuState = *state.spu;
    if (!isValidXaDecoderState(state.xaDecoder)) {
        return false;
    }

    // Every scheduled event must finish an operation that the devices have in progress, and fall after the
    // cycles the run loop has already executed.
    const std::uint64_t now = events.now;
    // With now at 1000 and 40 pending cycles the horizon is 1040: an event due at 1040 is refused,
    // one due at 1041 passes.
    const std::uint64_t horizon = saturatingAdd(now, state.pendingCycles);
    std::array<bool, kDmaChannelCount> dmaEvent{};
    bool commandEvent = false;
    bool sectorEvent = false;
    for (std::size_t i = 0; i < events.count; ++i) {
        const ScheduledEvent& event = events.entries[i];
        if (event.dueCycle <= horizon) {
            return false;
        }
        // The event must be the very one its channel waits for, and a second event for the same
        // channel is refused.
        if (event.kind == ScheduledEventKind::DmaComplete) {
            if (event.channel >= kDmaChannelCount || event.payload != 0 ||
                event.sequence != channels.channels[event.channel].pendingCompletion ||
                dmaEvent[event.channel]) {
                return false;
            }
            dmaEvent[event.channel] = true;
            continue;
        }
        if (event.channel != 0) {
            return false;
        }
        bool* seen = nullptr;
        bool pending = false;
        std::uint64_t generation = 0;
        std::uint32_t delay = 0;
        if (event.kind == ScheduledEventKind::CdRomCommand) {
            seen = &commandEvent;
            pending = cd.commandPending;
            generation = cd.commandGeneration;
            delay = cd.commandDelay;
        } else if (event.kind == ScheduledEventKind::CdRomSector) {
            seen = &sectorEvent;
            pending = cd.sectorPending;
            generation = cd.sectorGeneration;
            delay = cd.sectorDelay;
        } else {
            return false;
        }
        // Beyond matching the drive's request, the event may lie no further ahead than a newly
        // scheduled one would, which is the full delay from now.
        if (*seen || !pending || event.payload != generation || event.dueCycle <= now ||
            event.dueCycle > saturatingAdd(now, cpuCyclesFor(delay))) {
            return false;
        }
        *seen = true;
    }
    // The reverse check: an operation marked pending without an event would never finish after the
    // restore. The loop below asks the same of the DMA channels.
    if (cd.commandPending != commandEvent || cd.sectorPending != sectorEvent) {
        return false;
    }
    for (std::size_t n = 0; n < kDmaChannelCount; ++n) {
        if ((channels.channels[n].pendingCompletion != 0) != dmaEvent[n]) {
            return false;
        }
    }
    // dmaBusy repeats what the SPU channel's pending completion says, so both must tell the same
    // story.
    if (spuState.dmaBusy != dmaEvent[dmaIndex(DmaChannel::Spu)]) {
        return false;
    }
    if (spuState.cdAudioVolume != cd.cdVolume) {
        return false;
    }
    // The stored line levels must equal those worked out from the devices, or the next line
    // evaluation would see a change that never took place.
    return lineBit(state.interruptLines, kIrqDma) == dmaLineHigh(channels) &&
           lineBit(state.interruptLines, kIrqCdRom) == cdRomLineHigh(cd) &&
           lineBit(state.interruptLines, kIrqSpu) == spuLineHigh(spuState);
}

bool PsxMachine::restoreState(const PsxMachineState& state) {
    if (!validateState(state)) {
        return false;
    }
    // Every member is copied (the clock scale is already the machine's own); the CD-ROM controller keeps its
    // media and sink.
    forEachPlainStateMember(*this, state, [](auto& to, const auto& from) { to = from; });
    // The sink is not part of the record and has to be told the restored volume.
    if (cdrom.sink != nullptr) {
        cdrom.sink->setCdAudioVolume(cdrom.state.cdVolume);
    }

    *spu.state = *state.spu;
    // The output ring is not in the record either; it is emptied so that sound from before the
    // restore does not follow it.
    spu.clearOutput();

    for (RootCounter& counter : rootCounters) {
        // validateState does not look at the counters. ticksFor expects a phase of 0 to 7, so a
        // stored 8 becomes 0 here.
        counter.prescaler %= 8;
    }
    // Comes last because it depends on the interrupt registers copied above.
    updateInterruptLine();
    return true;
}

} // namespace cx::psx
