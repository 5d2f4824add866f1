/*
 * Ties the devices around the CPU core into one machine, driven by elapsed CPU cycles and by guest
 * register accesses. Time moves from event to event, and the root counters and SPU are brought up
 * to an event's cycle before it is dispatched. A register access first hands over the waiting
 * cycles, so that devices are current, then routes by address and ends by refreshing the pending
 * bit in the core's Cause register. CD-ROM, DMA and SPU levels set a status bit only when they
 * rise, so interruptLines has to stay in step with those devices.
 */
#include "psx/machine/psx_machine.h"

#include "core/error.h"
#include "psx/machine/io_registers.h"
#include "psx/spu/spu_registers.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace cx::psx {
namespace {

// Saturation limit of machine time: sums that would overflow stop here, and events can be due on
// this very cycle.
constexpr std::uint64_t kEndOfTime = std::numeric_limits<std::uint64_t>::max();

using io_reg::kCdRomPorts;
constexpr std::uint32_t kSpuSize = spu_reg::kWindowEnd;
constexpr std::uint32_t kDmaSize = io_reg::kDmaEnd - io_reg::kDmaBase;
constexpr std::uint32_t kRootCountersSize = io_reg::kRootCounterEnd - io_reg::kRootCounterBase;
constexpr std::uint32_t kCauseInterruptPending = 1u << 10; // COP0 Cause IP2: the interrupt controller's line

// The sink drops a sector while the SPU still has more than this many CD-audio frames queued.
constexpr std::uint16_t kXaQueueLimit = 10;

constexpr std::uint32_t widthMask(std::uint8_t width) noexcept {
    return width == 1 ? 0xFFu : width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

} // namespace

PsxMachine::PsxMachine(R3000Cpu& cpu, PsxClockScale scale)
    : core(cpu)
    , spuDmaPort(&spu) {
    resetDmaState(dma);
    cdrom.init(nullptr);
    resetRootCounters(rootCounters);
    if (scale.numerator == 0 || scale.denominator == 0) {
        throw cx::core::Error(cx::core::ErrorKind::InvalidArgument, "Invalid PSX CPU clock scale");
    }
    // In lowest terms a scale such as 2/2 becomes 1/1 and takes the unscaled path of
    // bringDevicesTo and cpuCyclesFor.
    const std::uint32_t divisor = std::gcd(scale.numerator, scale.denominator);
    clockNumerator = scale.numerator / divisor;
    clockDenominator = scale.denominator / divisor;

    // Attached only after the scale check: a constructor that throws runs no destructor, so
    // attaching earlier would leave the core pointing at a dead object.
    core.attachMmioBus(this);
    cdrom.sink = this;
    setCdAudioVolume(cdrom.state.cdVolume);
    dmaPorts[dmaIndex(DmaChannel::Spu)] = &spuDmaPort;
    resetDevices();
}

PsxMachine::~PsxMachine() {
    // If another bus has been attached since, it stays in place.
    if (core.mmioBus() == this) {
        core.attachMmioBus(nullptr);
    }
}

void PsxMachine::resetDevices() {
    pendingCycles = 0;
    clockRemainder = 0;
    scheduler = EventScheduler{};
    interruptStatus = 0;
    interruptMask = 0;
    interruptLines = 0;
    resetDmaState(dma);
    cdrom.reset();
    spu.reset();
    xaDecoder = XaAdpcmDecoderState{};
    resetRootCounters(rootCounters);
    // The pending bit lives in the core, which is not reset here, so it must be recomputed from
    // the cleared status and mask.
    updateInterruptLine();
}

void PsxMachine::advance(std::uint64_t cycles) {
    handOverPendingCycles();
    const std::uint64_t now = scheduler.now;
    const std::uint64_t target = cycles > kEndOfTime - now ? kEndOfTime : now + cycles;
    // At the very end of machine time new events land on the last cycle too; those wait for the next call so
    // that an event which re-schedules itself cannot keep this loop going.
    std::uint64_t endOfTimeSequence = kEndOfTime;
    while (scheduler.count != 0 && scheduler.entries[0].dueCycle <= target) {
        const ScheduledEvent& first = scheduler.entries[0];
        if (first.dueCycle == kEndOfTime && first.sequence >= endOfTimeSequence) {
            break;
        }
        // Taken by value before the dispatch: takeFirst shifts the list, after which the reference
        // above names a different entry or an empty slot.
        const ScheduledEvent event = scheduler.takeFirst();
        bringDevicesTo(event.dueCycle);
        // The limit is read before the dispatch, and min keeps its first value. If nextSequence is
        // 9 here, events numbered 1 to 8 may still run in this call, while those numbered 9 or
        // more wait.
        if (scheduler.now == kEndOfTime) {
            endOfTimeSequence = std::min(endOfTimeSequence, scheduler.nextSequence);
        }
        dispatchScheduledEvent(event);
    }
    bringDevicesTo(target);
    updateInterruptLine();
}

void PsxMachine::handOverPendingCycles() {
    if (pendingCycles != 0) {
        const std::uint64_t cycles = pendingCycles;
        // Cleared before the call, because advance starts by calling this method again and would
        // otherwise recurse without end.
        pendingCycles = 0;
        advance(cycles);
    }
}

void PsxMachine::bringDevicesTo(std::uint64_t time) {
    if (time <= scheduler.now) {
        return;
    }
    const std::uint64_t elapsed = time - scheduler.now;
    std::uint64_t hardware = elapsed;
    // The remainder carries the fraction of a hardware cycle to the next step, so splitting time
    // into small steps loses nothing. At scale 3/2, 4 CPU cycles give 8 / 3 = 2 with remainder 2,
    // and 5 more give (10 + 2) / 3 = 4 with remainder 0: 6 hardware cycles for 9 CPU cycles.
    if (clockNumerator != clockDenominator) {
        std::uint64_t scaled = 0;
        if (__builtin_mul_overflow(elapsed, std::uint64_t{clockDenominator}, &scaled) ||
            __builtin_add_overflow(scaled, std::uint64_t{clockRemainder}, &scaled)) {
            hardware = kEndOfTime;
            clockRemainder = 0;
        } else {
            hardware = scaled / clockNumerator;
            clockRemainder = static_cast<std::uint32_t>(scaled % clockNumerator);
        }
    }
    if (hardware != 0) {
        // The multiplication moves result bit n up to status bit 4 + n, so a result of 2 raises
        // 0x20. These bits are set directly, without a level in interruptLines.
        interruptStatus |=
            static_cast<std::uint16_t>(advanceRootCounters(rootCounters, hardware) * kIrqRootCounter0);
        const std::uint64_t framesBefore = spu.state->sampleCounter;
        spu.advance(hardware);
        // Steps too short to move the sample counter skip the check of the SPU level.
        if (spu.state->sampleCounter != framesBefore) {
            evaluateSpuLine();
        }
    }
    scheduler.now = time;
}

// Rounds up so that the hardware cycles have fully passed by the returned time. At scale 3/2 one
// hardware cycle gives (3 + 1) / 2 = 2 CPU cycles; a single CPU cycle might yield 2 / 3 = 0.
std::uint64_t PsxMachine::cpuCyclesFor(std::uint64_t hardwareCycles) const noexcept {
    if (clockNumerator == clockDenominator) {
        return hardwareCycles;
    }
    std::uint64_t scaled = 0;
    if (__builtin_mul_overflow(hardwareCycles, std::uint64_t{clockNumerator}, &scaled) ||
        __builtin_add_overflow(scaled, std::uint64_t{clockDenominator - 1}, &scaled)) {
        return kEndOfTime;
    }
    return scaled / clockDenominator;
}

// The Cause bit is recomputed from status and mask rather than latched, so it drops as soon as the
// last enabled source is acknowledged or masked. Code that changes either value must call this
// afterwards; the other Cause bits are kept.
void PsxMachine::updateInterruptLine() noexcept {
    std::uint32_t& cause = core.registers().words[R3000Registers::kCause];
    cause = (interruptStatus & interruptMask) != 0 ? cause | kCauseInterruptPending
                                                   : cause & ~kCauseInterruptPending;
}

// A source whose level stays high is not raised again after the guest acknowledges it; the level
// must fall first. A falling level leaves the status bit set until it is acknowledged.
void PsxMachine::setSourceLevel(std::uint16_t bit, bool level) noexcept {
    if (level) {
        if ((interruptLines & bit) == 0) {
            interruptStatus |= bit; // rising edge
        }
        interruptLines |= bit;
    } else {
        interruptLines &= static_cast<std::uint16_t>(~bit);
    }
}

void PsxMachine::evaluateCdRomLine() noexcept {
    setSourceLevel(kIrqCdRom, cdRomLineHigh(cdrom.state));
}

void PsxMachine::evaluateDmaLine() noexcept {
    setSourceLevel(kIrqDma, dmaLineHigh(dma));
}

void PsxMachine::evaluateSpuLine() noexcept {
    setSourceLevel(kIrqSpu, spuLineHigh(*spu.state));
}

// An access can change the drive's pending stages, its interrupt flags and its readiness for DMA,
// so all three are followed up here. Refreshing the Cause bit is left to the callers.
void PsxMachine::afterCdRomAccess() {
    syncCdRomEvents();
    evaluateCdRomLine();
    startReadyDmaTransfers();
}

bool PsxMachine::readIo(std::uint32_t address, std::uint8_t width, std::uint32_t& value) {
    if (width != 1 && width != 2 && width != 4) {
        return false;
    }
    handOverPendingCycles();
    bool ok = false;
    // Unsigned subtraction checks both bounds at once: an address below the base wraps to a huge
    // offset, as 0x1F801070 does to 0xFFFFF870, and fails the comparison.
    if (address - io_reg::kCdRomBase < kCdRomPorts) {
        ok = readCdRom(address - io_reg::kCdRomBase, width, value);
    } else if (address - io_reg::kSpuBase < kSpuSize) {
        ok = readSpu(address - io_reg::kSpuBase, width, value);
    } else {
        // The 32-bit registers: selected by the word address, read through the byte lanes.
        std::uint32_t word = 0;
        const std::uint32_t aligned = address & ~3u;
        if (aligned == io_reg::kIStat) {
            word = interruptStatus;
            ok = true;
        } else if (aligned == io_reg::kIMask) {
            word = interruptMask;
            ok = true;
        } else if (aligned - io_reg::kDmaBase < kDmaSize) {
            ok = readDmaRegister(dma, aligned - io_reg::kDmaBase, word);
        } else if (aligned - io_reg::kRootCounterBase < kRootCountersSize) {
            ok = readRootCounterRegister(rootCounters, aligned - io_reg::kRootCounterBase, word);
        }
        if (ok) {
            // A byte read at offset 1 of a register holding 0x1234 shifts by 8 and returns 0x12.
            // An address that no register claims leaves value untouched.
            value = width == 4 ? word : (word >> (8 * (address & 3u))) & widthMask(width);
        }
    }
    updateInterruptLine();
    return ok;
}

bool PsxMachine::writeIo(std::uint32_t address, std::uint8_t width, std::uint32_t value) {
    if (width != 1 && width != 2 && width != 4) {
        return false;
    }
    handOverPendingCycles();
    value &= widthMask(width);
    bool ok = false;
    if (address - io_reg::kCdRomBase < kCdRomPorts) {
        ok = writeCdRom(address - io_reg::kCdRomBase, width, value);
    } else if (address - io_reg::kSpuBase < kSpuSize) {
        ok = writeSpu(address - io_reg::kSpuBase, width, value);
    } else {
        // Moves the value to its byte lanes within the word: byte 0x05 written at offset 1 gives
        // shift 8, lanes 0xFF00 and shifted 0x0500. The register code can then leave the other
        // lanes alone.
        const std::uint32_t shift = width == 4 ? 0 : 8 * (address & 3u);
        const std::uint32_t lanes = widthMask(width) << shift;
        const std::uint32_t shifted = value << shift;
        const std::uint32_t aligned = address & ~3u;
        if (aligned == io_reg::kIStat) {
            // Acknowledge: 0 bits written clear, 1 bits and untouched lanes keep.
            interruptStatus = static_cast<std::uint16_t>(interruptStatus & (~lanes | shifted) & kIrqAllBits);
            ok = true;
        } else if (aligned == io_reg::kIMask) {
            interruptMask =
                static_cast<std::uint16_t>(((interruptMask & ~lanes) | (shifted & lanes)) & kIrqAllBits);
            ok = true;
        } else if (aligned - io_reg::kDmaBase < kDmaSize) {
            // Copied first, because the write changes dma in place and afterDmaWrite needs the
            // state from before it.
            const DmaControllerState before = dma;
            ok = writeDmaRegister(dma, aligned - io_reg::kDmaBase, shifted, lanes);
            if (ok) {
                afterDmaWrite(before);
            }
        } else if (aligned - io_reg::kRootCounterBase < kRootCountersSize) {
            ok = writeRootCounterRegister(rootCounters, aligned - io_reg::kRootCounterBase, shifted, lanes);
        }
    }
    updateInterruptLine();
    return ok;
}

bool PsxMachine::readCdRom(std::uint32_t port, std::uint8_t width, std::uint32_t& value) {
    if (port + width > kCdRomPorts) {
        return false;
    }
    // The response and data FIFOs (ports 1 and 2) give successive bytes; the other ports are consecutive.
    const bool fifo = port == 1 || port == 2;
    std::uint32_t assembled = 0;
    bool ok = true;
    for (std::uint32_t i = 0; i < width && ok; ++i) {
        std::uint8_t byte = 0;
        ok = cdrom.readRegister(static_cast<std::uint8_t>(fifo ? port : port + i), byte);
        assembled |= std::uint32_t{byte} << (8 * i);
    }
    value = assembled;
    // Runs even when a byte was refused, since earlier bytes of the same access may already have
    // changed the drive.
    afterCdRomAccess();
    return ok;
}

bool PsxMachine::writeCdRom(std::uint32_t port, std::uint8_t width, std::uint32_t value) {
    // Only the parameter FIFO (port 2) takes successive bytes; other accesses stay inside the four ports.
    const bool fifo = port == 2;
    // Port 2 is exempt because its bytes all go to that one port: a 32-bit write there delivers
    // four bytes, lowest first.
    if (!fifo && port + width > kCdRomPorts) {
        return false;
    }
    bool ok = true;
    for (std::uint32_t i = 0; i < width && ok; ++i) {
        ok = cdrom.writeRegister(static_cast<std::uint8_t>(fifo ? port : port + i),
                                 static_cast<std::uint8_t>(value >> (8 * i)));
    }
    afterCdRomAccess();
    return ok;
}

// Reads whole 16-bit registers where the access covers them and single bytes at unaligned ends.
// Four bytes at offset 1 become the high byte of register 0, all of register 2 and the low byte of
// register 4, with each register read once.
bool PsxMachine::readSpu(std::uint32_t offset, std::uint8_t width, std::uint32_t& value) {
    bool ok = offset + width <= kSpuSize;
    std::uint32_t assembled = 0;
    for (std::uint32_t i = 0; i < width && ok;) {
        const std::uint32_t at = offset + i;
        std::uint16_t reg = 0;
        ok = spu.readRegister(at & ~1u, reg);
        if ((at & 1u) == 0 && i + 1 < width) {
            assembled |= std::uint32_t{reg} << (8 * i);
            i += 2;
        } else {
            assembled |= ((std::uint32_t{reg} >> (8 * (at & 1u))) & 0xFFu) << (8 * i);
            i += 1;
        }
    }
    value = assembled;
    evaluateSpuLine();
    return ok;
}

bool PsxMachine::writeSpu(std::uint32_t offset, std::uint8_t width, std::uint32_t value) {
    bool ok = false;
    // Registers are 16 bits wide, so writing byte 0xAB at an odd offset over 0x1234 stores 0xAB34.
    // If the read is refused, nothing is written.
    if (width == 1) {
        // Read, merge the byte into its half, write back.
        const std::uint32_t half = offset & ~1u;
        const std::uint32_t shift = 8 * (offset & 1u);
        std::uint16_t reg = 0;
        ok =
            spu.readRegister(half, reg) &&
            spu.writeRegister(half, static_cast<std::uint16_t>((reg & ~(0xFFu << shift)) | (value << shift)));
    } else {
        ok = spu.writeRegister(offset, static_cast<std::uint16_t>(value)); // refused at an odd offset
        if (ok && width == 4) {
            ok = spu.writeRegister(offset + 2, static_cast<std::uint16_t>(value >> 16));
        }
    }
    evaluateSpuLine();
    // A register write may leave the SPU ready for a transfer that a DMA channel is waiting to
    // start.
    startReadyDmaTransfers();
    return ok;
}

void PsxMachine::submitXaSector(const std::uint8_t* rawSector, bool muted) {
    // Tested before decoding, so a dropped sector does not move the decoder on. With 10 frames
    // queued the sector is accepted, with 11 it is dropped.
    if (spu.state->cdRingCount > kXaQueueLimit) {
        return;
    }
    std::array<XaStereoFrame, kXaSectorFrameCapacity> frames{};
    const XaDecodeResult result =
        decodeXaSector(xaDecoder, rawSector, kXaSectorBytes, frames.data(), frames.size());
    if (result.status != XaDecodeStatus::Decoded || muted) {
        return; // a muted sector still moved the decoder on
    }
    const std::size_t total =
        static_cast<std::size_t>(std::min<std::uint64_t>(result.frameCount, frames.size()));
    // Packed for the SPU's CD-audio ring: left in the low half.
    std::array<std::uint32_t, 256> packed{};
    // Goes out in pieces of at most 256 frames: 600 frames are appended as 256, 256 and 88.
    for (std::size_t first = 0; first < total; first += packed.size()) {
        const std::size_t chunk = std::min(packed.size(), total - first);
        for (std::size_t i = 0; i < chunk; ++i) {
            const XaStereoFrame& frame = frames[first + i];
            // The casts to 16 bits stop a negative left sample from spreading its sign into the
            // right half: left -1 and right 2 pack to 0x0002FFFF.
            packed[i] = static_cast<std::uint16_t>(frame.left) |
                        (std::uint32_t{static_cast<std::uint16_t>(frame.right)} << 16);
        }
        if (spu.appendCdAudio(std::span<const std::uint32_t>(packed.data(), chunk)) < chunk) {
            return; // the ring is full
        }
    }
}

void PsxMachine::resetXaAudio() {
    xaDecoder = XaAdpcmDecoderState{};
    // Frames already queued are dropped along with the decoder state, so sound decoded before the
    // reset does not play on after it.
    spu.clearCdAudio();
}

void PsxMachine::setCdAudioVolume(std::uint32_t packedVolume) {
    spu.state->cdAudioVolume = packedVolume;
}

void PsxMachine::attachCdRomMedia(CdRomMedia* media) {
    // Attaching the disc that is already in the drive does not count as a change, though the
    // follow-up below still runs.
    if (media != cdrom.media) {
        cdrom.changeMedia(media);
    }
    afterCdRomAccess();
    // Needed here because this call does not come through readIo or writeIo, which end with the
    // same refresh.
    updateInterruptLine();
}

} // namespace cx::psx
