/*
 * Finds one shadow direction for a receiver from the point lights around it, eases that direction
 * over frames, and moves caster points along it onto a plane. Light vectors run from the light
 * into the surface and the normals point the same way, so a positive dot product means light that
 * reaches the receiving side. The functions share no state: a computed direction can go into the
 * smoothing, whose returned state is the caller's to keep and pass back.
 */
#include "render/world/lighting/shadow_light.h"

#include "render/world/lighting/light_vector.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace cx::game {

namespace {

using math::PrecisePoint;
using namespace light_vector;

// A floor for lengths, but also for the strongest weight and the part along the normal.
// isUsableShadowLightDirection compares it with a squared length, so there it stands for a length
// of 0.001.
constexpr double kMinLength = 1e-6;

bool isUsableLength(double l) noexcept {
    return std::isfinite(l) && l > kMinLength;
}

struct ShadowCandidate {
    PrecisePoint travel; // unit vector from the light to the point
    double weight;
    std::uint32_t sourceId;
    std::uint8_t kind;
};

} // namespace

ShadowLightDirection computeShadowLightDirection(const NativeLightSet& set, const PrecisePoint& point,
                                                 const PrecisePoint& reference) noexcept {
    const ShadowLightDirection fallback;
    if (!isFinite(point) || !isFinite(reference)) {
        return fallback;
    }
    const double referenceLength = length(reference);
    if (!isUsableLength(referenceLength)) {
        return fallback;
    }
    const PrecisePoint n = scaled(reference, 1.0 / referenceLength);

    std::array<ShadowCandidate, kNativeLightCapacity> candidates{};
    std::size_t count = 0;
    double strongest = 0.0;
    const std::size_t lights =
        static_cast<std::size_t>(std::min<std::uint64_t>(set.count, kNativeLightCapacity));
    for (std::size_t i = 0; i < lights; ++i) {
        const NativeLight& light = set.lights[i];
        if (light.isEffect != 0 || light.isSpot != 0 || !isFinite(light.position)) {
            continue;
        }
        // The kind's own profile: a shadow should not flicker with a fire or blink with a beacon.
        const LightProfile profile = lightProfileForKind(light.kind);
        if (!std::isfinite(profile.radius) || !std::isfinite(profile.intensity) || !(profile.radius > 0.0) ||
            !(profile.intensity > 0.0)) {
            continue;
        }
        const PrecisePoint v = minus(point, light.position);
        const double distanceSquared = dot(v, v);
        const double radiusSquared = profile.radius * profile.radius;
        if (!std::isfinite(distanceSquared) || !(distanceSquared < radiusSquared)) {
            continue;
        }
        const double distance = std::sqrt(distanceSquared);
        if (distance <= kMinLength) {
            continue;
        }
        const PrecisePoint u = scaled(v, 1.0 / distance);
        const double facing = dot(u, n);
        // Light more than about 81 degrees off the normal is dropped; the negated form drops NaN
        // too.
        if (!(facing > 0.16)) {
            continue;
        }
        const double falloff = 1.0 - distanceSquared / radiusSquared;
        const double luma =
            std::max(0.0, 0.2126 * profile.red + 0.7152 * profile.green + 0.0722 * profile.blue);
        // At half the radius the falloff is 0.75, which squared leaves 0.5625. The facing factor
        // runs from 1 for head-on light down to about 0.45 at the 0.16 limit.
        const double weight = falloff * falloff * profile.intensity * luma * (0.65 * facing + 0.35);
        if (!std::isfinite(weight) || !(weight > 0.0)) {
            continue;
        }
        candidates[count++] = {u, weight, light.sourceId, light.kind};
        strongest = std::max(strongest, weight);
    }
    if (count == 0 || !std::isfinite(strongest) || strongest <= kMinLength) {
        return fallback;
    }
    // A fixed order of the sums, whatever order the set ranked its lights in.
    // Insertion sort, which keeps equal keys in set order and, unlike std::stable_sort, allocates nothing.
    const auto before = [](const ShadowCandidate& a, const ShadowCandidate& b) {
        return a.sourceId != b.sourceId ? a.sourceId < b.sourceId : a.kind < b.kind;
    };
    for (std::size_t i = 1; i < count; ++i) {
        const ShadowCandidate candidate = candidates[i];
        std::size_t j = i;
        for (; j > 0 && before(candidate, candidates[j - 1]); --j) {
            candidates[j] = candidates[j - 1];
        }
        candidates[j] = candidate;
    }

    // The default direction joins as a light of weight 0.05, which pulls faint lighting toward it
    // and keeps the total above zero. A single light of weight 0.45 makes up 0.45 / 0.5 = 90% of
    // the average.
    PrecisePoint sum = scaled(kDefaultShadowLightDirection, 0.05);
    double total = 0.05;
    for (std::size_t i = 0; i < count; ++i) {
        // Lights below 8% of the strongest drop out; from 30% they count fully.
        const double s = std::clamp((candidates[i].weight / strongest - 0.08) / 0.22, 0.0, 1.0);
        // Smoothstep between the two limits, so a light fades in or out without a jump: at 19% of
        // the strongest, s is 0.11 / 0.22 = 0.5 and half the weight counts.
        const double k = s * s * (3.0 - 2.0 * s) * candidates[i].weight;
        sum = plus(sum, scaled(candidates[i].travel, k));
        total += k;
    }
    const PrecisePoint average = scaled(sum, 1.0 / total);
    // Each light kept faces the surface, but the default direction may not, so weak lights can
    // leave an average with no part along the normal.
    const double along = dot(average, n);
    if (!std::isfinite(along) || along <= kMinLength) {
        return fallback;
    }
    PrecisePoint tangent = minus(average, scaled(n, along));
    const double tangentLength = length(tangent);
    // Only the sideways part is shortened: with 0.5 along the normal and 0.8 sideways, the latter
    // becomes 0.85 * 0.5 = 0.425.
    if (std::isfinite(tangentLength) && tangentLength > 0.85 * along && tangentLength > kMinLength) {
        tangent = scaled(tangent, 0.85 * along / tangentLength);
    }
    const PrecisePoint d = plus(scaled(n, along), tangent);
    const double dLength = length(d);
    if (!isUsableLength(dLength)) {
        return fallback;
    }
    // The strength follows the strongest single light, not the sum: 0.1 gives 0.265, and the cap
    // is reached from about 0.28.
    return {scaled(d, 1.0 / dLength), std::clamp(0.85 * strongest + 0.18, 0.18, 0.42), true};
}

bool isUsableShadowLightDirection(const ShadowLightDirection& d) noexcept {
    return isFinite(d.direction) && std::isfinite(d.strength) && dot(d.direction, d.direction) > kMinLength;
}

ShadowLightState smoothShadowLightDirection(const std::optional<ShadowLightState>& state,
                                            const ShadowLightDirection& direction,
                                            std::uint64_t frame) noexcept {
    const ShadowLightDirection target =
        isUsableShadowLightDirection(direction) ? direction : ShadowLightDirection{};
    if (!state || frame < state->frame || !isUsableShadowLightDirection(state->current)) {
        return {target, target, frame};
    }
    if (frame == state->frame) {
        return *state;
    }
    const double m = static_cast<double>(std::min<std::uint64_t>(frame - state->frame, 20));
    // Compounds a step of 32% per frame for the direction and 40% for the strength, so skipped
    // frames catch up: after two frames the strength has closed 1 - 0.6 * 0.6 = 64% of its gap.
    const double alpha = 1.0 - std::pow(1.0 - 0.32, m);
    const double beta = 1.0 - std::pow(0.6, m);
    const PrecisePoint& from = state->current.direction;
    const PrecisePoint blend{std::lerp(from.x, target.direction.x, alpha),
                             std::lerp(from.y, target.direction.y, alpha),
                             std::lerp(from.z, target.direction.z, alpha)};
    const double blendLength = length(blend);
    ShadowLightDirection next;
    // Nearly opposite directions can cancel to almost nothing, which cannot be normalised, so the
    // target is taken at once.
    next.direction = isUsableLength(blendLength) ? scaled(blend, 1.0 / blendLength) : target.direction;
    next.strength = std::lerp(state->current.strength, target.strength, beta);
    next.valid = target.valid;
    return {state->current, next, frame};
}

std::optional<ShadowPointProjection> projectShadowPoint(const PrecisePoint& caster,
                                                        const PrecisePoint& planePoint,
                                                        const PrecisePoint& planeNormal,
                                                        const PrecisePoint& light) noexcept {
    if (!isFinite(caster) || !isFinite(planePoint) || !isFinite(planeNormal) || !isFinite(light)) {
        return std::nullopt;
    }
    const double normalLength = length(planeNormal);
    const double lightLength = length(light);
    if (!isUsableLength(normalLength) || !isUsableLength(lightLength)) {
        return std::nullopt;
    }
    const PrecisePoint n = scaled(planeNormal, 1.0 / normalLength);
    const PrecisePoint l = scaled(light, 1.0 / lightLength);
    const double c = dot(n, l);
    // Bounds the division by c, which would stretch the shift without limit as the light nears the
    // plane; 0.08 is about 85 degrees off the normal.
    if (!std::isfinite(c) || !(c > 0.08)) {
        return std::nullopt;
    }
    // Positive for a caster in front of the plane. One behind it gets t clamped to 0 and so moves
    // straight back along the normal with no sideways shift.
    const double distance = dot(minus(planePoint, caster), n);
    double t = distance / c;
    if (!std::isfinite(t)) {
        return std::nullopt;
    }
    t = std::clamp(t, 0.0, 960.0);
    // With distance 100 and c 0.6, t is 166.7 and the in-plane part 0.8 * 166.7 = 133.3, which the
    // limit cuts to 85.
    PrecisePoint lateral = scaled(minus(l, scaled(n, c)), t);
    const double lateralLength = length(lateral);
    const double limit = 0.85 * std::fabs(distance);
    if (std::isfinite(lateralLength) && lateralLength > limit && lateralLength > kMinLength) {
        lateral = scaled(lateral, limit / lateralLength);
    }
    return ShadowPointProjection{minus(plus(plus(caster, scaled(n, distance)), lateral), scaled(n, 3.0))};
}

} // namespace cx::game
