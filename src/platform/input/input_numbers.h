#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace cx::platform {

// Every double the input steps take from outside passes through this: NaN or an infinity counts as 0.
inline double finiteOrZero(double value) noexcept {
    return std::isfinite(value) ? value : 0.0;
}

// Sanitised, then clamped to lo..hi.
inline double clampedInput(double value, double lo, double hi) noexcept {
    return std::clamp(finiteOrZero(value), lo, hi);
}

// A 64-bit count narrowed to 32 bits, saturating.
inline std::int32_t saturate32(std::int64_t value) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace cx::platform
