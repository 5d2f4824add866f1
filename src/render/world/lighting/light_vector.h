/*
 * Componentwise helpers on points used as vectors; each returns a new value and leaves its
 * arguments unchanged. Only isFinite tests its input, so the others pass NaN and infinity through.
 */
#pragma once

// The few vector operations of the lighting arithmetic, on double points. Private to this folder.

#include "math/gte_matrix.h"

#include <cmath>

namespace cx::game::light_vector {

using math::PrecisePoint;

inline bool isFinite(const PrecisePoint& p) noexcept {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
inline double dot(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Squaring can overflow, so a finite but huge vector may give infinity; nativeLightFromSpot checks
// the result before dividing by it.
inline double length(const PrecisePoint& p) noexcept {
    return std::sqrt(dot(p, p));
}
inline PrecisePoint scaled(const PrecisePoint& p, double s) noexcept {
    return {p.x * s, p.y * s, p.z * s};
}
inline PrecisePoint plus(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline PrecisePoint minus(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

} // namespace cx::game::light_vector
