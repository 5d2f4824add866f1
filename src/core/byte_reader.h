#pragma once

#include "core/error.h"

#include <cstdint>
#include <span>

namespace cx::core {

// Little-endian reads from untrusted bytes. Every checked read tests its range with 64-bit sums and throws
// the reader's own message (InvalidData) when the bytes are not there, so a format reader states its rule
// once.

using ByteSpan = std::span<const std::uint8_t>;

// True when [offset, offset + length) lies inside the span; safe for any 64-bit inputs.
constexpr bool rangeInside(ByteSpan bytes, std::uint64_t offset, std::uint64_t length) noexcept {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// Unchecked loads for callers that have already bounded the range.
constexpr std::uint16_t loadLe16(const std::uint8_t* p) noexcept {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t loadLe32(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

[[noreturn]] void throwInvalidData(const char* message);

inline void requireRange(ByteSpan bytes, std::uint64_t offset, std::uint64_t length, const char* message) {
    if (!rangeInside(bytes, offset, length)) {
        throwInvalidData(message);
    }
}

inline std::uint8_t readU8(ByteSpan bytes, std::uint64_t offset, const char* message) {
    requireRange(bytes, offset, 1, message);
    return bytes[offset];
}
inline std::uint16_t readLe16(ByteSpan bytes, std::uint64_t offset, const char* message) {
    requireRange(bytes, offset, 2, message);
    return loadLe16(bytes.data() + offset);
}
inline std::uint32_t readLe32(ByteSpan bytes, std::uint64_t offset, const char* message) {
    requireRange(bytes, offset, 4, message);
    return loadLe32(bytes.data() + offset);
}
inline std::int16_t readLeS16(ByteSpan bytes, std::uint64_t offset, const char* message) {
    return static_cast<std::int16_t>(readLe16(bytes, offset, message));
}
inline std::int32_t readLeS32(ByteSpan bytes, std::uint64_t offset, const char* message) {
    return static_cast<std::int32_t>(readLe32(bytes, offset, message));
}

} // namespace cx::core
