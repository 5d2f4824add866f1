#pragma once

#include <cstdint>

namespace cx::psx {

// The device side of the core's I/O window. The core hands every access to 0x1F801000..0x1F801FFF here first,
// always with the physical address; false means "not a register of this bus", and the core then serves the
// access from its own I/O backing array.
class R3000MmioBus {
public:
    virtual ~R3000MmioBus() = default;

    // width is 1, 2 or 4; on success the low width bytes of value hold the register contents.
    virtual bool readIo(std::uint32_t address, std::uint8_t width, std::uint32_t& value) = 0;
    // Only the low width bytes of value count.
    virtual bool writeIo(std::uint32_t address, std::uint8_t width, std::uint32_t value) = 0;
};

} // namespace cx::psx
