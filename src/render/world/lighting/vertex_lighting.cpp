/*
 * Takes a vertex colour through its lighting in stages, each working on the result of the one
 * before. lightVertexColour adds the world lights to a packed colour and stops there for a guest
 * frame; otherwise lightAtPoint gathers the native lights into two groups of sums, and
 * applyVertexLighting puts the colour through the gamma table and lifts it by those sums with
 * lightResponse. The world lights and the guest flag are globals read on every call.
 */
#include "render/world/lighting/vertex_lighting.h"

#include "render/world/lighting/light_vector.h"
#include "render/world/lighting/world_light.h"

#include <algorithm>
#include <cmath>

namespace cx::platform {

std::uint8_t gHasGuestFrame = 0;

} // namespace cx::platform

namespace cx::game {

namespace {

using light_vector::dot;
using light_vector::isFinite;
using math::PrecisePoint;

// Compared with squared lengths, so it stands for a length of 1e-6.
constexpr double kTiny = 1e-12;

std::array<std::uint8_t, 256> buildVertexGammaTable() noexcept {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        double h = std::pow(i / 255.0, 1.045);
        h = std::clamp((h - 0.5) * 1.012 + 0.5, 0.0, 1.0);
        long v = std::clamp(std::lround(h * 255.0), 0L, 255L);
        if (i >= 1 && i <= 254) {
            // The curve alone would round 254 up to 255, so the cap makes it 253; 128 already
            // falls to 124. Starting at 1 keeps i - 1 from going negative.
            v = std::min<long>(v, i - 1);
        }
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    }
    return table;
}

bool isUsableSum(double sum) noexcept {
    return std::isfinite(sum) && sum >= 0.0;
}

} // namespace

void buildLightResponseTable(std::array<double, kLightResponseSamples>& table) noexcept {
    for (std::size_t i = 0; i < table.size(); ++i) {
        // The curve is 0.72 * (1 - exp(-0.63 * amount)), so amount 1, at entry 64, gives about
        // 0.3365. expm1 keeps its precision for small amounts.
        table[i] = -0.72 * std::expm1(-(static_cast<double>(i) * 64.0 / 4096.0) * 0.6 * 1.0498687664041995);
    }
}

const std::array<std::uint8_t, 256>& vertexGammaTable() noexcept {
    static const std::array<std::uint8_t, 256> table = buildVertexGammaTable();
    return table;
}

const std::array<double, kLightResponseSamples>& lightResponseTable() noexcept {
    static const std::array<double, kLightResponseSamples> table = [] {
        std::array<double, kLightResponseSamples> built{};
        buildLightResponseTable(built);
        return built;
    }();
    return table;
}

std::uint8_t lightResponse(std::uint8_t channel, double amount, double factor) noexcept {
    if (!(amount > 0.0) || channel == 255 || !std::isfinite(factor)) {
        return channel;
    }
    const auto& t = lightResponseTable();
    double response = t[kLightResponseSamples - 1];
    // Below 64 the index is at most 4095, so reading i + 1 stays inside the table.
    if (amount < 64.0) {
        const double x = amount * 4096.0 / 64.0;
        const auto i = static_cast<std::size_t>(x);
        response = t[i] + (t[i + 1] - t[i]) * (x - static_cast<double>(i));
    }
    // A channel of 100 with amount 1 and factor 1 gains floor(155 * 0.3365) = 52 and becomes 152.
    const double raised = std::floor((255.0 - channel) * response * factor);
    return static_cast<std::uint8_t>(std::clamp(channel + raised, 0.0, 255.0));
}

LightAccumulation lightAtPoint(const NativeLightSet& set, const PrecisePoint& point,
                               const std::optional<PrecisePoint>& normal, bool normalIsUnit) noexcept {
    LightAccumulation sums;
    if (set.count == 0 || !isFinite(point)) {
        return sums;
    }
    PrecisePoint n;
    bool rejected = false;
    if (normal) {
        const double lengthSquared = dot(*normal, *normal);
        if (isFinite(*normal) && lengthSquared > kTiny) {
            n = *normal;
            if (!normalIsUnit) {
                const double length = std::sqrt(lengthSquared);
                n = {n.x / length, n.y / length, n.z / length};
            }
        } else {
            // Not an early return: flashlight and lamp spots ignore the normal and must still be
            // summed.
            rejected = true;
        }
    }
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(set.count, kNativeLightCapacity));
    for (std::size_t i = 0; i < count; ++i) {
        const NativeLight& light = set.lights[i];
        if (!isFinite(light.position) || !std::isfinite(light.radius) || !std::isfinite(light.intensity) ||
            !(light.radius > 0.0) || !(light.intensity > 0.0)) {
            continue;
        }
        const PrecisePoint toPoint{point.x - light.position.x, point.y - light.position.y,
                                   point.z - light.position.z};
        const double distanceSquared = dot(toPoint, toPoint);
        const double radiusSquared = light.radius * light.radius;
        if (!std::isfinite(distanceSquared) || distanceSquared >= radiusSquared) {
            continue;
        }
        const double falloff = 1.0 - distanceSquared / radiusSquared;
        double amount = falloff * falloff * light.intensity;
        bool toSpotSums = false;
        if (light.isSpot != 0) {
            // A spot needs a direction to the point and an inner cosine above the outer one; equal
            // cosines would divide by zero below.
            if (distanceSquared <= kTiny || !(light.coneOuterCos < light.coneInnerCos)) {
                continue;
            }
            const double distance = std::sqrt(distanceSquared);
            const double e = dot(light.direction, toPoint) / distance;
            // A direction that is not finite is no cone at all.
            if (!std::isfinite(e) || e <= light.coneOuterCos) {
                continue;
            }
            // Squared below for a soft rim: with cosines 0.5 outer and 0.9 inner, e = 0.7 gives s
            // = 0.5 and a quarter of the amount.
            const double s =
                std::clamp((e - light.coneOuterCos) / (light.coneInnerCos - light.coneOuterCos), 0.0, 1.0);
            amount *= s * s;
            // Spots of other kinds keep their cone but go to the main sums and are shaded by the
            // normal like point lights.
            toSpotSums = light.kind == kLightKindFlashlight || light.kind == kLightKindLampSpot;
        }
        if (normal && !toSpotSums) {
            if (rejected) {
                continue;
            }
            if (distanceSquared > kTiny) {
                const double distance = std::sqrt(distanceSquared);
                // Negated because toPoint runs away from the light, while this normal points out
                // of the surface.
                const double facing = -dot(n, toPoint) / distance;
                // Light reaches slightly round the edge: facing 0.44 gives f = 0.5 and half the
                // amount, facing 0 still about 3%, and from -0.12 down nothing.
                const double f = std::clamp((facing + 0.12) / 1.12, 0.0, 1.0);
                amount *= f * f * (3.0 - 2.0 * f);
            }
        }
        if (toSpotSums) {
            sums.spotRed += light.colour.x * amount;
            sums.spotGreen += light.colour.y * amount;
            sums.spotBlue += light.colour.z * amount;
        } else {
            sums.red += light.colour.x * amount;
            sums.green += light.colour.y * amount;
            sums.blue += light.colour.z * amount;
        }
    }
    return sums;
}

VertexColour applyVertexLighting(VertexColour colour, const LightAccumulation& light) noexcept {
    // One bad sum rejects the whole set, and the colour then skips the gamma as well.
    if (!isUsableSum(light.red) || !isUsableSum(light.green) || !isUsableSum(light.blue) ||
        !isUsableSum(light.spotRed) || !isUsableSum(light.spotGreen) || !isUsableSum(light.spotBlue)) {
        return colour;
    }
    // Rec. 709 luma in 8-bit fixed point: dark colours take less of the main light, full from half
    // brightness.
    const double k =
        std::clamp((54.0 * colour.r + 183.0 * colour.g + 19.0 * colour.b) / 256.0 / 128.0, 0.0, 1.0);
    const auto& gamma = vertexGammaTable();
    const auto channel = [&](std::uint8_t c, double main, double spot) {
        // Spot light works on the headroom the main light has left, and at full factor, so dark
        // colours take all of it. k comes from the colour before the gamma: grey 64 gives 0.5,
        // halving the main light's rise.
        return lightResponse(lightResponse(gamma[c], main, k), spot, 1.0);
    };
    return {channel(colour.r, light.red, light.spotRed), channel(colour.g, light.green, light.spotGreen),
            channel(colour.b, light.blue, light.spotBlue)};
}

} // namespace cx::game

namespace cx::platform {

game::VertexColour lightVertexColour(game::VertexColour base, const math::PrecisePoint& point,
                                     const game::NativeLightSet& set,
                                     const std::optional<math::PrecisePoint>& normal) noexcept {
    // Red sits in the low byte and the top byte stays 0, because addWorldLightTerm returns a
    // colour with its top bit set unchanged.
    std::uint32_t packed = base.r | std::uint32_t{base.g} << 8 | std::uint32_t{base.b} << 16;
    const std::int32_t distance = gWorldLightProjectionDistance;
    // A list longer than kMaxWorldLights is skipped as a whole, not cut short.
    if (gWorldLights.size() <= kMaxWorldLights && distance > 0 && game::light_vector::isFinite(point)) {
        for (const game::WorldLight& light : gWorldLights) {
            if (const std::optional<game::WorldLightProjection> projection =
                    game::projectThroughWorldLight(point, light, distance)) {
                packed = game::addWorldLightTerm(packed, light, *projection);
            }
        }
    }
    const game::VertexColour lit{static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
                                 static_cast<std::uint8_t>(packed >> 16)};
    if (gHasGuestFrame != 0) {
        return lit;
    }
    // The normal is used unscaled, so one of length 2 would double the facing value. An empty set
    // still gets the gamma, since its zero sums are usable.
    return game::applyVertexLighting(lit, game::lightAtPoint(set, point, normal, true));
}

} // namespace cx::platform
