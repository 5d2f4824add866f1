#pragma once

// Headings about the vertical axis in the PSX library's angle unit, 4096 to a turn, and the rotation of a
// pose that turns by one. Heading 0 faces +z and 1024 faces +x; a pose built from a heading reads back as
// that heading, so the object import, the player import, the collision's turned boxes and the initial states
// all agree on one conversion.

#include "math/gte_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace cx::math {

inline double headingRadians(std::int32_t heading) noexcept {
    return static_cast<double>(heading) * (2.0 * std::numbers::pi / 4096.0);
}

// The heading, rounded and wrapped into 0..4095, of a rotation given by its m02 and m22 terms: the turn about
// y that carries +z to where the rotation carries it, seen from above.
inline std::int32_t headingFromRotation(std::int16_t m02, std::int16_t m22) noexcept {
    const double turn = std::atan2(m02, m22) * 4096.0 / (2.0 * std::numbers::pi);
    return static_cast<std::int32_t>(std::lround(turn)) & 0xFFF;
}

// Sets the pose's rotation to a pure turn about y to the heading, its terms at 4096 = 1.0 rounded to the
// nearest (halves away from zero) and held to 16 bits; the translation stays.
inline void setYawRotation(GteMatrix& pose, std::int32_t heading) noexcept {
    const auto term = [](double value) {
        return static_cast<std::int16_t>(std::clamp(std::round(value), -32768.0, 32767.0));
    };
    const double angle = headingRadians(heading);
    const std::int16_t c = term(std::cos(angle) * 4096.0);
    const std::int16_t s = term(std::sin(angle) * 4096.0);
    pose.m[0][0] = c;
    pose.m[0][1] = 0;
    pose.m[0][2] = s;
    pose.m[1][0] = 0;
    pose.m[1][1] = 4096;
    pose.m[1][2] = 0;
    pose.m[2][0] = term(-std::sin(angle) * 4096.0);
    pose.m[2][1] = 0;
    pose.m[2][2] = c;
}

} // namespace cx::math
