/*
 * Widens a half float to a float by its exponent field: all ones, zero and normal values each take
 * their own path.
 */
#include "platform/hal/gte/hal_half_float.h"

#include <bit>
#include <cstdint>

namespace {

using namespace hal_half_float_detail;
constexpr float kHalfDenormalUnit = 0x1.0p-24f; // the smallest half denormal
// The biases' difference, 127 - 15, at the float's exponent field: 0x3C00 shifted gives
// 0x07800000, plus this 0x3F800000, which is 1.0.
constexpr std::uint32_t kFloatToHalfBias = 112u << 23;

} // namespace

float Hal_HalfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = half & kHalfExponent;
    const std::uint32_t mantissa = half & kHalfMantissa;
    if (exponent == kHalfExponent) {
        return std::bit_cast<float>(sign | kFloatExponent | (mantissa << kFloatMantissaShift));
    }
    // Denormals lack the implicit leading one, so rebiasing would misread them.
    if (exponent == 0) {
        const float denormal = static_cast<float>(mantissa) * kHalfDenormalUnit;
        // Negation also keeps zero's sign: 0x8000 gives -0.0.
        return sign != 0 ? -denormal : denormal;
    }
    return std::bit_cast<float>(sign | ((exponent << kFloatMantissaShift) + kFloatToHalfBias) |
                                (mantissa << kFloatMantissaShift));
}
