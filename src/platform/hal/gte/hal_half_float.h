#pragma once

// IEEE binary16 half floats, the form in which screen coordinates travel in the host's primitive packets and
// in the precise-geometry list. The conversion to a half truncates toward zero, so that a packet's coordinate
// and the list entry made from the same float compare equal bit for bit.

#include <bit>
#include <cstdint>

namespace hal_half_float_detail {
// The scaling by 2^-112 rebiases a float's exponent (bias 127) to the half's (bias 15), so that the float's
// top bits are the half's bits: below the half's normal range the product is a float denormal whose mantissa
// holds the half denormal. This needs denormals to be kept, so nothing that includes this header may be built
// with -ffast-math or with flush-to-zero.
inline constexpr std::uint32_t kFloatSign = 0x80000000u;
inline constexpr std::uint32_t kFloatExponent = 0x7F800000u;
inline constexpr std::uint32_t kFloatMantissaShift = 13; // float mantissa bits below the half's ten
inline constexpr std::uint16_t kHalfExponent = 0x7C00;
inline constexpr std::uint16_t kHalfMantissa = 0x03FF;
inline constexpr float kLargestMagnitude = 65536.0f; // 2^16: the first magnitude beyond the half's range
inline constexpr float kToHalfBias = 0x1.0p-112f;    // 2^(15 - 127)
inline constexpr float kHalfDenormalUnit = 0x1.0p-24f; // the smallest half denormal
inline constexpr std::uint32_t kFloatToHalfBias = 112u << 23;
} // namespace hal_half_float_detail

// Truncates toward zero. Magnitudes of 65536 and more give infinity (0x7C00); magnitudes below 2^-24 give a
// signed zero; infinity stays infinity and a NaN keeps the upper ten bits of its mantissa. Inline: every
// projected vertex converts two coordinates.
inline std::uint16_t Hal_FloatToHalf(float value) {
    using namespace hal_half_float_detail;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits & kFloatSign) >> 16);
    const std::uint32_t magnitude = bits & ~kFloatSign;
    if ((magnitude & kFloatExponent) == kFloatExponent) {
        // Infinity or NaN: the half's all-ones exponent with the float's upper mantissa bits.
        return static_cast<std::uint16_t>(sign | kHalfExponent |
                                          ((magnitude >> kFloatMantissaShift) & kHalfMantissa));
    }
    float scaled = std::bit_cast<float>(magnitude);
    if (scaled > kLargestMagnitude) {
        scaled = kLargestMagnitude;
    }
    scaled *= kToHalfBias;
    return static_cast<std::uint16_t>(sign | (std::bit_cast<std::uint32_t>(scaled) >> kFloatMantissaShift));
}
// Exact: every half, denormals and signed zeros included, is a float. Inline: the primitive parser converts
// every packet coordinate.
inline float Hal_HalfToFloat(std::uint16_t half) {
    using namespace hal_half_float_detail;
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = half & kHalfExponent;
    const std::uint32_t mantissa = half & kHalfMantissa;
    if (exponent == kHalfExponent) {
        return std::bit_cast<float>(sign | kFloatExponent | (mantissa << kFloatMantissaShift));
    }
    if (exponent == 0) {
        const float denormal = static_cast<float>(mantissa) * kHalfDenormalUnit;
        return sign != 0 ? -denormal : denormal;
    }
    return std::bit_cast<float>(sign | ((exponent << kFloatMantissaShift) + kFloatToHalfBias) |
                                (mantissa << kFloatMantissaShift));
}
