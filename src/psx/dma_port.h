#pragma once

#include <cstdint>

namespace cx::psx {

// A device that takes part in DMA transfers.
class DmaPort {
public:
    virtual ~DmaPort() = default;
    // The device accepts a transfer now.
    virtual bool ready() = 0;
    // Device to RAM: one word from the device.
    virtual bool readWord(std::uint32_t& value) = 0;
    // RAM to device: one word to the device.
    virtual bool writeWord(std::uint32_t value) = 0;
};

} // namespace cx::psx
