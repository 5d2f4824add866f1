// Guest traffic into the CD-ROM drive of a whole machine: register reads and writes, commands with their
// parameters, time passing (also straight to the next event), DMA channel 3 draining the data FIFO, discs
// changed and sectors that fail to read. The drive's state must stay valid after every step.
#include "psx/cd_rom_controller.h"
#include "psx/psx_machine.h"
#include "psx/r3000_cpu.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using cx::psx::CdRomController;
using cx::psx::CdRomMedia;
using cx::psx::PsxMachine;

constexpr std::uint32_t kCdRomBase = 0x1F801800;
constexpr std::uint32_t kSectors = 12;

// A small disc whose sectors are data sectors or XA audio sectors of chosen file, channel and submode, as
// the input describes them.
struct FuzzDisc final : CdRomMedia {
    std::array<std::array<std::uint8_t, kRawSectorBytes>, kSectors> sectors{};
    std::uint32_t count = kSectors;
    std::uint32_t failingLba = UINT32_MAX;

    void build(const std::uint8_t* shape, std::size_t shapeBytes) {
        for (std::uint32_t lba = 0; lba < kSectors; ++lba) {
            auto& s = sectors[lba];
            const std::uint8_t kind = lba < shapeBytes ? shape[lba] : 0;
            for (std::size_t i = 0; i < s.size(); ++i) {
                s[i] = static_cast<std::uint8_t>(i * 31 + lba * 7 + kind);
            }
            s[0] = 0;
            std::fill(s.begin() + 1, s.begin() + 11, 0xFF);
            s[11] = 0;
            s[15] = (kind & 0x80) != 0 ? 1 : 2;
            // Audio (submode 0x64, sometimes with end of file) or data, file 1, channel from the kind.
            const std::uint8_t submode =
                (kind & 1) != 0 ? static_cast<std::uint8_t>(0x64 | (kind & 0x80)) : 0x08;
            const std::uint8_t channel =
                (kind & 0x0E) == 0x0E ? 0xFF : static_cast<std::uint8_t>((kind >> 1) & 7);
            const std::uint8_t subheader[4] = {static_cast<std::uint8_t>(1 + ((kind >> 4) & 1)), channel,
                                               submode, static_cast<std::uint8_t>((kind >> 5) & 0x15)};
            std::memcpy(s.data() + 16, subheader, 4);
            std::memcpy(s.data() + 20, subheader, 4);
            if ((kind & 0x40) != 0) {
                s[23] ^= 1; // a subheader whose copy differs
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
    constexpr std::size_t kShapeBytes = 2 * kSectors;
    if (size < kShapeBytes) {
        return 0;
    }
    discs[0].build(data, kSectors);
    discs[1].build(data + kSectors, kSectors);
    discs[0].failingLba = discs[1].failingLba = UINT32_MAX;
    discs[0].count = discs[1].count = kSectors;

    PsxMachine machine(core, {1, 1});
    machine.attachCdRomMedia(&discs[0]);
    check(machine);
    constexpr std::size_t kOpBytes = 4;
    for (std::size_t at = kShapeBytes; at + kOpBytes <= size && at < kShapeBytes + 2048 * kOpBytes;
         at += kOpBytes) {
        const std::uint8_t* op = data + at;
        std::uint32_t value = 0;
        switch (op[0] % 8) {
        case 0:
            machine.writeIo(kCdRomBase + op[1] % 4, 1, op[2]);
            break;
        case 1:
            machine.readIo(kCdRomBase + op[1] % 4, 1, value);
            break;
        case 2: {
            // A command with up to three parameters in bank 0, then a bank chosen for what follows.
            machine.writeIo(kCdRomBase, 1, 0);
            for (unsigned i = 0; i < (op[1] & 3u); ++i) {
                machine.writeIo(kCdRomBase + 2, 1, op[3] >> (2 * i));
            }
            machine.writeIo(kCdRomBase + 1, 1, op[2] % 0x20);
            machine.writeIo(kCdRomBase, 1, op[1] >> 6);
            break;
        }
        case 3:
            machine.advance(static_cast<std::uint64_t>(op[1] | op[2] << 8) << (op[3] % 20));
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
        default:
            // DMA channel 3 into RAM: enabled, a block of op[1] + 1 words (sync 0) or op[1] words in blocks.
            machine.writeIo(0x1F8010F0, 4, 0x0765C321);
            machine.writeIo(0x1F8010B0, 4, 0x00010000u + op[2] * 4u);
            machine.writeIo(0x1F8010B4, 4, (op[3] & 1u) != 0 ? 0x00020000u | op[1] : op[1] + 1u);
            machine.writeIo(0x1F8010B8, 4, (op[3] & 1u) != 0 ? 0x01000200u : 0x11000000u);
            if ((op[3] & 2u) != 0) {
                machine.completePendingDma();
            }
            break;
        }
        check(machine);
    }
    std::memset(core.ramBytes().data(), 0, core.ramBytes().size());
    return 0;
}
