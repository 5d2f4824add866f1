#include "psx/machine/psx_machine_state.h"

#include "psx/machine/psx_machine.h"
#include "psx/spu/spu_registers.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace cx::psx {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The run loop hands its cycles over before it has collected 256 of them.

constexpr std::uint16_t kSpucntIrqEnable = 1u << 6;
constexpr std::size_t kDmaChannels = 7;

constexpr std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) noexcept {
    return b > kMax - a ? kMax : a + b;
}

bool cdRomLineHigh(const CdRomControllerState& cd) noexcept {
    const unsigned flagged = cd.interruptFlags & 7u;
    return flagged >= 1 && flagged <= 5 && ((cd.interruptEnable >> (flagged - 1)) & 1u) != 0;
}

bool spuLineHigh(const SpuState& spu) noexcept {
    return spu.irqFlag && (spu.registers[spu_reg::kControl / 2] & kSpucntIrqEnable) != 0;
}

bool lineBit(std::uint16_t lines, std::uint16_t bit) noexcept {
    return (lines & bit) != 0;
}

// A new SPU state with the values of a freshly reset SPU.
std::unique_ptr<SpuState> resetSpuState() {
    auto spu = std::make_unique<SpuState>();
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
PsxMachineState::PsxMachineState(PsxMachineState&&) noexcept = default;
PsxMachineState& PsxMachineState::operator=(PsxMachineState&&) noexcept = default;

bool PsxMachineState::equalExceptSpu(const PsxMachineState& other) const noexcept {
    return clockNumerator == other.clockNumerator && clockDenominator == other.clockDenominator &&
           scheduler == other.scheduler && interruptStatus == other.interruptStatus &&
           interruptMask == other.interruptMask && interruptLines == other.interruptLines &&
           dma == other.dma && cdrom == other.cdrom && xaDecoder == other.xaDecoder &&
           rootCounters == other.rootCounters && pendingCycles == other.pendingCycles &&
           clockRemainder == other.clockRemainder;
}

PsxMachineState PsxMachine::captureState() const {
    // The SPU state is copied straight into its new heap record rather than over a reset one.
    PsxMachineState state(std::make_unique<SpuState>(*spu.state));
    state.clockNumerator = clockNumerator;
    state.clockDenominator = clockDenominator;
    state.scheduler = scheduler;
    state.interruptStatus = interruptStatus;
    state.interruptMask = interruptMask;
    state.interruptLines = interruptLines;
    state.dma = dma;
    state.cdrom = cdrom.state;
    state.xaDecoder = xaDecoder;
    state.rootCounters = rootCounters;
    state.pendingCycles = pendingCycles;
    state.clockRemainder = clockRemainder;
    return state;
}

bool PsxMachine::validateState(const PsxMachineState& state) const {
    if (state.clockNumerator != clockNumerator || state.clockDenominator != clockDenominator) {
        return false;
    }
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
    const std::uint64_t horizon = saturatingAdd(now, state.pendingCycles);
    std::array<bool, kDmaChannels> dmaEvent{};
    bool commandEvent = false;
    bool sectorEvent = false;
    for (std::size_t i = 0; i < events.count; ++i) {
        const ScheduledEvent& event = events.entries[i];
        if (event.dueCycle <= horizon) {
            return false;
        }
        if (event.kind == ScheduledEventKind::DmaComplete) {
            if (event.channel >= kDmaChannels || event.payload != 0 ||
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
        if (*seen || !pending || event.payload != generation || event.dueCycle <= now ||
            event.dueCycle > saturatingAdd(now, cpuCyclesFor(delay))) {
            return false;
        }
        *seen = true;
    }
    if (cd.commandPending != commandEvent || cd.sectorPending != sectorEvent) {
        return false;
    }
    for (std::size_t n = 0; n < kDmaChannels; ++n) {
        if ((channels.channels[n].pendingCompletion != 0) != dmaEvent[n]) {
            return false;
        }
    }
    if (spuState.dmaBusy != dmaEvent[kDmaSpuChannel]) {
        return false;
    }
    if (spuState.cdAudioVolume != cd.cdVolume) {
        return false;
    }
    return lineBit(state.interruptLines, kIrqDma) == dmaMasterFlag(channels.dicr) &&
           lineBit(state.interruptLines, kIrqCdRom) == cdRomLineHigh(cd) &&
           lineBit(state.interruptLines, kIrqSpu) == spuLineHigh(spuState);
}

bool PsxMachine::restoreState(const PsxMachineState& state) {
    if (!validateState(state)) {
        return false;
    }
    scheduler = state.scheduler;
    interruptStatus = state.interruptStatus;
    interruptMask = state.interruptMask;
    interruptLines = state.interruptLines;
    dma = state.dma;

    cdrom.state = state.cdrom; // the media and the sink stay
    if (cdrom.sink != nullptr) {
        cdrom.sink->setCdAudioVolume(cdrom.state.cdVolume);
    }

    *spu.state = *state.spu;
    std::fill_n(spu.outputRing.get(), kSpuOutputRingFrames, 0u);
    spu.readIndex = 0;
    spu.writeIndex = 0;
    spu.frameCount = 0;
    spu.droppedFrames = 0;

    xaDecoder = state.xaDecoder;
    rootCounters = state.rootCounters;
    for (RootCounter& counter : rootCounters) {
        counter.prescaler %= 8;
    }
    pendingCycles = state.pendingCycles;
    clockRemainder = state.clockRemainder;
    updateInterruptLine();
    return true;
}

} // namespace cx::psx
