#pragma once

#include "math/gte_matrix.h"

#include <cmath>

namespace cx::platform {

// Every coordinate rounds into the GTE's signed 16 bits. Beyond them the packed input vector wraps, and a
// triangle through such a corner would be projected somewhere it is not: the drawings here drop it instead.
inline bool fitsGteShortVector(const math::PrecisePoint& p) noexcept {
    const auto fits = [](double v) { return std::fabs(v) < 32767.5; };
    return fits(p.x) && fits(p.y) && fits(p.z);
}

} // namespace cx::platform
