#pragma once

// PLACEHOLDER for the SPU, which is being built separately. It has only what the machine touches: the
// register window reads as zero and ignores writes, no frame is ever produced and no sound RAM exists. Delete
// this file when the SPU lands and include its header in psx_machine.h instead.

#include "psx/dma_port.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace cx::psx {

inline constexpr std::uint32_t kSpuRegisterCount = 0x130; // 0x1F801C00..0x1F801E5F in halfwords

struct SpuState {
    std::array<std::uint16_t, kSpuRegisterCount> registers{}; // index = register offset / 2
    std::uint32_t cdAudioVolume = 0;
    std::uint64_t sampleCounter = 0; // frames produced since reset
    std::uint16_t cdRingCount = 0;
    bool irqFlag = false; // SPUSTAT bit 6
    bool dmaBusy = false; // a channel 4 transfer is scheduled
};

class Spu {
public:
    Spu()
        : state(std::make_unique<SpuState>()) {
        reset();
    }
    Spu(const Spu&) = delete;
    Spu& operator=(const Spu&) = delete;

    void reset() {
        *state = SpuState{};
        state->cdAudioVolume = 0x80000080;
    }
    bool readRegister(std::uint32_t offset, std::uint16_t& value) const {
        value = 0;
        return offset % 2 == 0 && offset < 2 * kSpuRegisterCount;
    }
    bool writeRegister(std::uint32_t offset, std::uint16_t) {
        return offset % 2 == 0 && offset < 2 * kSpuRegisterCount;
    }
    void advance(std::uint64_t) {}
    std::size_t appendCdAudio(std::span<const std::uint32_t>) { return 0; }
    void clearCdAudio() { state->cdRingCount = 0; }

    std::unique_ptr<SpuState> state;
};

// PLACEHOLDER: the SPU's DMA port never accepts a transfer.
class SpuDmaPort final : public DmaPort {
public:
    explicit SpuDmaPort(Spu&) {}
    bool ready() override { return false; }
    bool readWord(std::uint32_t& value) override {
        value = 0;
        return false;
    }
    bool writeWord(std::uint32_t) override { return false; }
};

} // namespace cx::psx
