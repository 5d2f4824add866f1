#include "render/world/lighting/native_light_set.h"

#include "render/world/lighting/light_vector.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cx::game {

NativeLightSet gSceneLightSet;
NativeLightSet gTerrainLightSet;
NativeLightSet gPlayerLightSet;

namespace {

using light_vector::isFinite;
using math::PrecisePoint;

// Scales and tints outside these bounds are taken for garbage and leave the profile alone.
bool isUsableScale(double scale) noexcept {
    return std::isfinite(scale) && scale >= 0.0625 && scale <= 8.0;
}
bool isUsableTintChannel(double channel) noexcept {
    return std::isfinite(channel) && channel >= 0.0 && channel <= 2.0;
}

// A candidate's own colour, radius scale and intensity scale. A tint that is not usable drops the scales too.
template <class Candidate>
void applyOverrides(const Candidate& c, PrecisePoint& colour, double& radius, double& intensity) noexcept {
    if (!isUsableScale(c.radiusScale) || !isUsableScale(c.intensityScale)) {
        return;
    }
    if (c.hasTint != 0) {
        if (!isUsableTintChannel(c.tint.x) || !isUsableTintChannel(c.tint.y) ||
            !isUsableTintChannel(c.tint.z)) {
            return;
        }
        colour = c.tint;
    }
    radius *= c.radiusScale;
    intensity *= c.intensityScale;
}

// The fire flicker's hash of the half-rate sequence and the object, 0..1.
double fireFlicker(std::uint64_t sequence, std::uint32_t objectIndex) noexcept {
    std::uint32_t h = static_cast<std::uint32_t>(sequence >> 1) * 0x9E3779B9u ^ objectIndex;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return static_cast<double>(h & 0xFFFF) / 65535.0;
}

int rankClass(const NativeLight& light) noexcept {
    return light.isEffect != 0 ? 3 : light.isSpot != 0 ? 2 : 1;
}

double squaredDistance(const PrecisePoint& a, const PrecisePoint& b) noexcept {
    const PrecisePoint v = light_vector::minus(a, b);
    const double d = light_vector::dot(v, v);
    // A distance that cannot be measured ranks as the farthest, never as an unordered value.
    return std::isnan(d) ? std::numeric_limits<double>::infinity() : d;
}

// The ranking of a set, kept on small keys (class, squared distance, input number) apart from the lights: the
// caller keeps each held light in the storage place `offer` names, so a chosen light is moved once and never
// a whole set. The worst held light is looked for again only after a replacement, since only a replacement
// changes it; while none happened the places stand in input order as the lights came.
template <std::size_t Capacity>
class LightRanking {
public:
    static constexpr std::size_t kNotHeld = Capacity;

    explicit LightRanking(const PrecisePoint& reference) noexcept
        : reference_(reference) {}

    // The storage place the light takes, or kNotHeld.
    std::size_t offer(const NativeLight& light, std::uint32_t input) noexcept {
        const Key key{squaredDistance(light.position, reference_), input, rankClass(light)};
        if (count_ < Capacity) {
            keys_[count_] = key;
            return count_++;
        }
        if (!worstKnown_) {
            worst_ = 0;
            for (std::size_t i = 1; i < count_; ++i) {
                if (isWorse(keys_[i], keys_[worst_])) {
                    worst_ = i;
                }
            }
            worstKnown_ = true;
        }
        const Key& w = keys_[worst_];
        if (key.rank > w.rank || (key.rank == w.rank && key.distance < w.distance)) {
            keys_[worst_] = key;
            replaced_ = true;
            worstKnown_ = false;
            return worst_;
        }
        return kNotHeld;
    }

    std::size_t count() const noexcept { return count_; }
    bool replaced() const noexcept { return replaced_; }
    std::uint32_t input(std::size_t place) const noexcept { return keys_[place].input; }

    // The storage places in input order: an insertion sort of at most 32 small indices.
    std::array<std::uint8_t, Capacity> placesByInput() const noexcept {
        std::array<std::uint8_t, Capacity> from;
        for (std::size_t i = 0; i < count_; ++i) {
            std::size_t j = i;
            for (; j > 0 && keys_[from[j - 1]].input > keys_[i].input; --j) {
                from[j] = from[j - 1];
            }
            from[j] = static_cast<std::uint8_t>(i);
        }
        return from;
    }

private:
    struct Key {
        double distance;
        std::uint32_t input;
        int rank;
    };

    static bool isWorse(const Key& a, const Key& b) noexcept {
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        if (a.distance != b.distance) {
            return a.distance > b.distance;
        }
        return a.input > b.input;
    }

    static_assert(Capacity <= kNativeLightCapacity && Capacity <= 64);

    PrecisePoint reference_;
    std::array<Key, Capacity> keys_;
    std::size_t count_ = 0;
    std::size_t worst_ = 0;
    bool worstKnown_ = false;
    bool replaced_ = false;
};

// Moves the first `count` lights so that place i holds the one that was at from[i], along the cycles of that
// permutation with one light held aside.
template <std::size_t Capacity>
void permuteLights(NativeLightSet& set, const std::array<std::uint8_t, Capacity>& from,
                   std::size_t count) noexcept {
    std::uint64_t placed = 0;
    for (std::size_t start = 0; start < count; ++start) {
        if ((placed >> start & 1) != 0 || from[start] == start) {
            continue;
        }
        const NativeLight held = set.lights[start];
        std::size_t at = start;
        while (from[at] != start) {
            set.lights[at] = set.lights[from[at]];
            placed |= std::uint64_t{1} << at;
            at = from[at];
        }
        set.lights[at] = held;
        placed |= std::uint64_t{1} << at;
    }
}

// Ends a set built in place: clears the places after its new lights that it used before (the places past a
// set's count are blank already, and clearing all 32 of the frame's three sets would cost more than their
// ranking) and sets the count.
void finishSet(NativeLightSet& set, std::size_t count, std::size_t previous) noexcept {
    static constexpr NativeLight kBlank{};
    for (std::size_t i = count; i < previous; ++i) {
        set.lights[i] = kBlank;
    }
    set.count = count;
}

std::size_t usedPlaces(const NativeLightSet& set) noexcept {
    return static_cast<std::size_t>(std::min<std::uint64_t>(set.count, kNativeLightCapacity));
}

} // namespace

LightProfile lightProfileForKind(std::uint8_t kind) noexcept {
    switch (kind) {
    case kLightKindLamp:
        return {1.0, 0.82, 0.58, 1148.0, 0.18};
    case kLightKindBeacon:
        // One unit in the last place below 623.2, as the beacon's radius has always been.
        return {0.48, 0.58, 1.0, std::nextafter(623.2, 0.0), 0.1};
    case kLightKindFire:
        return {1.0, 0.36, 0.08, 754.4, 0.16};
    case kLightKindMuzzle:
        return {1.0, 0.78, 0.42, 861.0, 0.78};
    case kLightKindBlast:
        return {1.0, 0.43, 0.1, 1804.0, 0.34};
    case kLightKindFlashlight:
        return {1.0, 1.0, 1.0, 2800.0, 0.62};
    case kLightKindLampSpot:
        return {1.0, 1.0, 1.0, 5200.0, 1.25};
    default:
        return {};
    }
}

std::optional<NativeLight> nativeLightFromObject(const ObjectLightCandidate& c,
                                                 std::uint64_t sequence) noexcept {
    if (c.valid == 0 || c.enabled == 0 || c.hasModel == 0 || c.hidden != 0 || c.kind > kLightKindFire ||
        !isFinite(c.position)) {
        return std::nullopt;
    }
    const LightProfile profile = lightProfileForKind(c.kind);
    PrecisePoint colour{profile.red, profile.green, profile.blue};
    double radius = profile.radius;
    double intensity = profile.intensity;
    if (c.kind == kLightKindBeacon) {
        // Red and blue alternate every two sequence steps (0.2 s at the guest's 20 Hz), bright and dim every
        // step; the object index staggers neighbouring beacons.
        const std::uint64_t phase = ((sequence >> 1) + c.objectIndex) & 3;
        colour = phase == 1 || phase == 2 ? PrecisePoint{1.0, 0.1, 0.06} : PrecisePoint{0.08, 0.22, 1.0};
        intensity = phase == 0 || phase == 2 ? 0.22 : 0.13;
    } else if (c.kind == kLightKindFire) {
        const double u = fireFlicker(sequence, c.objectIndex);
        radius *= 0.92 + 0.12 * u;
        intensity *= 0.78 + 0.34 * u;
    }
    applyOverrides(c, colour, radius, intensity);
    NativeLight light;
    light.kind = c.kind;
    light.position = c.position;
    light.colour = colour;
    light.radius = radius;
    light.intensity = intensity;
    light.sourceId = c.objectIndex;
    return light;
}

std::optional<NativeLight> nativeLightFromEffect(const EffectLightCandidate& c) noexcept {
    if (c.active == 0 || !isFinite(c.position) || !std::isfinite(c.scale) || !(c.scale > 0.0) ||
        c.total == 0 || c.remaining == 0 || c.remaining > c.total) {
        return std::nullopt;
    }
    std::uint8_t kind = kLightKindMuzzle;
    switch (c.type) {
    case kEffectLightMuzzleFlash:
        kind = kLightKindMuzzle;
        break;
    case 1:
    case 2:
        return std::nullopt;
    case kEffectLightFading:
        kind = kLightKindBlast;
        break;
    case kEffectLightSteadyFire:
        kind = kLightKindFire;
        break;
    default:
        kind = kLightKindMuzzle;
        break;
    }
    const LightProfile profile = lightProfileForKind(kind);
    PrecisePoint colour{profile.red, profile.green, profile.blue};
    double radius = profile.radius;
    double intensity = profile.intensity;
    applyOverrides(c, colour, radius, intensity);
    const double size = std::sqrt(std::clamp(c.scale, 0.25, 4.0));
    const double fade =
        kind == kLightKindFire
            ? 1.0
            : std::clamp(static_cast<double>(c.remaining) / static_cast<double>(c.total), 0.0, 1.0);
    NativeLight light;
    light.kind = kind;
    light.position = c.position;
    light.colour = colour;
    light.radius = size * radius;
    light.intensity = size * intensity * fade;
    light.sourceId = c.id;
    light.isEffect = 1;
    return light;
}

std::optional<NativeLight> nativeLightFromSpot(const SpotLightSource& s) noexcept {
    if ((s.kind != kLightKindFlashlight && s.kind != kLightKindLampSpot) || s.valid == 0 || s.enabled == 0 ||
        !isFinite(s.position) || !isFinite(s.direction)) {
        return std::nullopt;
    }
    const double length = light_vector::length(s.direction);
    if (!std::isfinite(length) || !(length > 1e-6)) {
        return std::nullopt;
    }
    const LightProfile profile = lightProfileForKind(s.kind);
    NativeLight light;
    light.kind = s.kind;
    light.position = s.position;
    light.colour = {profile.red, profile.green, profile.blue};
    light.radius = profile.radius;
    light.intensity = profile.intensity;
    light.direction = {s.direction.x / length, s.direction.y / length, s.direction.z / length};
    if (s.kind == kLightKindLampSpot) {
        light.coneInnerCos = 0.9762960071; // 12.5 degrees
        light.coneOuterCos = 0.906307787;  // 25 degrees
    } else {
        light.coneInnerCos = 0.9612616959; // 16 degrees
        light.coneOuterCos = 0.8829475929; // 28 degrees
    }
    light.sourceId = s.ownerAddress;
    light.isSpot = 1;
    return light;
}

void fillNativeLightSet(NativeLightSet& out, std::span<const ObjectLightCandidate> objects,
                        std::span<const EffectLightCandidate> effects, const PrecisePoint& reference,
                        std::span<const SpotLightSource> spots, std::uint64_t sequence) noexcept {
    const std::size_t previous = usedPlaces(out);
    if (!isFinite(reference)) {
        finishSet(out, 0, previous);
        return;
    }
    LightRanking<kNativeLightCapacity> ranking(reference);
    const auto take = [&](const std::optional<NativeLight>& light, std::uint32_t input) {
        if (light) {
            const std::size_t place = ranking.offer(*light, input);
            if (place != ranking.kNotHeld) {
                out.lights[place] = *light;
            }
        }
    };
    // Every input takes a number, whether or not it gives a light, so the numbers follow the input lists.
    std::uint32_t input = 0;
    for (const EffectLightCandidate& effect : effects) {
        take(nativeLightFromEffect(effect), input++);
    }
    for (const SpotLightSource& spot : spots) {
        take(nativeLightFromSpot(spot), input++);
    }
    for (const ObjectLightCandidate& object : objects) {
        take(nativeLightFromObject(object, sequence), input++);
    }
    if (ranking.replaced()) {
        permuteLights(out, ranking.placesByInput(), ranking.count());
    }
    finishSet(out, ranking.count(), previous);
}

NativeLightSet buildNativeLightSet(std::span<const ObjectLightCandidate> objects,
                                   std::span<const EffectLightCandidate> effects,
                                   const PrecisePoint& reference, std::span<const SpotLightSource> spots,
                                   std::uint64_t sequence) noexcept {
    NativeLightSet set;
    fillNativeLightSet(set, objects, effects, reference, spots, sequence);
    return set;
}

void fillNearLightSubset(NativeLightSet& out, const NativeLightSet& scene,
                         const PrecisePoint& point) noexcept {
    const std::size_t sceneCount = usedPlaces(scene);
    const std::size_t previous = usedPlaces(out);
    if (!isFinite(point)) {
        finishSet(out, 0, previous);
        return;
    }
    // Only the keys are ranked; the chosen lights are copied from the scene set at the end, in its order.
    LightRanking<kNearLightCapacity> ranking(point);
    for (std::size_t i = 0; i < sceneCount; ++i) {
        const NativeLight& light = scene.lights[i];
        if (light.isEffect == 0 && light.isSpot == 0 && light.kind >= kLightKindMuzzle) {
            continue;
        }
        ranking.offer(light, static_cast<std::uint32_t>(i));
    }
    const std::size_t count = ranking.count();
    // The k-th chosen scene index is k or more, so even when `out` is `scene` no light is overwritten before
    // it is copied.
    const auto copy = [&](std::size_t k, std::size_t from) {
        if (&out.lights[k] != &scene.lights[from]) {
            out.lights[k] = scene.lights[from];
        }
    };
    if (ranking.replaced()) {
        const std::array<std::uint8_t, kNearLightCapacity> places = ranking.placesByInput();
        for (std::size_t k = 0; k < count; ++k) {
            copy(k, ranking.input(places[k]));
        }
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            copy(k, ranking.input(k));
        }
    }
    finishSet(out, count, previous);
}

NativeLightSet selectNearLightSubset(const NativeLightSet& scene, const PrecisePoint& point) noexcept {
    NativeLightSet set;
    fillNearLightSubset(set, scene, point);
    return set;
}

NativeLightSet selectNearLightSubset(const PrecisePoint& point) noexcept {
    return selectNearLightSubset(gSceneLightSet, point);
}

} // namespace cx::game
