#pragma once

#include <cstdint>

namespace cx::psx {

// A device that takes part in DMA: the controller asks it whether a transfer may run, then moves words one
// at a time. Only the SPU has a port in this machine; the CD-ROM channel has a path of its own.
class DmaPort {
public:
    virtual ~DmaPort() = default;
    // The device accepts a transfer now.
    virtual bool ready() = 0;
    // Device to RAM: one word; false when the device cannot deliver it.
    virtual bool readWord(std::uint32_t& value) = 0;
    // RAM to device: one word; false when the device refuses it.
    virtual bool writeWord(std::uint32_t value) = 0;
};

} // namespace cx::psx
