#pragma once

#include <cstdint>

// Physical addresses of the I/O registers that the machine's bus decodes. The bus routes by them, and tests,
// fuzz targets and benchmarks reach the devices through them the way the guest does.
namespace cx::psx::io_reg {

// Interrupt controller: bits 0..10 as the sources (0 VBLANK, 2 CD-ROM, 3 DMA, 4..6 root counters, 9 SPU).
inline constexpr std::uint32_t kIStat = 0x1F801070; // I_STAT: raised sources; a 0 bit written acknowledges
inline constexpr std::uint32_t kIMask = 0x1F801074; // I_MASK

// DMA controller: channel n's MADR, BCR and CHCR at kDmaBase + 0x10 n (the fourth word is unused), then DPCR
// and DICR.
inline constexpr std::uint32_t kDmaBase = 0x1F801080;
inline constexpr std::uint32_t kDpcr = 0x1F8010F0; // channel enables
inline constexpr std::uint32_t kDicr = 0x1F8010F4; // interrupt enables and flags
inline constexpr std::uint32_t kDmaEnd = 0x1F8010F8;
constexpr std::uint32_t dmaMadr(unsigned channel) noexcept {
    return kDmaBase + 0x10 * channel;
}
constexpr std::uint32_t dmaBcr(unsigned channel) noexcept {
    return kDmaBase + 0x10 * channel + 0x4;
}
constexpr std::uint32_t dmaChcr(unsigned channel) noexcept {
    return kDmaBase + 0x10 * channel + 0x8;
}

// Root counters: counter n's count, mode and target at kRootCounterBase + 0x10 n (the fourth word is unused).
inline constexpr std::uint32_t kRootCounterBase = 0x1F801100;
inline constexpr std::uint32_t kRootCounterEnd = 0x1F801130;
constexpr std::uint32_t counterCount(unsigned counter) noexcept {
    return kRootCounterBase + 0x10 * counter;
}
constexpr std::uint32_t counterMode(unsigned counter) noexcept {
    return kRootCounterBase + 0x10 * counter + 0x4;
}
constexpr std::uint32_t counterTarget(unsigned counter) noexcept {
    return kRootCounterBase + 0x10 * counter + 0x8;
}

// CD-ROM drive: four byte ports whose meaning the register bank (written through port 0) selects.
inline constexpr std::uint32_t kCdRomBase = 0x1F801800;
inline constexpr std::uint32_t kCdRomStatus = 0x1F801800; // port 0: status; written, the bank
inline constexpr std::uint32_t kCdRomPort1 = 0x1F801801;  // command, response FIFO
inline constexpr std::uint32_t kCdRomPort2 = 0x1F801802;  // parameters, data FIFO, interrupt enable
inline constexpr std::uint32_t kCdRomPort3 = 0x1F801803;  // data request, interrupt enable and flags
inline constexpr std::uint32_t kCdRomPorts = 4;

// SPU: the register window; spu_reg:: gives the offsets from its base.
inline constexpr std::uint32_t kSpuBase = 0x1F801C00;

} // namespace cx::psx::io_reg
