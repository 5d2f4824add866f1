#pragma once

// The lighting of one vertex colour at a world point, shared by the terrain, the models and the packet
// relighting: first the guest's projected world lights with the GTE's own arithmetic, then, for a frame that
// was not captured from a guest frame, the native lights of a set, the vertex gamma and the exposure curve.
// Nothing here allocates or throws; unusable numbers fall back to defined colours. The two curve tables are
// built once, on first use, safely from any thread. Main thread only otherwise.

#include "math/gte_matrix.h"
#include "render/world/lighting/native_light_set.h"

#include <array>
#include <cstdint>
#include <optional>

namespace cx::game {

struct VertexColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    bool operator==(const VertexColour&) const = default;
};

// The native light reaching a point: the main sums, then the sums of the flashlight and lamp spot lights,
// which ignore the surface's facing and are added after the main light.
struct LightAccumulation {
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    double spotRed = 0.0;
    double spotGreen = 0.0;
    double spotBlue = 0.0;

    bool operator==(const LightAccumulation&) const = default;
};

// The light of `set` at `point`. With a normal, point lights fade with the surface turning away from them; a
// normal that is given but not usable (not finite, or zero) lets no light but the spot sums reach the point.
// `normalIsUnit` skips normalising a normal known to be unit length. Zero sums for an empty set or a point
// that is not finite.
LightAccumulation lightAtPoint(const NativeLightSet& set, const math::PrecisePoint& point,
                               const std::optional<math::PrecisePoint>& normal, bool normalIsUnit) noexcept;

// The final colour: every channel through the vertex gamma, then raised towards 255 by the main light (less
// for dark colours) and by the spot light. A sum that is negative or not finite leaves the colour as it is.
VertexColour applyVertexLighting(VertexColour colour, const LightAccumulation& light) noexcept;

// Raises `channel` towards 255 by the exposure curve of `amount` (saturating at 64), scaled by `factor`
// (0..1): at most 72% of the headroom. An amount of 0 or less, or a channel of 255, is returned as it is.
std::uint8_t lightResponse(std::uint8_t channel, double amount, double factor) noexcept;

// The vertex gamma: every middle value at least one step darker, 0 and 255 kept.
const std::array<std::uint8_t, 256>& vertexGammaTable() noexcept;
// The exposure curve at light amounts 0, 1/64, ..., 64.
inline constexpr std::size_t kLightResponseSamples = 4097;
const std::array<double, kLightResponseSamples>& lightResponseTable() noexcept;
// Fills a table with the exposure curve; lightResponseTable() holds its result.
void buildLightResponseTable(std::array<double, kLightResponseSamples>& table) noexcept;

} // namespace cx::game

namespace cx::platform {

// Set by the frame renderer before each world build from the blended snapshot: the frame was captured from a
// guest frame, whose own colours are already lit, so the native lights and curves stay out.
extern std::uint8_t gHasGuestFrame;

// A vertex colour lit at `point`: the frame's world lights (gWorldLights, gWorldLightProjectionDistance) in
// list order, then, without a guest frame, `set` with the unit `normal` if one is given.
game::VertexColour lightVertexColour(game::VertexColour base, const math::PrecisePoint& point,
                                     const game::NativeLightSet& set,
                                     const std::optional<math::PrecisePoint>& normal) noexcept;

} // namespace cx::platform
