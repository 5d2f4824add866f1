/*
 * Moves sound RAM data for DMA channel 4 as 32-bit words, each split into two halfword accesses to
 * the SPU's data port, and refuses a word unless the control register selects DMA in that
 * direction.
 */
#include "psx/spu/spu_dma_port.h"

#include "psx/spu/spu.h"
#include "psx/spu/spu_registers.h"

namespace cx::psx {
namespace {

std::uint16_t transferMode(const Spu& spu) {
    return (spu.state->registers[spu_reg::index(spu_reg::kControl)] & spu_reg::kControlTransferMode) >>
           spu_reg::kTransferModeShift;
}

} // namespace

bool SpuDmaPort::ready() {
    // Modes 2 and 3, the DMA directions, have bit 1 set; stop and manual write do not.
    return (transferMode(*spu_) & 2) != 0;
}

bool SpuDmaPort::readWord(std::uint32_t& value) {
    value = 0;
    if (transferMode(*spu_) != spu_reg::kTransferDmaRead) {
        return false;
    }
    // The two port accesses are ordered: the low halfword comes first.
    const std::uint32_t low = spu_->readDataPort();
    value = low | (static_cast<std::uint32_t>(spu_->readDataPort()) << 16);
    return true;
}

bool SpuDmaPort::writeWord(std::uint32_t value) {
    if (transferMode(*spu_) != spu_reg::kTransferDmaWrite) {
        return false;
    }
    spu_->writeDataPort(static_cast<std::uint16_t>(value));
    spu_->writeDataPort(static_cast<std::uint16_t>(value >> 16));
    return true;
}

} // namespace cx::psx
