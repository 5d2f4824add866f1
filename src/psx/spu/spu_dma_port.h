#pragma once

#include "psx/dma_port.h"

#include <cstdint>

namespace cx::psx {

class Spu;

// DMA channel 4: moves words to and from sound RAM through the SPU's data port, in the transfer mode that
// SPUCNT bits 4..5 select (2 write, 3 read).
class SpuDmaPort final : public DmaPort {
public:
    explicit SpuDmaPort(Spu* spu)
        : spu_(spu) {}

    bool ready() override;
    bool readWord(std::uint32_t& value) override;
    bool writeWord(std::uint32_t value) override;

private:
    Spu* spu_;
};

} // namespace cx::psx
