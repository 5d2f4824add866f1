#pragma once

#include <cstdint>
#include <span>

namespace cx::core {

// The customary start of 64-bit FNV-1a. Some keys start elsewhere so that their hashes never coincide with
// hashes of the same bytes under another key; they pass their own start.
inline constexpr std::uint64_t kFnv1a64Basis = 0xCBF29CE484222325ull;
inline constexpr std::uint64_t kFnv1a64Prime = 0x100000001B3ull;

// 64-bit FNV-1a: each byte XORed in, then a multiplication by the prime modulo 2^64.
constexpr std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t start = kFnv1a64Basis) {
    std::uint64_t hash = start;
    for (const std::uint8_t byte : bytes) {
        hash = (hash ^ byte) * kFnv1a64Prime;
    }
    return hash;
}

} // namespace cx::core
