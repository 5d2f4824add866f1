#pragma once

// The native lights that the models and the terrain are lit by beside the guest's own projected lights:
// lamps, beacons and fires of mission objects, fires, explosions and muzzle flashes of effects, the
// flashlight and the white spot lights of lamps. Each frame's candidates are turned into lights and ranked
// into sets of at most 32 (effects before spot lights before object lights, then the nearest to a reference
// point); a set lists its lights in input order, so the sums over it are the same however the ranking went.
// Nothing here allocates or throws: a candidate that is not usable yields no light. Main thread only.

#include "math/gte_matrix.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace cx::game {

// The profile kinds of the native lights.
inline constexpr std::uint8_t kLightKindLamp = 0;
inline constexpr std::uint8_t kLightKindBeacon = 1;     // blinking; colour and intensity come from the blink
inline constexpr std::uint8_t kLightKindFire = 2;       // object fires, steady effect fires, flame ribbons
inline constexpr std::uint8_t kLightKindMuzzle = 3;     // muzzle flashes
inline constexpr std::uint8_t kLightKindBlast = 4;      // fading fires and explosions
inline constexpr std::uint8_t kLightKindFlashlight = 5; // the player's flashlight (spot)
inline constexpr std::uint8_t kLightKindLampSpot = 6;   // white spot lights of lamp objects (spot)

// The base values of a light kind: colour 0..1 per channel, radius in world units, intensity.
struct LightProfile {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double radius = 0.0;
    double intensity = 0.0;

    bool operator==(const LightProfile&) const = default;
};

// The profile of a kind; a kind outside 0..6 has an all-zero profile.
LightProfile lightProfileForKind(std::uint8_t kind) noexcept;

struct NativeLight {
    std::uint8_t kind = 0;
    math::PrecisePoint position;
    math::PrecisePoint colour; // red, green, blue in x, y, z
    double radius = 0.0;
    double intensity = 0.0;
    math::PrecisePoint direction; // the unit axis of a spot light; zero for point lights
    double coneInnerCos = -1.0;   // cosines of the cone's inner and outer half-angles; -1 for point lights
    double coneOuterCos = -1.0;
    std::uint32_t sourceId = 0;
    std::uint8_t isEffect = 0;
    std::uint8_t isSpot = 0;

    bool operator==(const NativeLight&) const = default;
};

inline constexpr std::size_t kNativeLightCapacity = 32;
inline constexpr std::size_t kNearLightCapacity = 12;

// Up to 32 lights; entries from `count` on hold default lights.
struct NativeLightSet {
    std::array<NativeLight, kNativeLightCapacity> lights{};
    std::uint64_t count = 0;

    bool operator==(const NativeLightSet&) const = default;
};

// The frame's sets, rewritten at the start of every world build and read only later in the same build: the
// scene set around the camera eye (models and packet relighting), the terrain's nearest twelve of it, and the
// object lights around the player (actor ground shadows). Empty until the first build.
extern NativeLightSet gSceneLightSet;
extern NativeLightSet gTerrainLightSet;
extern NativeLightSet gPlayerLightSet;

// The light of a mission object.
struct ObjectLightCandidate {
    std::uint8_t kind = 0; // profile kind 0, 1 or 2
    math::PrecisePoint position;
    std::uint32_t objectIndex = 0;
    std::uint8_t valid = 0;
    std::uint8_t enabled = 0;
    std::uint8_t hasModel = 0;
    std::uint8_t hidden = 0;
    math::PrecisePoint tint; // red, green, blue
    std::uint8_t hasTint = 0;
    double radiusScale = 1.0;
    double intensityScale = 1.0;

    bool operator==(const ObjectLightCandidate&) const = default;
};

// The effect kinds of an effect candidate.
inline constexpr std::uint8_t kEffectLightMuzzleFlash = 0;
inline constexpr std::uint8_t kEffectLightFading = 3; // a fading fire or an explosion
inline constexpr std::uint8_t kEffectLightSteadyFire = 4;

// The light of an effect; it fades as remaining / total.
struct EffectLightCandidate {
    std::uint8_t type = 0;
    math::PrecisePoint position;
    std::uint32_t id = 0;
    double scale = 0.0; // size factor
    std::uint16_t remaining = 0;
    std::uint16_t total = 0;
    std::uint8_t active = 0;
    math::PrecisePoint tint;
    std::uint8_t hasTint = 0;
    double radiusScale = 1.0;
    double intensityScale = 1.0;

    bool operator==(const EffectLightCandidate&) const = default;
};

struct SpotLightSource {
    std::uint8_t kind = kLightKindFlashlight; // 5 or 6
    math::PrecisePoint position;
    math::PrecisePoint direction;
    std::uint32_t ownerAddress = 0; // the guest address of the transform record it came from
    std::uint8_t valid = 0;
    std::uint8_t enabled = 0;

    bool operator==(const SpotLightSource&) const = default;
};

// The light of a usable object candidate at frame sequence `sequence` (the guest frame counter): beacons
// blink and fires flicker with it.
std::optional<NativeLight> nativeLightFromObject(const ObjectLightCandidate& candidate,
                                                 std::uint64_t sequence) noexcept;
std::optional<NativeLight> nativeLightFromEffect(const EffectLightCandidate& candidate) noexcept;
std::optional<NativeLight> nativeLightFromSpot(const SpotLightSource& source) noexcept;

// The set of the best 32 lights of the inputs, taken as effects, then spot sources, then objects: a higher
// class (effect, spot, object) always wins, then the nearer to `reference`, then the earlier input. A
// reference point that is not finite gives an empty set.
NativeLightSet buildNativeLightSet(std::span<const ObjectLightCandidate> objects,
                                   std::span<const EffectLightCandidate> effects,
                                   const math::PrecisePoint& reference,
                                   std::span<const SpotLightSource> spots, std::uint64_t sequence) noexcept;
// The same set written into `out`, which must hold a set (blank lights from its count on, as every set built
// here has): the frame's sets are built in place, each chosen light moved once and only the places the old
// set used cleared.
void fillNativeLightSet(NativeLightSet& out, std::span<const ObjectLightCandidate> objects,
                        std::span<const EffectLightCandidate> effects, const math::PrecisePoint& reference,
                        std::span<const SpotLightSource> spots, std::uint64_t sequence) noexcept;

// The best 12 lights of `scene` by the same ranking around `point`, in their order within `scene`; object
// lights of kinds 3 and above take no part.
NativeLightSet selectNearLightSubset(const NativeLightSet& scene, const math::PrecisePoint& point) noexcept;
// The same subset written into `out`, which must hold a set as for fillNativeLightSet (`out` may be `scene`
// itself).
void fillNearLightSubset(NativeLightSet& out, const NativeLightSet& scene,
                         const math::PrecisePoint& point) noexcept;
// The same over gSceneLightSet.
NativeLightSet selectNearLightSubset(const math::PrecisePoint& point) noexcept;

} // namespace cx::game
