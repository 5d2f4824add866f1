/*
 * Stores integers byte by byte, so the result does not depend on the host's byte order. The append
 * functions are puts at the current end, which makes the buffer grow by exactly the field's size.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::test {

// Little-endian stores for the fixture writers. put* grows the buffer when the field lies past its end.

inline void putLe16(std::vector<std::uint8_t>& out, std::size_t offset, std::uint16_t value) {
    if (out.size() < offset + 2) {
        out.resize(offset + 2);
    }
    out[offset] = static_cast<std::uint8_t>(value);
    out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The low half goes first: 0x11223344 is stored as 44 33 22 11.
inline void putLe32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value) {
    putLe16(out, offset, static_cast<std::uint16_t>(value));
    putLe16(out, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void appendLe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    putLe16(out, out.size(), value);
}

inline void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    putLe32(out, out.size(), value);
}

// Throws when any of the four bytes is missing. The top byte is widened to unsigned before its
// shift to keep it out of int's sign bit.
inline std::uint32_t getLe32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8) |
                                      (bytes.at(offset + 2) << 16) |
                                      (static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24));
}

} // namespace cx::test
