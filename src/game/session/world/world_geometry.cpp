#include "game/session/world/world_geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace cx::game {
namespace {

constexpr WorldPoint operator-(const WorldPoint& a, const WorldPoint& b) noexcept {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

constexpr WorldPoint cross(const WorldPoint& a, const WorldPoint& b) noexcept {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

constexpr double dot(const WorldPoint& a, const WorldPoint& b) noexcept {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double length(const WorldPoint& a) noexcept {
    return std::sqrt(dot(a, a));
}

// Whether [low, high] of the segment on one axis, widened by the slack, meets [boxMin, boxMax].
bool axisOverlaps(double a, double b, std::int16_t boxMin, std::int16_t boxMax) noexcept {
    constexpr double kSlack = 0.001;
    return std::max(a, b) + kSlack >= boxMin && boxMax >= std::min(a, b) - kSlack;
}

// The value shifted so that its leading pair of bits is the top pair of an 8-bit number (64..255), given its
// count of leading zero bits rounded down to even (0..30) and the value not zero.
constexpr std::uint32_t topEightBits(std::uint32_t value, int evenLeadingZeros) noexcept {
    return evenLeadingZeros < 24 ? value >> (24 - evenLeadingZeros) : value << (evenLeadingZeros - 24);
}

constexpr int evenLeadingZeros(std::uint32_t value) noexcept {
    return std::countl_zero(value) & ~1;
}

// floor(sqrt(operand)) digit by digit, two bits at a time, from the largest power of four not above it.
constexpr std::uint32_t bitPairSquareRoot(std::uint32_t operand) noexcept {
    std::uint32_t bit = std::uint32_t{1} << 30;
    while (bit > operand) {
        bit >>= 2;
    }
    std::uint32_t root = 0;
    while (bit != 0) {
        if (operand >= root + bit) {
            operand -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

// Magnitude of a component, exact also for the most negative word.
constexpr std::uint32_t magnitude(std::int32_t value) noexcept {
    return value < 0 ? std::uint32_t{0} - static_cast<std::uint32_t>(value)
                     : static_cast<std::uint32_t>(value);
}

} // namespace

bool segmentOverlapsBox(const WorldPoint& start, const WorldPoint& end, const Box16& box) noexcept {
    return axisOverlaps(start.x, end.x, box.minX, box.maxX) &&
           axisOverlaps(start.y, end.y, box.minY, box.maxY) &&
           axisOverlaps(start.z, end.z, box.minZ, box.maxZ);
}

std::optional<double> intersectSegmentTriangle(const WorldPoint& start, const WorldPoint& end,
                                               const WorldPoint& v0, const WorldPoint& v1,
                                               const WorldPoint& v2) noexcept {
    const WorldPoint direction = end - start;
    const WorldPoint edge1 = v1 - v0;
    const WorldPoint edge2 = v2 - v0;
    const WorldPoint p = cross(direction, edge2);
    const double det = dot(edge1, p);
    if (std::abs(det) <= 1e-9) {
        return std::nullopt;
    }
    const WorldPoint fromCorner = start - v0;
    const double u = dot(fromCorner, p) / det;
    if (u < -1e-6 || u > 1.000001) {
        return std::nullopt;
    }
    const WorldPoint q = cross(fromCorner, edge1);
    const double v = dot(q, direction) / det;
    if (v < -1e-6 || u + v > 1.000001) {
        return std::nullopt;
    }
    const double t = dot(q, edge2) / det;
    if (t > 0.001 && t <= 1.0) {
        return t;
    }
    return std::nullopt;
}

std::optional<double> heightOnTriangle(const WorldPoint& a, const WorldPoint& b, const WorldPoint& c,
                                       double x, double z) noexcept {
    const WorldPoint normal = cross(b - a, c - a);
    const double normalLength = length(normal);
    // Written so that a NaN normal is refused too.
    if (!(normalLength > 1e-4) || !(normal.y / normalLength >= 0.6)) {
        return std::nullopt;
    }
    const double d = (a.z - c.z) * (c.x - b.x) + (a.x - c.x) * (b.z - c.z);
    if (!(std::abs(d) > 1e-4)) {
        return std::nullopt;
    }
    const double weightA = ((z - c.z) * (c.x - b.x) + (x - c.x) * (b.z - c.z)) / d;
    const double weightB = ((z - c.z) * (a.x - c.x) + (x - c.x) * (c.z - a.z)) / d;
    const double weightC = 1.0 - weightA - weightB;
    constexpr double kTolerance = -0.001;
    if (weightA < kTolerance || weightB < kTolerance || weightC < kTolerance) {
        return std::nullopt;
    }
    return a.y * weightA + b.y * weightB + c.y * weightC;
}

std::optional<double> intersectRayBox(const WorldPoint& origin, const WorldPoint& direction, const Box16& box,
                                      const cx::math::GteMatrix& pose, double maxDistance) noexcept {
    double low[3]{};
    double high[3]{};
    for (int corner = 0; corner < 8; ++corner) {
        const WorldPoint world = cx::math::transformPoint((corner & 1) != 0 ? box.maxX : box.minX,
                                                          (corner & 2) != 0 ? box.maxY : box.minY,
                                                          (corner & 4) != 0 ? box.maxZ : box.minZ, pose);
        const double axes[3]{world.x, world.y, world.z};
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = corner == 0 ? axes[axis] : std::min(low[axis], axes[axis]);
            high[axis] = corner == 0 ? axes[axis] : std::max(high[axis], axes[axis]);
        }
    }
    // Thin boxes (a flat sign, a door leaf) get a thickness a ray can meet.
    constexpr double kMinimumExtent = 24.0;
    for (int axis = 0; axis < 3; ++axis) {
        if (high[axis] - low[axis] < kMinimumExtent) {
            const double centre = (low[axis] + high[axis]) / 2.0;
            low[axis] = centre - kMinimumExtent / 2.0;
            high[axis] = centre + kMinimumExtent / 2.0;
        }
    }

    const double directionLength = length(direction);
    if (!(directionLength > 1e-4)) {
        return std::nullopt;
    }
    const double start[3]{origin.x, origin.y, origin.z};
    const double step[3]{direction.x / directionLength, direction.y / directionLength,
                         direction.z / directionLength};
    double nearest = 0.0;
    double farthest = maxDistance;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::abs(step[axis]) <= 1e-7) {
            if (start[axis] < low[axis] || start[axis] > high[axis]) {
                return std::nullopt;
            }
            continue;
        }
        double t1 = (low[axis] - start[axis]) / step[axis];
        double t2 = (high[axis] - start[axis]) / step[axis];
        if (t1 > t2) {
            std::swap(t1, t2);
        }
        nearest = std::max(nearest, t1);
        farthest = std::min(farthest, t2);
        if (nearest > farthest) {
            return std::nullopt;
        }
    }
    return nearest;
}

std::int32_t fixedSquareRoot(std::uint32_t value) noexcept {
    if (value == 0) {
        return 0;
    }
    const int zeros = evenLeadingZeros(value);
    // The root of the eight-bit mantissa at 2^9 scale (below 2^13), then scaled back by half the dropped
    // bits.
    const std::uint32_t root = bitPairSquareRoot(topEightBits(value, zeros) << 18);
    return static_cast<std::int32_t>((root << ((31 - zeros) >> 1)) >> 12);
}

FixedVector normalizeFixedVector(const FixedVector& vector) noexcept {
    const std::uint32_t bits = magnitude(vector.x) | magnitude(vector.y) | magnitude(vector.z);
    if (bits == 0) {
        return {};
    }
    // Bring the largest magnitude into 14 bits, rounding towards minus infinity, so the squares sum in 32
    // bits.
    const int shift = 18 - std::countl_zero(bits);
    std::int32_t components[3]{vector.x, vector.y, vector.z};
    if (shift > 0) {
        for (std::int32_t& component : components) {
            component >>= shift;
        }
    }
    std::uint32_t squares = 0;
    for (const std::int32_t component : components) {
        squares += static_cast<std::uint32_t>(component * component); // |component| <= 2^14
    }
    // squares > 0: the largest component keeps its top bit (or, negative, rounds away from zero).
    const int zeros = evenLeadingZeros(squares);
    const std::int64_t scale = bitPairSquareRoot((std::uint32_t{1} << 30) / topEightBits(squares, zeros));
    const int outShift = (31 - zeros) >> 1;
    return {static_cast<std::int32_t>(components[0] * scale >> outShift),
            static_cast<std::int32_t>(components[1] * scale >> outShift),
            static_cast<std::int32_t>(components[2] * scale >> outShift)};
}

} // namespace cx::game
