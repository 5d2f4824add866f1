#pragma once

#include "psx/cdrom/cd_rom_controller.h"
#include "psx/cdrom/cd_rom_media.h"
#include "psx/cdrom/cd_rom_xa_audio_sink.h"
#include "psx/cdrom/xa_adpcm.h"
#include "psx/cpu/r3000_cpu.h"
#include "psx/cpu/r3000_mmio_bus.h"
#include "psx/dma_port.h"
#include "psx/machine/dma_controller.h"
#include "psx/machine/event_scheduler.h"
#include "psx/machine/interrupt_lines.h"
#include "psx/machine/psx_machine_state.h"
#include "psx/machine/root_counters.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_dma_port.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace cx::psx {

// CPU cycles per hardware cycle as a fraction: hardware = CPU x denominator / numerator.
struct PsxClockScale {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
};

// The emulated PSX hardware around the R3000 core: interrupt controller, DMA, root counters, CD-ROM drive,
// XA decoder and SPU, timed by the event scheduler. Time is the guest clock: it moves only when `advance`
// hands it CPU cycles. Never throws on guest behaviour.
class PsxMachine final : public R3000MmioBus, public CdRomXaAudioSink {
public:
    using SpuDmaPort = cx::psx::SpuDmaPort;

    // Throws InvalidArgument "Invalid PSX CPU clock scale" when either part of the scale is 0.
    PsxMachine(R3000Cpu& core, PsxClockScale scale);
    ~PsxMachine() override;
    PsxMachine(const PsxMachine&) = delete;
    PsxMachine& operator=(const PsxMachine&) = delete;

    bool readIo(std::uint32_t address, std::uint8_t width, std::uint32_t& value) override;
    bool writeIo(std::uint32_t address, std::uint8_t width, std::uint32_t value) override;

    void submitXaSector(const std::uint8_t* rawSector, bool muted) override;
    void resetXaAudio() override;
    void setCdAudioVolume(std::uint32_t packedVolume) override;

    // Advances machine time by this many CPU cycles (after any pendingCycles), running the events that fall
    // due.
    void advance(std::uint64_t cycles);
    // The run loop's account of executed CPU cycles: adds them to pendingCycles (saturating) and hands the
    // whole count to `advance` once more than 255 are waiting, or earlier when a scheduled event falls due
    // within them, so that devices are never later than the next instruction that could see them. Batching
    // keeps the per-instruction cost to an add and a compare.
    void addExecutedCycles(std::uint64_t cycles) {
        if (__builtin_add_overflow(pendingCycles, cycles, &pendingCycles)) {
            pendingCycles = ~std::uint64_t{0};
        }
        std::uint64_t due = 0;
        if (__builtin_add_overflow(scheduler.now, pendingCycles, &due)) {
            due = ~std::uint64_t{0};
        }
        if (pendingCycles > kMaxPendingCycles ||
            (pendingCycles != 0 && scheduler.count != 0 && scheduler.entries[0].dueCycle <= due)) {
            handOverPendingCycles();
        }
    }
    // At most this many executed cycles wait in pendingCycles between two hand-overs.
    static constexpr std::uint64_t kMaxPendingCycles = 255;
    // How many cycles, added one at a time, reach the hand-over of addExecutedCycles (at least 1): adding
    // that many at once then has the effect of adding them one by one, which lets a run loop batch them.
    std::uint64_t cyclesBeforeHandOver() const noexcept {
        if (pendingCycles >= kMaxPendingCycles) {
            return 1;
        }
        std::uint64_t cycles = kMaxPendingCycles + 1 - pendingCycles;
        if (scheduler.count != 0) {
            std::uint64_t reached = 0;
            if (__builtin_add_overflow(scheduler.now, pendingCycles, &reached)) {
                return 1;
            }
            const std::uint64_t due = scheduler.entries[0].dueCycle;
            cycles = std::min(cycles, due <= reached ? std::uint64_t{1} : due - reached);
        }
        return cycles;
    }
    // Finishes every started DMA transfer now; false when a completion makes no progress.
    bool completePendingDma();
    // Puts a disc into the drive; null removes it. Not owned.
    void attachCdRomMedia(CdRomMedia* media);

    // A copy of every device's state (not the core, media, sink, DMA ports or SPU output ring).
    PsxMachineState captureState() const;
    // True when the state is consistent in itself and with this machine's clock scale and media.
    bool validateState(const PsxMachineState& state) const;
    // Puts a valid state back and empties the SPU output ring; false, with nothing changed, for an invalid
    // one.
    bool restoreState(const PsxMachineState& state);

    // Carries out one event already taken out of the scheduler.
    void dispatchScheduledEvent(const ScheduledEvent& event);
    // Brings the scheduler's CD-ROM events in line with the controller's pending command stage and sector.
    void syncCdRomEvents();
    // Starts every DMA channel that is enabled, requested and whose device is ready.
    void startReadyDmaTransfers();

    R3000Cpu& core;
    EventScheduler scheduler;
    std::uint16_t interruptStatus = 0; // I_STAT
    std::uint16_t interruptMask = 0;   // I_MASK
    std::uint16_t interruptLines = 0;  // levels of the CD-ROM, DMA and SPU sources, for edge detection
    DmaControllerState dma;
    CdRomController cdrom;
    Spu spu;
    XaAdpcmDecoderState xaDecoder;
    RootCounters rootCounters;
    std::uint32_t clockNumerator = 1;
    std::uint32_t clockDenominator = 1;
    // Executed by the run loop, not yet handed over. Written only by the machine: addExecutedCycles, advance,
    // the reset and restoreState.
    std::uint64_t pendingCycles = 0;
    std::uint32_t clockRemainder = 0;
    SpuDmaPort spuDmaPort;
    std::array<DmaPort*, kDmaChannelCount> dmaPorts{}; // not owned; only the SPU's channel has one

private:
    void resetDevices();
    void bringDevicesTo(std::uint64_t time);
    // Hardware cycles to CPU cycles, rounded up, saturating.
    std::uint64_t cpuCyclesFor(std::uint64_t hardwareCycles) const noexcept;
    void handOverPendingCycles();
    void updateInterruptLine() noexcept;
    void setSourceLevel(std::uint16_t bit, bool level) noexcept;
    void evaluateCdRomLine() noexcept;
    void evaluateDmaLine() noexcept;
    void evaluateSpuLine() noexcept;
    void afterCdRomAccess();

    bool readCdRom(std::uint32_t port, std::uint8_t width, std::uint32_t& value);
    bool writeCdRom(std::uint32_t port, std::uint8_t width, std::uint32_t value);
    bool readSpu(std::uint32_t offset, std::uint8_t width, std::uint32_t& value);
    bool writeSpu(std::uint32_t offset, std::uint8_t width, std::uint32_t value);
    void afterDmaWrite(const DmaControllerState& before);

    void dispatchDmaComplete(const ScheduledEvent& event);
    bool performDmaTransfer(DmaChannel channel);
    bool completeDmaChannel(DmaChannel channel);
};

} // namespace cx::psx
