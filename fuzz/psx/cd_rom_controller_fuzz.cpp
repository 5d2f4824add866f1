// Coverage: src/psx/cdrom/cd_rom_controller.cpp src/psx/cdrom/cd_rom_commands.cpp
// Guest traffic into the CD-ROM drive of a whole machine: register reads and writes, commands with their
// parameters, time passing (also straight to the next event), DMA channel 3 draining the data FIFO, discs
// changed and sectors that fail to read. The drive's state must stay valid after every step.
#include "psx/cdrom/cd_rom_controller.h"
#include "psx/cpu/r3000_cpu.h"
#include "psx/machine/io_registers.h"
#include "psx/machine/psx_machine.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using cx::psx::CdRomController;
using cx::psx::CdRomMedia;
using cx::psx::PsxMachine;

using cx::psx::io_reg::kCdRomBase;
constexpr std::uint32_t kSectors = 12;
constexpr unsigned kCdRomChannel = cx::psx::dmaIndex(cx::psx::DmaChannel::CdRom);

// A small disc whose sectors are data sectors or XA audio sectors of chosen file, channel and submode, as
// the input describes them.
struct FuzzDisc final : CdRomMedia {
    std::array<std::array<std::uint8_t, kRawSectorBytes>, kSectors> sectors{};
    std::uint32_t count = kSectors;
    std::uint32_t failingLba = UINT32_MAX;

    // Mostly XA audio of file 1 on a few channels (which ones depends on the seed), with data sectors, an
    // end-of-file sector, channel 0xFF, a subheader whose copy differs and a mode 1 sector mixed in.
    void build(std::uint32_t seed) {
        for (std::uint32_t lba = 0; lba < kSectors; ++lba) {
            auto& s = sectors[lba];
            for (std::size_t i = 0; i < s.size(); ++i) {
                s[i] = static_cast<std::uint8_t>(i * 31 + lba * 7 + seed);
            }
            s[0] = 0;
            std::fill(s.begin() + 1, s.begin() + 11, 0xFF);
            s[11] = 0;
            s[15] = lba == 9 ? 1 : 2;
            const bool audio = lba % 3 != 2;
            const std::uint8_t submode = !audio ? 0x08 : lba == 7 ? 0xE4 : 0x64;
            const std::uint8_t channel =
                lba == 10 ? std::uint8_t{0xFF}
                          : static_cast<std::uint8_t>(((seed >> (2 * (lba % 4))) ^ lba) & 3);
            const std::uint8_t subheader[4] = {static_cast<std::uint8_t>(1 + (lba == 4)), channel, submode,
                                               static_cast<std::uint8_t>((seed >> 4) & 0x05)};
            std::memcpy(s.data() + 16, subheader, 4);
            std::memcpy(s.data() + 20, subheader, 4);
            if (lba == 3) {
                s[23] ^= 1;
            }
        }
    }

    std::uint32_t sectorCount() override { return count; }
    bool readSector(std::uint32_t lba, std::uint8_t* buffer) override {
        if (lba >= count || lba == failingLba) {
            return false;
        }
        std::memcpy(buffer, sectors[lba].data() + 24, kSectorDataBytes);
        return true;
    }
    bool readRawSector(std::uint32_t lba, std::uint8_t* buffer) override {
        if (lba >= count || lba == failingLba) {
            return false;
        }
        std::memcpy(buffer, sectors[lba].data(), kRawSectorBytes);
        return true;
    }
};

void check(const PsxMachine& machine) {
    if (!CdRomController::validateState(machine.cdrom.state, machine.cdrom.media != nullptr)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static cx::psx::R3000Cpu core;
    static FuzzDisc discs[2];
    constexpr std::size_t kShapeBytes = 2;
    if (size < kShapeBytes) {
        return 0;
    }
    discs[0].build(data[0]);
    discs[1].build(data[1] + 0x100u);
    discs[0].failingLba = discs[1].failingLba = UINT32_MAX;
    discs[0].count = discs[1].count = kSectors;

    // One machine for every input (building one maps and unmaps megabytes), put back to its power-on state.
    static PsxMachine machine(core, {1, 1});
    static const cx::psx::PsxMachineState powerOn = machine.captureState();
    machine.attachCdRomMedia(nullptr);
    if (!machine.restoreState(powerOn)) {
        std::abort();
    }
    machine.attachCdRomMedia(&discs[0]);
    check(machine);
    constexpr std::size_t kOpBytes = 4;
    for (std::size_t at = kShapeBytes; at + kOpBytes <= size && at < kShapeBytes + 2048 * kOpBytes;
         at += kOpBytes) {
        const std::uint8_t* op = data + at;
        std::uint32_t value = 0;
        switch (op[0] % 10) {
        case 0:
            machine.writeIo(kCdRomBase + op[1] % 4, 1, op[2]);
            break;
        case 1:
            machine.readIo(kCdRomBase + op[1] % 4, 1, value);
            break;
        case 2: {
            // A command of the drive (or any byte) with the parameter count it expects (or another), the
            // parameters taken from op[3]; then a bank chosen for what follows. Setloc gets a BCD position.
            struct Known {
                std::uint8_t code;
                std::uint8_t parameters;
            };
            static constexpr Known kCommands[] = {{0x01, 0}, {0x02, 3}, {0x06, 0}, {0x08, 0},
                                                  {0x09, 0}, {0x0A, 0}, {0x0B, 0}, {0x0C, 0},
                                                  {0x0D, 2}, {0x0E, 1}, {0x15, 0}, {0x1B, 0}};
            const std::size_t pick = op[2] % 16;
            const bool known = pick < std::size(kCommands);
            const std::uint8_t code = known ? kCommands[pick].code : op[2];
            const unsigned count = known && (op[1] & 0x20) == 0 ? kCommands[pick].parameters : op[1] & 3u;
            machine.writeIo(kCdRomBase, 1, 0);
            for (unsigned i = 0; i < count; ++i) {
                const std::uint8_t setloc[3] = {0x00, 0x02, static_cast<std::uint8_t>(op[3] % 10)};
                machine.writeIo(kCdRomBase + 2, 1,
                                code == 0x02 && (op[1] & 0x10) == 0 ? setloc[i] : op[3] >> i);
            }
            machine.writeIo(kCdRomBase + 1, 1, code);
            machine.writeIo(kCdRomBase, 1, op[1] >> 6);
            break;
        }
        case 3:
            machine.advance(static_cast<std::uint64_t>(op[1] | op[2] << 8) << (op[3] % 8));
            break;
        case 4:
            // Straight to the next event.
            if (machine.scheduler.count != 0) {
                machine.advance(machine.scheduler.entries[0].dueCycle - machine.scheduler.now);
            }
            break;
        case 5: {
            const unsigned which = op[1] % 3;
            machine.attachCdRomMedia(which == 2 ? nullptr : &discs[which]);
            break;
        }
        case 6:
            for (FuzzDisc& disc : discs) {
                disc.failingLba = op[1] % 16 < kSectors ? op[1] % 16 : UINT32_MAX;
                disc.count = std::min<std::uint32_t>(kSectors, op[2] % 16);
            }
            break;
        case 8:
            // Acknowledge every interrupt, maybe clearing the parameters too.
            machine.writeIo(kCdRomBase, 1, 1);
            machine.writeIo(kCdRomBase + 3, 1, 0x1F | (op[1] & 0x40));
            machine.writeIo(kCdRomBase, 1, 0);
            break;
        case 9:
            // Ask for the data and read some of it.
            machine.writeIo(kCdRomBase, 1, 0);
            machine.writeIo(kCdRomBase + 3, 1, 0x80);
            for (unsigned i = 0; i < op[1] * 16u; ++i) {
                machine.readIo(kCdRomBase + 2, (op[2] & 1) != 0 ? 4 : 1, value);
            }
            break;
        default:
            // DMA channel 3 into RAM: enabled, a block of op[1] + 1 words (sync 0) or op[1] words in blocks.
            machine.writeIo(cx::psx::io_reg::kDpcr, 4, 0x0765C321);
            machine.writeIo(cx::psx::io_reg::dmaMadr(kCdRomChannel), 4, 0x00010000u + op[2] * 4u);
            machine.writeIo(cx::psx::io_reg::dmaBcr(kCdRomChannel), 4,
                            (op[3] & 1u) != 0 ? 0x00020000u | op[1] : op[1] + 1u);
            machine.writeIo(cx::psx::io_reg::dmaChcr(kCdRomChannel), 4,
                            (op[3] & 1u) != 0 ? 0x01000200u : 0x11000000u);
            if ((op[3] & 2u) != 0) {
                machine.completePendingDma();
            }
            break;
        }
        check(machine);
    }
    std::memset(core.ramBytes().data() + 0x10000, 0, 0x10000); // where channel 3 writes
    return 0;
}
