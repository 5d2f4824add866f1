#include "platform/hal/gte/hal_half_float.h"

#include <bit>
#include <cstdint>

// The scaling by 2^-112 rebiases a float's exponent (bias 127) to the half's (bias 15), so that the float's
// top bits are the half's bits: below the half's normal range the product is a float denormal whose mantissa
// holds the half denormal. This needs denormals to be kept, so this file must never be built with -ffast-math
// or with flush-to-zero.

namespace {

constexpr std::uint32_t kFloatSign = 0x80000000u;
constexpr std::uint32_t kFloatExponent = 0x7F800000u;
constexpr std::uint32_t kFloatMantissaShift = 13; // float mantissa bits below the half's ten
constexpr std::uint16_t kHalfExponent = 0x7C00;
constexpr std::uint16_t kHalfMantissa = 0x03FF;
constexpr float kLargestMagnitude = 65536.0f;   // 2^16: the first magnitude beyond the half's range
constexpr float kToHalfBias = 0x1.0p-112f;      // 2^(15 - 127)
constexpr float kHalfDenormalUnit = 0x1.0p-24f; // the smallest half denormal
constexpr std::uint32_t kFloatToHalfBias = 112u << 23;

} // namespace

std::uint16_t Hal_FloatToHalf(float value) {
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

float Hal_HalfToFloat(std::uint16_t half) {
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
