#include "game/vm/core/legacy_gameplay_vm.h"
#include "psx/cdrom/cd_rom_controller_internal.h"
#include "psx/machine/dma_controller.h"
#include "psx/machine/interrupt_lines.h"
#include "psx/machine/io_registers.h"
#include "support/disc/disc_image_builder.h"
#include "support/disc/patterned_disc.h"
#include "support/machine/guest_image.h"
#include "support/machine/mips_code.h"
#include "support/vm/gameplay_vm_rig.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace cx::game {
namespace {

namespace cdrom = psx::cdrom;
namespace io_reg = psx::io_reg;
namespace mips = test::mips;

constexpr std::uint32_t kDestination = 0x80100000;
constexpr std::uint8_t kFileReadMode = 0xA0; // double speed, whole sectors

using test::PatternedDisc;

std::vector<std::uint8_t> userData(std::uint32_t lba) {
    const auto raw = test::patternedRawSector(lba + 150);
    return std::vector<std::uint8_t>(raw.begin() + 24, raw.begin() + 24 + 2048);
}

// A VM with the disc in its drive and every CD-ROM interrupt enabled, as the virtual-CD binder leaves it.
struct CdVm {
    explicit CdVm(std::uint32_t sectors)
        : disc(sectors) {
        vm = test::makeGameplayVm(test::GuestImage().place(0x80010000, {mips::nop}));
        vm->machine.attachCdRomMedia(&disc);
        EXPECT_TRUE(vm->writeCdRegister(io_reg::kCdRomStatus, 1));
        EXPECT_TRUE(vm->writeCdRegister(io_reg::kCdRomPort2, 0x1F));
        EXPECT_TRUE(vm->writeCdRegister(io_reg::kCdRomStatus, 0));
        EXPECT_TRUE(vm->cpu.writeWord(io_reg::kIMask, psx::kIrqCdRom));
    }

    const psx::CdRomControllerState& drive() const { return vm->machine.cdrom.state; }
    std::vector<std::uint8_t> ram(std::uint32_t address, std::size_t length) const {
        const auto bytes = vm->cpu.ramBytes().subspan(address & 0x1FFFFF, length);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    std::uint16_t interruptStatus() {
        std::uint16_t value = 0;
        EXPECT_TRUE(vm->cpu.readHalf(io_reg::kIStat, value));
        return value;
    }

    PatternedDisc disc;
    std::unique_ptr<LegacyGameplayVm> vm;
};

TEST(LegacyVmCdCommands, ThreeSectorsLandInRamThroughDmaWithoutMovingMachineTime) {
    CdVm rig(2000);
    const std::uint64_t before = rig.vm->machine.scheduler.now;
    ASSERT_TRUE(rig.vm->readCdSectors(1000, 3, kDestination, kFileReadMode));

    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.ram(kDestination + 2048 * i, 2048), userData(1000 + i)) << "sector " << i;
    }
    EXPECT_EQ(rig.ram(kDestination + 3 * 2048, 4), std::vector<std::uint8_t>(4, 0)); // nothing beyond
    EXPECT_EQ(rig.vm->machine.scheduler.now, before);
    EXPECT_EQ(rig.vm->machine.pendingCycles, 0u);

    // Paused: nothing flagged or pending, the next sector is the drive's position, DMA channel 3 idle.
    const psx::CdRomControllerState& drive = rig.drive();
    EXPECT_EQ(drive.stage, psx::CdRomCommandStage::Idle);
    EXPECT_EQ(drive.interruptFlags & 7, 0);
    EXPECT_FALSE(drive.commandPending);
    EXPECT_FALSE(drive.sectorPending);
    EXPECT_FALSE(drive.reading);
    EXPECT_EQ(drive.position, 1003u);
    EXPECT_EQ(drive.mode, kFileReadMode);
    const psx::DmaChannelState& channel = rig.vm->machine.dma.channels[psx::dmaIndex(psx::DmaChannel::CdRom)];
    EXPECT_EQ(channel.chcr & psx::kChcrBusy, 0u);
    EXPECT_EQ(channel.pendingCompletion, 0u);
    EXPECT_EQ(rig.interruptStatus() & psx::kIrqCdRom, 0);
}

TEST(LegacyVmCdCommands, SectorsWithoutTheirHeaderReadTheSame) {
    CdVm rig(20);
    ASSERT_TRUE(rig.vm->readCdSectors(5, 2, kDestination, 0x80)); // 2048-byte sectors
    EXPECT_EQ(rig.ram(kDestination, 2048), userData(5));
    EXPECT_EQ(rig.ram(kDestination + 2048, 2048), userData(6));
}

TEST(LegacyVmCdCommands, ReadingPastTheEndResetsTheDriveAndKeepsTheSectorsAlreadyRead) {
    CdVm rig(1002);
    const std::uint64_t before = rig.vm->machine.scheduler.now;
    EXPECT_FALSE(rig.vm->readCdSectors(1000, 3, kDestination, kFileReadMode));

    EXPECT_EQ(rig.ram(kDestination, 2048), userData(1000));
    EXPECT_EQ(rig.ram(kDestination + 2048, 2048), userData(1001));
    EXPECT_EQ(rig.ram(kDestination + 4096, 2048), std::vector<std::uint8_t>(2048, 0));
    EXPECT_EQ(rig.vm->machine.scheduler.now, before);

    // Reset: idle, no flagged interrupt, no pending event, interrupts disabled, I_STAT's CD-ROM bit clear.
    const psx::CdRomControllerState& drive = rig.drive();
    EXPECT_EQ(drive.stage, psx::CdRomCommandStage::Idle);
    EXPECT_EQ(drive.interruptFlags, 0);
    EXPECT_EQ(drive.interruptEnable, 0);
    EXPECT_FALSE(drive.commandPending || drive.sectorPending || drive.reading);
    EXPECT_EQ(drive.mode, cdrom::kResetMode);
    EXPECT_EQ(rig.vm->machine.scheduler.count, 0);
    EXPECT_EQ(rig.interruptStatus() & psx::kIrqCdRom, 0);

    // The drive takes the next read as if nothing had happened.
    rig.vm->writeCdRegister(io_reg::kCdRomStatus, 1);
    rig.vm->writeCdRegister(io_reg::kCdRomPort2, 0x1F);
    rig.vm->writeCdRegister(io_reg::kCdRomStatus, 0);
    EXPECT_TRUE(rig.vm->readCdSectors(10, 1, kDestination, kFileReadMode));
    EXPECT_EQ(rig.ram(kDestination, 2048), userData(10));
}

// The patterned disc with the header mode byte of one sector changed, as a mode 1 or a damaged sector has it.
struct ForeignModeDisc final : psx::CdRomMedia {
    ForeignModeDisc(std::uint32_t count, std::uint32_t lba, std::uint8_t mode)
        : disc(count)
        , lba(lba)
        , mode(mode) {}

    std::uint32_t sectorCount() override { return disc.sectorCount(); }
    bool readSector(std::uint32_t at, std::uint8_t* buffer) override { return disc.readSector(at, buffer); }
    bool readRawSector(std::uint32_t at, std::uint8_t* buffer) override {
        if (!disc.readRawSector(at, buffer)) {
            return false;
        }
        if (at == lba) {
            buffer[15] = mode;
        }
        return true;
    }

    PatternedDisc disc;
    std::uint32_t lba;
    std::uint8_t mode;
};

TEST(LegacyVmCdCommands, AWholeSectorWhoseHeaderIsNotTheOneAskedForFailsTheRead) {
    struct Case {
        const char* name;
        bool misplaced;            // sector 6 carries the header and data of sector 7
        std::uint8_t mode;         // else sector 6 carries this mode byte
        std::uint32_t sixthSector; // the user data a read without headers finds at LBA 6
    };
    const Case cases[] = {
        {"another position", true, 2, 7},
        {"mode 1", false, 1, 6},
        {"mode 0", false, 0, 6},
        {"mode 3", false, 3, 6},
    };
    for (const Case& c : cases) {
        CdVm rig(20);
        ForeignModeDisc foreign(20, 6, c.mode);
        if (c.misplaced) {
            rig.disc.misplacedLba = 6;
        } else {
            rig.vm->machine.attachCdRomMedia(&foreign);
        }
        EXPECT_FALSE(rig.vm->readCdSectors(5, 3, kDestination, kFileReadMode)) << c.name;
        EXPECT_EQ(rig.ram(kDestination, 2048), userData(5)) << c.name;
        EXPECT_EQ(rig.ram(kDestination + 2048, 2048), std::vector<std::uint8_t>(2048, 0))
            << c.name; // never transferred
        EXPECT_EQ(rig.drive().stage, psx::CdRomCommandStage::Idle) << c.name;
        EXPECT_FALSE(rig.drive().reading) << c.name;
        // Without whole sectors the header is not seen, and the data come through.
        EXPECT_TRUE(rig.vm->readCdSectors(6, 1, kDestination, 0x80)) << c.name;
        EXPECT_EQ(rig.ram(kDestination, 2048), userData(c.sixthSector)) << c.name;
    }
}

TEST(LegacyVmCdCommands, RefusedRequestsLeaveTheDriveUntouched) {
    CdVm rig(2000);
    const std::array<std::uint8_t, 17> seventeen{};
    const std::array<std::uint8_t, 16> sixteen{};

    const psx::CdRomControllerState idle = rig.drive();
    EXPECT_FALSE(rig.vm->issueCdCommand(cdrom::kGetstat, seventeen, false));
    EXPECT_TRUE(rig.vm->readCdSectors(1000, 0, kDestination, kFileReadMode)); // nothing to do
    EXPECT_FALSE(rig.vm->readCdSectors(0, 1025, kDestination, kFileReadMode));
    EXPECT_FALSE(rig.vm->readCdSectors(0, 1, 0, kFileReadMode));
    EXPECT_FALSE(rig.vm->readCdSectors(0, 2, 0xFFFFF800, kFileReadMode));        // runs past 0xFFFFFFFF
    EXPECT_FALSE(rig.vm->readCdSectors(449850, 1, kDestination, kFileReadMode)); // beyond 99 minutes
    EXPECT_EQ(rig.drive(), idle);
    EXPECT_EQ(rig.vm->machine.scheduler.count, 0);

    // Sixteen parameters go through to the drive, which answers Getstat's wrong count with an error.
    EXPECT_FALSE(rig.vm->issueCdCommand(cdrom::kGetstat, sixteen, false));
    EXPECT_EQ(rig.drive().interruptFlags, cdrom::kIntError);

    // With that interrupt still flagged, no register is written at all.
    const psx::CdRomControllerState flagged = rig.drive();
    EXPECT_FALSE(rig.vm->issueCdCommand(cdrom::kGetstat, {}, false));
    EXPECT_EQ(rig.drive(), flagged);
    // A read cannot start either; it resets the drive so that the caller can retry.
    EXPECT_FALSE(rig.vm->readCdSectors(1000, 1, kDestination, kFileReadMode));
    EXPECT_EQ(rig.drive().interruptFlags, 0);
    EXPECT_EQ(rig.drive().position, 0u);
}

TEST(LegacyVmCdCommands, WaitingDispatchesTheDrivesEventNowAndAcknowledgingClearsIt) {
    CdVm rig(20);
    EXPECT_FALSE(rig.vm->waitCdInterrupt(cdrom::kIntDataReady)); // idle drive: nothing will come

    const std::uint64_t before = rig.vm->machine.scheduler.now;
    ASSERT_TRUE(rig.vm->writeCdRegister(io_reg::kCdRomPort1, cdrom::kGetstat));
    EXPECT_FALSE(rig.vm->acknowledgeCdInterrupt(cdrom::kIntFirst)); // not flagged yet
    EXPECT_TRUE(rig.vm->waitCdInterrupt(cdrom::kIntFirst));
    EXPECT_EQ(rig.vm->machine.scheduler.now, before);
    EXPECT_NE(rig.interruptStatus() & psx::kIrqCdRom, 0);
    EXPECT_FALSE(rig.vm->waitCdInterrupt(cdrom::kIntSecond)); // another interrupt is flagged
    EXPECT_FALSE(rig.vm->acknowledgeCdInterrupt(cdrom::kIntSecond));

    EXPECT_TRUE(rig.vm->acknowledgeCdInterrupt(cdrom::kIntFirst));
    EXPECT_EQ(rig.drive().interruptFlags, 0);
    EXPECT_EQ(rig.drive().responseCount, 0); // the stat byte was drained
    EXPECT_EQ(rig.interruptStatus() & psx::kIrqCdRom, 0);

    // A command with a second response: Init answers twice.
    EXPECT_TRUE(rig.vm->issueCdCommand(cdrom::kInit, {}, true));
    EXPECT_EQ(rig.drive().stage, psx::CdRomCommandStage::Idle);
    EXPECT_EQ(rig.vm->machine.scheduler.now, before);
}

TEST(LegacyVmCdCommands, RegistersFallBackToTheBackingArrayWithoutTheBus) {
    CdVm rig(1);
    // The bus declines addresses outside the drive's window; the backing array behind them takes the byte.
    constexpr std::uint32_t kUnusedIo = 0x1F801804;
    ASSERT_TRUE(rig.vm->writeCdRegister(kUnusedIo, 0x5A));
    std::uint8_t value = 0;
    ASSERT_TRUE(rig.vm->readCdRegister(kUnusedIo, value));
    EXPECT_EQ(value, 0x5A);
    EXPECT_FALSE(rig.vm->writeCdRegister(0x1F000000, 1)); // unmapped: nobody takes it
    EXPECT_FALSE(rig.vm->readCdRegister(0x1F000000, value));
}

} // namespace
} // namespace cx::game
