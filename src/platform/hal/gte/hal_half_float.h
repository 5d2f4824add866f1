#pragma once

// IEEE binary16 half floats, the form in which screen coordinates travel in the host's primitive packets and
// in the precise-geometry list. The conversion to a half truncates toward zero, so that a packet's coordinate
// and the list entry made from the same float compare equal bit for bit.

#include <cstdint>

// Truncates toward zero. Magnitudes of 65536 and more give infinity (0x7C00); magnitudes below 2^-24 give a
// signed zero; infinity stays infinity and a NaN keeps the upper ten bits of its mantissa.
std::uint16_t Hal_FloatToHalf(float value);
// Exact: every half, denormals and signed zeros included, is a float.
float Hal_HalfToFloat(std::uint16_t half);
