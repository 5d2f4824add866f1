#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cx::core {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Plain SHA-256 (FIPS 180-4) of the whole span; the digest in its standard big-endian byte order.
Sha256Digest sha256(std::span<const std::uint8_t> bytes) noexcept;

} // namespace cx::core
