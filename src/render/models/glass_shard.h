#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

// The model drawing's records that other subsystems hold or read before the drawers themselves exist.

namespace cx::platform {

// One flying triangle of a shattered glass object: its corners where the object broke, its motion and the
// texture of the mesh face it came from. The scene's texture residency keeps the face's page and palette
// resident while the shard flies.
struct GlassShard {
    struct Vertex {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        double u = 0.0; // texels
        double v = 0.0;

        bool operator==(const Vertex&) const = default;
    };

    std::array<Vertex, 3> vertices{}; // world units, y down
    std::array<double, 3> centre{};   // the average of the three corners
    std::array<double, 3> velocity{}; // world units per guest tick
    std::array<double, 3> spinAxis{}; // unit length
    double spinSpeed = 0.0;           // radians per tick
    std::uint16_t texturePage = 0;    // the face's texture-page word
    std::uint16_t clut = 0;           // the face's CLUT word
    std::uint8_t zone = 0;            // the object's drawing zone, which is its texture bank
    std::uint8_t active = 1;
    std::uint16_t age = 0;      // guest ticks since it broke off, saturating
    std::uint16_t lifetime = 0; // 24..34 ticks

    bool operator==(const GlassShard&) const = default;
};
static_assert(std::is_trivially_copyable_v<GlassShard>);

} // namespace cx::platform
