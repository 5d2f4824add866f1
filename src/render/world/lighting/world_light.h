#pragma once

// The guest's projected lights as the frame's lighting evaluates them: each is a fixed-point transform from
// the world into the light's space and a footprint whose level falls off with the projected position and the
// depth there, evaluated per vertex with the GTE's own arithmetic (vertex_lighting.h). The frame's lighting
// step rebuilds the list once per presented frame; everything after it in the same world build reads it.

#include "math/gte_matrix.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace cx::game {

struct WorldLight {
    std::int16_t lightRotation[3][3]{}; // the light's orientation in the world, row by row, 4096 = 1.0
    std::int32_t lightPosition[3]{};    // the light's origin, world units
    std::uint32_t flags = 0;            // bit 0 turns the light about to face the other way
    std::int32_t brightness = 0;        // the level at the footprint's centre; above 0 for a usable light
    std::uint32_t spreadShift = 0;      // 0..31, applied to the projected footprint position
    std::uint32_t depthShift = 0;       // 0..31, applied to the depth term
    std::int32_t cutoff = 0;            // the smallest level that still lights a vertex, 0 or more
    std::uint32_t colourMask = 0;       // a packed colour (red in bits 0-7) below 2^24 masking the level
    std::int16_t viewRotation[3][3]{};  // the guest record's own world-to-light transform, carried along
    std::int32_t viewTranslation[3]{};
    std::uint8_t hasView = 0;
    std::int16_t inverseRotation[3][3]{}; // world to light space, 4096 = 1.0, row by row
    std::int32_t inverseTranslation[3]{};

    bool operator==(const WorldLight&) const = default;
};

// Bit 0 of WorldLight::flags.
inline constexpr std::uint32_t kWorldLightReversed = 1;

// Where a point lands in a light's space: the GTE's screen position (SX, SY, with no screen offset) and its
// depth SZ.
struct WorldLightProjection {
    std::int16_t x = 0;      // -1024..1023
    std::int16_t y = 0;      // -1024..1023
    std::uint16_t depth = 0; // 1..65535

    bool operator==(const WorldLightProjection&) const = default;
};

// The GTE's perspective transformation (RTPS) of a world point through the light's inverse transform with
// projection distance `h`, bit for bit as the console computes it: the point rounded to the nearest integer
// and taken as 16-bit vector terms, the GTE's divider. Nothing when `h` is outside 1..65535, a coordinate is
// not finite or outside 32 bits, or the point lies at or behind the light (depth 0).
std::optional<WorldLightProjection>
projectThroughWorldLight(const math::PrecisePoint& point, const WorldLight& light, std::int32_t h) noexcept;

// Adds one light's term to a packed colour (red in bits 0-7, green 8-15, blue 16-23): the level falls off
// with the footprint position and the depth; each channel adds the masked level, both with the lowest bit
// dropped, saturating at 255. Bits 24-31 pass through. A negative colour word, and a light whose shifts lie
// outside 0..31, leave the colour as it is.
std::uint32_t addWorldLightTerm(std::uint32_t colour, const WorldLight& light,
                                const WorldLightProjection& projection) noexcept;

} // namespace cx::game

namespace cx::platform {

// The frame's world lights, in the order of the snapshot's transform records.
extern std::vector<game::WorldLight> gWorldLights;

// The projection distance every world light projects with; 320 until the first frame stores the snapshot's
// (at least 1).
extern std::int32_t gWorldLightProjectionDistance;

// A longer list than the presentation frame can carry is not the guest's, and lights nothing.
inline constexpr std::size_t kMaxWorldLights = 850;

} // namespace cx::platform
