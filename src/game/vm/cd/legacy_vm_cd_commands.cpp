// The VM drives the emulated CD-ROM drive from host code: a command is written to the drive's registers and
// the drive's scheduled response or sector event is taken out of the scheduler and carried out at once. The
// drive, DMA channel 3, the interrupt controller and guest memory end as the retail CD library expects, while
// no guest instruction runs and the machine's clock stands still.

#include "game/vm/core/guest_memory.h"
#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/cdrom/cd_rom_controller_internal.h"
#include "psx/machine/dma_controller.h"
#include "psx/machine/interrupt_lines.h"
#include "psx/machine/io_registers.h"

#include <array>

namespace cx::game {

namespace {

namespace io_reg = psx::io_reg;
namespace cdrom = psx::cdrom;

// Bounds that keep a drive that never answers from hanging a host call.
constexpr int kMaxEventPasses = 16;
constexpr int kMaxResponseBytes = 16;
constexpr std::uint32_t kCommandMaxSectorsPerRead = 1024;
constexpr std::size_t kMaxParameterBytes = psx::CdRomControllerState::kFifoBytes;

constexpr std::uint32_t kCommandSectorBytes = 2048;
constexpr std::uint8_t kStatusResponseNotEmpty = 0x20; // status register bit 5
constexpr std::uint8_t kAcknowledgeAll = 0x1F;         // bank 1, port 3: the five interrupt flags
constexpr std::uint8_t kClearParameters = 0x40;        // bank 1, port 3: empty the parameter FIFO
constexpr std::uint8_t kRequestData = 0x80;            // bank 0, port 3: the data FIFO is wanted
// I_STAT takes a 0 bit as an acknowledgment: all ones but the CD-ROM source.
constexpr std::uint16_t kAcknowledgeCdRomIrq = static_cast<std::uint16_t>(0xFFFF & ~psx::kIrqCdRom);

constexpr std::uint32_t kCdRomDmaChannel = static_cast<std::uint32_t>(psx::DmaChannel::CdRom);
constexpr std::uint32_t kCdRomDmaEnable = 1u << (4 * kCdRomDmaChannel + 3); // DPCR
// One block of 0x200 words: a sector's 2048 user-data bytes.
constexpr std::uint32_t kSectorBlock = (1u << 16) | (kCommandSectorBytes / 4);
// CHCR: start, manual trigger, sync mode 0, device to RAM.
constexpr std::uint32_t kStartSectorTransfer = psx::kChcrBusy | psx::kChcrTrigger;
// Bytes before the user data when whole sectors are read: the header (minute, second, frame, mode) and the
// subheader.
constexpr std::size_t kWholeSectorPrefix = 12;
constexpr std::uint8_t kDataSectorMode = 2;

std::uint8_t flaggedInterrupt(const psx::CdRomControllerState& state) noexcept {
    return static_cast<std::uint8_t>(state.interruptFlags & 7u);
}

} // namespace

bool LegacyGameplayVm::writeCdRegister(std::uint32_t address, std::uint8_t value) {
    psx::R3000MmioBus* bus = cpu.mmioBus();
    if (bus != nullptr && bus->writeIo(address, 1, value)) {
        return true;
    }
    std::uint8_t* backing = cpu.hostPointer(address);
    if (backing == nullptr) {
        return false;
    }
    *backing = value;
    return true;
}

bool LegacyGameplayVm::readCdRegister(std::uint32_t address, std::uint8_t& value) {
    psx::R3000MmioBus* bus = cpu.mmioBus();
    std::uint32_t wide = 0;
    if (bus != nullptr && bus->readIo(address, 1, wide)) {
        value = static_cast<std::uint8_t>(wide);
        return true;
    }
    const std::uint8_t* backing = cpu.hostPointer(address);
    if (backing == nullptr) {
        return false;
    }
    value = *backing;
    return true;
}

bool LegacyGameplayVm::waitCdInterrupt(std::uint8_t expected) {
    psx::EventScheduler& scheduler = machine.scheduler;
    for (int pass = 0; pass < kMaxEventPasses; ++pass) {
        const psx::CdRomControllerState& drive = machine.cdrom.state;
        const std::uint8_t flagged = flaggedInterrupt(drive);
        if (flagged != 0) {
            return flagged == expected;
        }
        if (!drive.commandPending && !drive.sectorPending) {
            return false;
        }
        const psx::ScheduledEvent* due = nullptr;
        for (std::size_t i = 0; i < scheduler.count && i < scheduler.entries.size(); ++i) {
            const psx::ScheduledEvent& entry = scheduler.entries[i];
            const bool command = entry.kind == psx::ScheduledEventKind::CdRomCommand &&
                                 drive.commandPending && entry.payload == drive.commandGeneration;
            const bool sector = entry.kind == psx::ScheduledEventKind::CdRomSector && drive.sectorPending &&
                                entry.payload == drive.sectorGeneration;
            if (entry.channel == 0 && (command || sector)) {
                due = &entry;
                break;
            }
        }
        if (due == nullptr) {
            return false;
        }
        psx::ScheduledEvent event = *due;
        if (!scheduler.cancel(event.sequence)) {
            return false;
        }
        event.dueCycle = scheduler.now; // it happens now: no guest time passes
        machine.dispatchScheduledEvent(event);
    }
    return false;
}

bool LegacyGameplayVm::acknowledgeCdInterrupt(std::uint8_t expected) {
    if (flaggedInterrupt(machine.cdrom.state) != expected) {
        return false;
    }
    if (!writeCdRegister(io_reg::kCdRomStatus, 0)) {
        return false;
    }
    for (int i = 0; i < kMaxResponseBytes; ++i) {
        std::uint8_t status = 0;
        if (!readCdRegister(io_reg::kCdRomStatus, status)) {
            return false;
        }
        if ((status & kStatusResponseNotEmpty) == 0) {
            break;
        }
        std::uint8_t discarded = 0;
        if (!readCdRegister(io_reg::kCdRomPort1, discarded)) {
            return false;
        }
    }
    if (!writeCdRegister(io_reg::kCdRomStatus, 1) || !writeCdRegister(io_reg::kCdRomPort3, kAcknowledgeAll) ||
        !writeCdRegister(io_reg::kCdRomStatus, 0) || !cpu.writeHalf(io_reg::kIStat, kAcknowledgeCdRomIrq)) {
        return false;
    }
    return flaggedInterrupt(machine.cdrom.state) == 0;
}

void LegacyGameplayVm::abortCdTransfer() {
    cpu.writeWord(io_reg::dmaChcr(kCdRomDmaChannel), 0);
    machine.cdrom.reset();
    // The register write lets the machine retire the drive's stale events and lower its interrupt line.
    writeCdRegister(io_reg::kCdRomStatus, 0);
    cpu.writeHalf(io_reg::kIStat, kAcknowledgeCdRomIrq);
}

bool LegacyGameplayVm::issueCdCommand(std::uint8_t command, std::span<const std::uint8_t> parameters,
                                      bool waitSecondResponse) {
    if (parameters.size() > kMaxParameterBytes || flaggedInterrupt(machine.cdrom.state) != 0) {
        return false;
    }
    if (!writeCdRegister(io_reg::kCdRomStatus, 1) ||
        !writeCdRegister(io_reg::kCdRomPort3, kClearParameters) ||
        !writeCdRegister(io_reg::kCdRomStatus, 0)) {
        return false;
    }
    for (const std::uint8_t parameter : parameters) {
        if (!writeCdRegister(io_reg::kCdRomPort2, parameter)) {
            return false;
        }
    }
    if (!writeCdRegister(io_reg::kCdRomPort1, command)) {
        return false;
    }
    if (!waitCdInterrupt(cdrom::kIntFirst) || !acknowledgeCdInterrupt(cdrom::kIntFirst)) {
        return false;
    }
    return !waitSecondResponse ||
           (waitCdInterrupt(cdrom::kIntSecond) && acknowledgeCdInterrupt(cdrom::kIntSecond));
}

bool LegacyGameplayVm::readCdSectors(std::uint32_t lba, std::uint32_t count, std::uint32_t destination,
                                     std::uint8_t mode) {
    if (count == 0) {
        return true;
    }
    if (destination == 0 || count > kCommandMaxSectorsPerRead ||
        std::uint64_t{destination} + std::uint64_t{kCommandSectorBytes} * count - 1 > 0xFFFFFFFFu) {
        return false;
    }
    std::array<std::uint8_t, 4> position{};
    if (!lbaToBcdMsf(lba, position)) {
        return false;
    }

    const auto transfer = [&]() -> bool {
        const std::array<std::uint8_t, 3> setloc{position[0], position[1], position[2]};
        const std::array<std::uint8_t, 1> setmode{mode};
        if (!issueCdCommand(cdrom::kSetloc, setloc, false) ||
            !issueCdCommand(cdrom::kSetmode, setmode, false) || !issueCdCommand(cdrom::kReadN, {}, false)) {
            return false;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!waitCdInterrupt(cdrom::kIntDataReady) || !writeCdRegister(io_reg::kCdRomStatus, 0) ||
                !writeCdRegister(io_reg::kCdRomPort3, kRequestData)) {
                return false;
            }
            if ((mode & cdrom::kModeWholeSector) != 0) {
                // The header and subheader come first; the header must be the sector asked for.
                std::array<std::uint8_t, kWholeSectorPrefix> prefix{};
                for (std::uint8_t& byte : prefix) {
                    if (!readCdRegister(io_reg::kCdRomPort2, byte)) {
                        return false;
                    }
                }
                std::array<std::uint8_t, 4> expected{};
                if (!lbaToBcdMsf(lba + i, expected) || prefix[0] != expected[0] || prefix[1] != expected[1] ||
                    prefix[2] != expected[2] || prefix[3] != kDataSectorMode) {
                    return false;
                }
            }
            std::uint32_t dpcr = 0;
            std::uint32_t chcr = 0;
            if (!cpu.readWord(io_reg::kDpcr, dpcr) || !cpu.writeWord(io_reg::kDpcr, dpcr | kCdRomDmaEnable) ||
                !cpu.writeWord(io_reg::dmaMadr(kCdRomDmaChannel), destination + kCommandSectorBytes * i) ||
                !cpu.writeWord(io_reg::dmaBcr(kCdRomDmaChannel), kSectorBlock) ||
                !cpu.writeWord(io_reg::dmaChcr(kCdRomDmaChannel), kStartSectorTransfer) ||
                !machine.completePendingDma() || !cpu.readWord(io_reg::dmaChcr(kCdRomDmaChannel), chcr) ||
                (chcr & psx::kChcrBusy) != 0) {
                return false;
            }
            if (!writeCdRegister(io_reg::kCdRomStatus, 0) || !writeCdRegister(io_reg::kCdRomPort3, 0) ||
                !acknowledgeCdInterrupt(cdrom::kIntDataReady)) {
                return false;
            }
        }
        return issueCdCommand(cdrom::kPause, {}, true);
    };
    if (!transfer()) {
        abortCdTransfer();
        return false;
    }
    return true;
}

} // namespace cx::game
