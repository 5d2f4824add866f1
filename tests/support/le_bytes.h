#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cx::test {

// Little-endian stores for the writers of test fixtures and for tests that break one field of a fixture.
inline void appendLe16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
inline void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    appendLe16(out, static_cast<std::uint16_t>(value));
    appendLe16(out, static_cast<std::uint16_t>(value >> 16));
}
inline void putLe16(std::vector<std::uint8_t>& out, std::size_t offset, std::uint16_t value) {
    out.at(offset) = static_cast<std::uint8_t>(value);
    out.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}
inline void putLe32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value) {
    putLe16(out, offset, static_cast<std::uint16_t>(value));
    putLe16(out, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

} // namespace cx::test
