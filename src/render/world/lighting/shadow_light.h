#pragma once

// The light that ground shadows are cast by: the dominant direction of a native light set at a point, leaning
// at most about 40 degrees from the receiving surface's normal, smoothed from frame to frame per receiver,
// and the projection of caster points along it onto the receiving plane. Every failed check gives a defined
// fallback (the default direction, or no point), never an error. Nothing allocates.

#include "math/gte_matrix.h"
#include "render/world/lighting/native_light_set.h"

#include <cstdint>
#include <optional>

namespace cx::game {

// Mostly along +y, the way flat ground receives.
inline constexpr math::PrecisePoint kDefaultShadowLightDirection{0.2971125411, 0.9284766909, 0.2228344058};
inline constexpr double kDefaultShadowStrength = 0.16;

// A unit direction when valid; an invalid one still carries the default direction and strength.
struct ShadowLightDirection {
    math::PrecisePoint direction = kDefaultShadowLightDirection;
    double strength = kDefaultShadowStrength;
    bool valid = false;

    bool operator==(const ShadowLightDirection&) const = default;
};

// A receiver's smoothing state; callers draw with `current`.
struct ShadowLightState {
    ShadowLightDirection previous;
    ShadowLightDirection current;
    std::uint64_t frame = 0; // of the last update

    bool operator==(const ShadowLightState&) const = default;
};

struct ShadowPointProjection {
    math::PrecisePoint point;

    bool operator==(const ShadowPointProjection&) const = default;
};

// The dominant light of the set's point lights at `point`, by their profiles, for a surface whose normal
// `reference` points into it ((0, 1, 0) for flat ground), and a shadow strength of 0.18..0.42.
ShadowLightDirection computeShadowLightDirection(const NativeLightSet& set, const math::PrecisePoint& point,
                                                 const math::PrecisePoint& reference) noexcept;

// Finite components and strength and a length that is not (nearly) zero; the valid flag is not looked at.
bool isUsableShadowLightDirection(const ShadowLightDirection& direction) noexcept;

// The receiver's state after frame `frame` with the new direction: blended toward it by the frames passed
// (at most 20 count), or restarted at it when there was no state, it was unusable or the frame went back (a
// restore). The same frame again changes nothing.
ShadowLightState smoothShadowLightDirection(const std::optional<ShadowLightState>& state,
                                            const ShadowLightDirection& direction,
                                            std::uint64_t frame) noexcept;

// `caster` projected along `light` onto the plane through `planePoint` with normal `planeNormal` (both
// pointing into the surface), the sideways shift held to 0.85 of the caster's height, lifted 3 units off the
// plane. Nothing for unusable numbers or light grazing the plane.
std::optional<ShadowPointProjection> projectShadowPoint(const math::PrecisePoint& caster,
                                                        const math::PrecisePoint& planePoint,
                                                        const math::PrecisePoint& planeNormal,
                                                        const math::PrecisePoint& light) noexcept;

} // namespace cx::game
