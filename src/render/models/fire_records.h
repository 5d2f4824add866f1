#pragma once

// The records the fire and flame drawing shares with the world passes: one CFIRE flame particle, the authored
// fire a guest effect belongs to, a light's glow tint and the scales of a guest flame sprite.

#include "math/gte_matrix.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace cx::platform {

// One flame particle of a fire emitter. Positions in world units, y down.
struct CfireParticle {
    std::array<std::int32_t, 3> position{};
    std::array<std::int32_t, 3> velocity{}; // x and z in units per tick, y in 1/4096 units per tick
    std::int32_t maxLife = 0;               // ticks
    std::int32_t life = 0;
    std::uint8_t family = 2;   // CFIRE animation family 1..4
    std::int32_t variant = -1; // the flame variant drawn; -1 chosen by the family
    // 0 sizes the flame volume, 1 scales its density, 2 its emission; 3 and 4 are carried along.
    std::array<double, 5> scales{1.0, 1.0, 1.0, 1.0, 1.0};
    std::uint8_t familyTwo = 0;
    std::uint8_t familyOne = 0;
    std::uint8_t anchored = 0;
    std::array<std::int32_t, 3> anchor{}; // the emitter origin the particle belongs to
    std::uint32_t seed = 0;
    std::uint8_t frame = 0;                          // animation frame 0..7
    double size = 456.0;                             // world units
    std::array<std::uint8_t, 3> tint{128, 128, 128}; // 128 is neutral

    bool operator==(const CfireParticle&) const = default;
};
static_assert(std::is_trivially_copyable_v<CfireParticle>);

// The mission object a fire belongs to, when one was found.
struct AuthoredFireObject {
    math::PrecisePoint position;
    std::uint32_t seed = 0;
    std::uint64_t objectIndex = 0;
    bool found = false;

    bool operator==(const AuthoredFireObject&) const = default;
};

// The tint of a glow or flame under a coloured light: each channel over the largest, and five brightness
// terms of the light's level (curve[0] is also the glow's size factor).
struct GlowTint {
    std::array<double, 3> ratio{}; // red, green, blue
    std::array<double, 5> curve{};

    bool operator==(const GlowTint&) const = default;
};

// The five scale factors of a guest flame sprite, as a particle carries them.
struct FlameScales {
    std::array<double, 5> scale{1.0, 1.0, 1.0, 1.0, 1.0};

    bool operator==(const FlameScales&) const = default;
};

} // namespace cx::platform
