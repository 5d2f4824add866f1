#pragma once

#include <cstdint>

namespace cx::game {

// A stick axis (-1 full left or up, 1 full right or down) as the pad byte the guest reads (0x80 = centre).
// Values outside -1..1, the infinities included, clamp to the ends, so the byte is 1..255 and never 0; a NaN
// axis reads as the centre.
std::uint8_t analogAxisToPadByte(double axis) noexcept;

} // namespace cx::game
