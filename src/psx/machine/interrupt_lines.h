#pragma once

#include "psx/cdrom/cd_rom_controller.h"
#include "psx/machine/dma_controller.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_registers.h"

#include <cstdint>

namespace cx::psx {

// I_STAT / I_MASK bits of the sources this machine raises.
inline constexpr std::uint16_t kIrqCdRom = 1u << 2;
inline constexpr std::uint16_t kIrqDma = 1u << 3;
inline constexpr std::uint16_t kIrqRootCounter0 = 1u << 4; // counters 1 and 2 follow
inline constexpr std::uint16_t kIrqSpu = 1u << 9;
inline constexpr std::uint16_t kIrqAllBits = 0x7FF;

// The levels of the three level-driven sources; the machine raises a source's I_STAT bit when its line rises,
// and a restored state's line bits must agree with them.

// CD-ROM: the flagged interrupt number (1..5) has its bit set in the drive's interrupt enable register.
constexpr bool cdRomLineHigh(const CdRomControllerState& cd) noexcept {
    const unsigned flagged = cd.interruptFlags & 7u;
    return flagged >= 1 && flagged <= 5 && ((cd.interruptEnable >> (flagged - 1)) & 1u) != 0;
}

// DMA: DICR's master flag.
constexpr bool dmaLineHigh(const DmaControllerState& dma) noexcept {
    return dmaMasterFlag(dma.dicr);
}

// SPU: the IRQ flag (SPUSTAT bit 6) with the IRQ enable of SPUCNT.
constexpr bool spuLineHigh(const SpuState& spu) noexcept {
    return spu.irqFlag &&
           (spu.registers[spu_reg::index(spu_reg::kControl)] & spu_reg::kControlIrqEnable) != 0;
}

} // namespace cx::psx
