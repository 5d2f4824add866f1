/*
 * Computes a texture of density shapes from formulas, four bytes per texel, with each channel
 * holding its own picture. GR_BuildVolumetricDensityAtlas walks the cells; fillCell turns each
 * texel into a local point and asks a shape function for its density, and fillSlices adds a depth
 * per channel for the generic shapes. The flame, explosion and smoke shapes share one hashed
 * noise, which has no random state, so a rebuild repeats the same pattern.
 */
#include "platform/hal/render/effects/gr_volumetric_atlas.h"

#include "platform/hal/render/effects/gr_volumetric_pass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace {

constexpr int kCell = kGR_VolumetricAtlasCell;
constexpr int kSlices = 4;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// A point of a cell in the volume's local coordinates: x -1..1 left to right, y +1 (a flame's base, the
// cell's first row) to -1 (its tip), z from the slice.
struct Local {
    float x;
    float y;
    float z;
};

// The edges may be given in falling order, which turns the ramp round: from 1.0 to 0.55, a value
// of 1.0 gives 0, 0.775 gives 0.5 and 0.55 gives 1. They must differ, as their difference is the
// divisor.
float atlasSmoothstep(float edge0, float edge1, float value) {
    const float t = std::clamp((value - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Value noise over integer lattice points hashed to 0..1.
float lattice(int x, int y, int z) {
    // The casts to unsigned make negative lattice coordinates and overflowing products wrap in a
    // defined way.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(z) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFu) / 65535.0f;
}

float noise(float x, float y, float z) {
    // Floor, unlike a plain cast, keeps the fraction in 0..1 for negative coordinates: -0.3 falls
    // in cell -1 with fraction 0.7. The smoothed fractions then level the noise out at lattice
    // points, so cell borders show no creases.
    const int ix = static_cast<int>(std::floor(x));
    const int iy = static_cast<int>(std::floor(y));
    const int iz = static_cast<int>(std::floor(z));
    const float fx = atlasSmoothstep(0.0f, 1.0f, x - static_cast<float>(ix));
    const float fy = atlasSmoothstep(0.0f, 1.0f, y - static_cast<float>(iy));
    const float fz = atlasSmoothstep(0.0f, 1.0f, z - static_cast<float>(iz));
    const auto row = [&](int dy, int dz) {
        return std::lerp(lattice(ix, iy + dy, iz + dz), lattice(ix + 1, iy + dy, iz + dz), fx);
    };
    return std::lerp(std::lerp(row(0, 0), row(1, 0), fy), std::lerp(row(0, 1), row(1, 1), fy), fz);
}

// A Gaussian bump: 1 at the centre, about 0.14 at one radius, and never quite 0 further out.
float blob(const Local& p, float cx, float cy, float cz, float radius) {
    const float dx = (p.x - cx) / radius;
    const float dy = (p.y - cy) / radius;
    const float dz = (p.z - cz) / radius;
    return std::exp(-2.0f * (dx * dx + dy * dy + dz * dz));
}

// A flame: wide at its base, narrowing to the tip, licked by noise; sway bends it sideways towards the tip.
float flame(const Local& p, float sway, float seed) {
    const float h = std::clamp((1.0f - p.y) * 0.5f, 0.0f, 1.0f);
    // The half-width runs from 0.91 at the base (h = 0) to 0.06 at the tip. The added 0.06 keeps
    // the two edges of the falling ramp below apart when h is 1.
    const float width = 0.85f * std::pow(1.0f - h, 0.7f) + 0.06f;
    // Sway grows with the square of the height, so the base stays in place while the tip moves the
    // full amount.
    const float across = std::hypot(p.x - sway * h * h, p.z * 0.9f);
    // Ranges over 0.75..1.25 and is capped at 1 below, so the noise only thins the flame where it
    // is under 0.5.
    const float licks = 0.75f + 0.5f * noise(p.x * 3.0f + seed, p.y * 4.0f, p.z * 3.0f);
    return atlasSmoothstep(width, width * 0.35f, across) * (1.0f - atlasSmoothstep(0.78f, 1.0f, h)) *
           std::min(licks, 1.0f);
}

float fireSlice(const Local& p) {
    return flame(p, 0.0f, 0.0f);
}

float explosionSlice(const Local& p) {
    const float r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // Added to the radius, the noise can only pull the ball's edge inwards, by up to 0.2, so the
    // shape stays within radius 1.
    const float lumps = 0.2f * noise(p.x * 3.5f + 11.0f, p.y * 3.5f, p.z * 3.5f);
    return atlasSmoothstep(1.0f, 0.55f, r + lumps);
}

float smokeSlice(const Local& p) {
    // Taking the largest puff instead of the sum keeps the density at 1 or less where puffs
    // overlap.
    const float body = std::max({blob(p, -0.3f, 0.2f, 0.0f, 0.7f), blob(p, 0.3f, 0.3f, -0.1f, 0.65f),
                                 blob(p, 0.05f, -0.3f, 0.1f, 0.75f)});
    return body * (0.7f + 0.3f * noise(p.x * 4.0f + 5.0f, p.y * 4.0f, p.z * 4.0f));
}

float paleSmokeSlice(const Local& p) {
    return std::max(blob(p, 0.0f, 0.1f, 0.0f, 0.8f), blob(p, 0.25f, -0.35f, 0.0f, 0.55f)) *
           (0.8f + 0.2f * noise(p.x * 2.5f + 9.0f, p.y * 2.5f, p.z * 2.5f));
}

// A lamp's glow: a round falloff with six soft rays.
float haloSlice(const Local& p) {
    const float r2 = p.x * p.x + p.y * p.y + p.z * p.z;
    // The cosine peaks six times per turn, and the factor stays within 0.6..1, so the glow dims
    // between rays but does not break up.
    const float rays = 0.8f + 0.2f * std::cos(6.0f * std::atan2(p.y, p.x));
    return std::exp(-3.0f * r2) * rays;
}

// Retail explosion frame 0..11: a burst whose ring grows and thins.
float explosionFrame(const Local& p, int frame) {
    const float life = static_cast<float>(frame) / 11.0f;
    const float r = std::hypot(p.x, p.y);
    // Frame 0 has a ring of radius 0.2, thickness 0.35 and a full core; by frame 11 the radius is
    // 0.9, the thickness 0.15 and the core gone.
    const float ring = 0.2f + 0.7f * life;
    const float thickness = 0.35f - 0.2f * life;
    const float core = (1.0f - life) * atlasSmoothstep(ring, 0.0f, r);
    return std::max(atlasSmoothstep(thickness, 0.0f, std::fabs(r - ring)), core);
}

// Retail fire frame 0..15: the flame swaying through one cycle.
float fireFrame(const Local& p, int frame) {
    // Dividing by 16 and not 15 makes the sway cyclic: frame 4 leans furthest one way, frame 12
    // the other, and a frame 16 would lean like frame 0.
    const float phase = static_cast<float>(frame) / 16.0f * kTwoPi;
    return flame({p.x, p.y, 0.0f}, 0.3f * std::sin(phase), static_cast<float>(frame) * 0.37f);
}

std::uint8_t toByte(float density) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(density, 0.0f, 1.0f) * 255.0f));
}

// Fills a cell: channel c of each texel gets shape(p, c).
template <typename Shape>
void fillCell(std::vector<std::uint8_t>& pixels, int column, int row, Shape shape) {
    for (int y = 0; y < kCell; ++y) {
        for (int x = 0; x < kCell; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / kCell;
            const float v = (static_cast<float>(y) + 0.5f) / kCell;
            // Byte index of the texel's first channel. There is no bounds check, so column and row
            // must name a cell inside the atlas.
            const std::size_t at = (static_cast<std::size_t>(row * kCell + y) * kGR_VolumetricAtlasWidth +
                                    std::size_t(column * kCell + x)) *
                                   4;
            for (int channel = 0; channel < kSlices; ++channel) {
                pixels[at + std::size_t(channel)] =
                    toByte(shape(Local{2.0f * u - 1.0f, 1.0f - 2.0f * v, 0.0f}, channel));
            }
        }
    }
}

// A generic cell: the channels are slices at local z -0.75, -0.25, 0.25 and 0.75.
template <typename Slice>
void fillSlices(std::vector<std::uint8_t>& pixels, int column, int row, Slice slice) {
    fillCell(pixels, column, row, [slice](Local p, int channel) {
        p.z = -0.75f + 0.5f * static_cast<float>(channel);
        return slice(p);
    });
}

} // namespace

std::vector<std::uint8_t> GR_BuildVolumetricDensityAtlas() {
    std::vector<std::uint8_t> pixels(std::size_t(kGR_VolumetricAtlasWidth) * kGR_VolumetricAtlasHeight * 4,
                                     0);
    fillSlices(pixels, 0, 2, fireSlice);
    fillSlices(pixels, 1, 2, explosionSlice);
    fillSlices(pixels, 2, 2, smokeSlice);
    fillSlices(pixels, 3, 2, paleSmokeSlice);
    fillSlices(pixels, 0, 1, haloSlice);
    // Twelve frames are packed four to a cell, one per channel, starting at column 1: cell 1,
    // channel 2 is frame 6, in column 2.
    for (int cell = 0; cell < 3; ++cell) {
        fillCell(pixels, 1 + cell, 1,
                 [cell](Local p, int channel) { return explosionFrame(p, cell * 4 + channel); });
    }
    // The sixteen fire frames are packed the same way across four cells, ending with frame 15 in
    // cell 3, channel 3.
    for (int cell = 0; cell < 4; ++cell) {
        fillCell(pixels, cell, 0, [cell](Local p, int channel) { return fireFrame(p, cell * 4 + channel); });
    }
    return pixels;
}
