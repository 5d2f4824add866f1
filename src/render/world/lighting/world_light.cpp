#include "render/world/lighting/world_light.h"

// The console's divider: one home for its reciprocal table, shared with both GTEs.
#include "psx/cpu/gte_kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cx::platform {

std::vector<game::WorldLight> gWorldLights;
std::int32_t gWorldLightProjectionDistance = 320;

} // namespace cx::platform

namespace cx::game {

namespace {

// A coordinate as a GTE vector term: rounded half away from zero, then its low 16 bits. Nothing for a value
// that is not finite or does not fit 32 bits.
std::optional<std::int64_t> vectorTerm(double coordinate) noexcept {
    if (!std::isfinite(coordinate)) {
        return std::nullopt;
    }
    const double rounded = std::round(coordinate);
    if (rounded < -2147483648.0 || rounded > 2147483647.0) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(rounded)));
}

// One row of the transformation as the 32-bit MAC register holds it after the shift.
std::int64_t rowTerm(const std::int16_t (&row)[3], std::int32_t translation, std::int64_t vx, std::int64_t vy,
                     std::int64_t vz) noexcept {
    const std::int64_t sum = row[0] * vx + row[1] * vy + row[2] * vz + std::int64_t{translation} * 4096;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(sum >> 12)));
}

std::int64_t screenTerm(std::int64_t mac, std::int64_t quotient) noexcept {
    const std::int64_t ir = std::clamp<std::int64_t>(mac, -32768, 32767);
    return std::clamp<std::int64_t>((ir * quotient) >> 16, -1024, 1023);
}

} // namespace

std::optional<WorldLightProjection>
projectThroughWorldLight(const math::PrecisePoint& point, const WorldLight& light, std::int32_t h) noexcept {
    if (h < 1 || h > 65535) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> vx = vectorTerm(point.x);
    const std::optional<std::int64_t> vy = vectorTerm(point.y);
    const std::optional<std::int64_t> vz = vectorTerm(point.z);
    if (!vx || !vy || !vz) {
        return std::nullopt;
    }
    const auto& r = light.inverseRotation;
    const auto& t = light.inverseTranslation;
    const std::int64_t x = rowTerm(r[0], t[0], *vx, *vy, *vz);
    const std::int64_t y = rowTerm(r[1], t[1], *vx, *vy, *vz);
    const std::int64_t z = rowTerm(r[2], t[2], *vx, *vy, *vz);
    const auto depth = static_cast<std::uint32_t>(std::clamp<std::int64_t>(z, 0, 65535));
    if (depth == 0) {
        return std::nullopt;
    }
    const auto distance = static_cast<std::uint32_t>(h);
    const std::int64_t quotient = 2 * depth <= distance ? 0x1FFFF : psx::gte::kernel::divide(distance, depth);
    return WorldLightProjection{static_cast<std::int16_t>(screenTerm(x, quotient)),
                                static_cast<std::int16_t>(screenTerm(y, quotient)),
                                static_cast<std::uint16_t>(depth)};
}

std::uint32_t addWorldLightTerm(std::uint32_t colour, const WorldLight& light,
                                const WorldLightProjection& projection) noexcept {
    if (static_cast<std::int32_t>(colour) < 0 || projection.depth == 0 || light.spreadShift > 31 ||
        light.depthShift > 31) {
        return colour;
    }
    // Near the light the depth term is the spread itself, and the footprint spreads further.
    std::uint32_t spread = light.spreadShift;
    std::uint32_t depthTerm = projection.depth;
    if (projection.depth < 128) {
        spread = (spread + 2) % 32;
        depthTerm = spread;
    } else if (projection.depth < 256) {
        spread = (spread + 1) % 32;
        depthTerm = spread;
    }
    depthTerm >>= light.depthShift;

    // The GTE's packed screen word: y in the high half, x below it.
    const auto x = static_cast<std::uint32_t>(static_cast<std::uint16_t>(projection.x));
    const auto packed = static_cast<std::int32_t>((static_cast<std::uint32_t>(projection.y) << 16) | x);
    const std::int64_t a = packed >> spread;
    const std::int64_t b = (static_cast<std::int32_t>(x << 16) >> spread) >> 1;
    const std::int64_t level = std::int64_t{light.brightness} - std::llabs(b) - std::llabs(a) - depthTerm;
    if (level < 0 || level < light.cutoff) {
        return colour;
    }
    const auto grey = static_cast<std::uint32_t>(std::min<std::int64_t>(2 * level, 255));
    const std::uint32_t masked = (grey | grey << 8 | grey << 16) & light.colourMask;
    std::uint32_t result = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t channel = ((colour >> shift) & 0xFE) + ((masked >> shift) & 0xFE);
        result |= std::min<std::uint32_t>(channel, 255) << shift;
    }
    return result;
}

} // namespace cx::game
