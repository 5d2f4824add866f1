#pragma once

// The fixed-point records that the host GTE, the native passes and the session's world queries share, laid
// out byte for byte as the PSX library lays out MATRIX and SVECTOR, so that a record copied from or to guest
// RAM needs no conversion; and the one point transform that places model-space points in the world with them.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace cx::math {

// A rotation of nine signed 16-bit terms at 4096 = 1.0, row by row, then the translation. Poses of the
// guest's world objects store the y translation negated (y grows downwards in world space); transformPoint
// undoes that. The two bytes between the terms and the translation are the library's padding, which nothing
// reads; == compares the terms and translations only.
struct GteMatrix {
    std::int16_t m[3][3]{};
    std::int32_t t[3]{};

    bool operator==(const GteMatrix&) const = default;
};

static_assert(std::is_trivially_copyable_v<GteMatrix> && std::is_standard_layout_v<GteMatrix>);
static_assert(
    offsetof(GteMatrix, m) == 0 && offsetof(GteMatrix, t) == 20 && sizeof(GteMatrix) == 32,
    "GteMatrix must keep the 32-byte MATRIX layout: 18 bytes of terms, 2 of padding, 12 of translation");

// A short vector: x, y, z and a fourth word that the GTE ignores, kept zero.
struct GteShortVector {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t z = 0;
    std::int16_t pad = 0;

    bool operator==(const GteShortVector&) const = default;
};

static_assert(std::is_trivially_copyable_v<GteShortVector> && std::is_standard_layout_v<GteShortVector>);
static_assert(sizeof(GteShortVector) == 8, "GteShortVector must keep the 8-byte SVECTOR layout");

// A point in double precision, in world or model units.
struct PrecisePoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    bool operator==(const PrecisePoint&) const = default;
};

// Places a model-space point in the world under a pose, in double precision: the rotation at 1/4096, then the
// translation, whose y is subtracted because poses store it negated. The origin of a pose is therefore
// (tx, -ty, tz).
constexpr PrecisePoint transformPoint(double x, double y, double z, const GteMatrix& pose) noexcept {
    const auto row = [&](int i) { return (pose.m[i][0] * x + pose.m[i][1] * y + pose.m[i][2] * z) / 4096.0; };
    return {row(0) + pose.t[0], row(1) - pose.t[1], row(2) + pose.t[2]};
}

} // namespace cx::math
