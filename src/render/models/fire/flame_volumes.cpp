/*
 * Turns one flame, a CFIRE particle or a guest sprite, into at most one drawFlameSprite call,
 * which receives the caller's volume list. Both entry points settle a variant, an explicit one
 * before the family's own, and use it to look up the kind and the shape and light factors.
 * Anchored fires take a separate branch that stands the volume on the anchor point. No state is
 * kept here between calls; a seed passed along with each flame is derived from its own data.
 */
#include "render/models/fire/flame_volumes.h"

#include "game/bridge/snapshot/legacy_mission_snapshot.h"
#include "render/models/fire/cfire_emitters.h"
#include "render/models/mesh/flame_sprite.h"

#include <algorithm>
#include <array>

namespace cx::platform {

namespace {

using math::PrecisePoint;

constexpr std::int32_t kVelocityRise = 0x6700;
// A tint byte of 128 leaves the colour as it is (1.0), and 255 nearly doubles it.
constexpr double kNeutralTint = 128.0;

// The cast relies on the first four enum values standing in variant order; any other variant
// becomes a glow.
FlameVolumeKind kindOfVariant(std::int32_t variant) noexcept {
    return variant >= 0 && variant <= 3 ? static_cast<FlameVolumeKind>(variant) : FlameVolumeKind::Glow;
}

// The family's own variant: family - 1 for families 1..4.
std::int32_t familyVariant(std::uint32_t family) noexcept {
    return family >= 1 && family <= 4 ? static_cast<std::int32_t>(family) - 1 : -1;
}

// The casts to unsigned make the products wrap instead of overflowing a signed integer. The index
// sets apart particles that share velocity and life. The caller keeps only the low 16 bits.
std::uint32_t particleSeed(const CfireParticle& p, std::int32_t index) noexcept {
    const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    return (u(p.maxLife) * 0x9E3779B1u) ^ (u(p.velocity[1]) * 19349663u) ^ (u(index) * 0x85EBCA77u) ^
           (u(p.velocity[2]) * 83492791u) ^ (u(p.velocity[0]) * 73856093u);
}

} // namespace

// The braces fill the struct by member position, so reordering its members would silently swap the
// factors. Variants 0 and 2 are the ones that ask for a basis.
FlameVariantFactors flameVariantFactors(std::int32_t variant) noexcept {
    switch (variant) {
    case 0:
        return {0.55, 1.25, 1.2, true};
    case 1:
        return {0.82, 1.65, 1.55, false};
    case 2:
        return {0.48, 0.72, 0.0, true};
    case 3:
        return {0.72, 0.45, 0.0, false};
    default:
        return {0.7, 1.0, 0.0, false};
    }
}

// a and b are the half width and half height. A negative variant means the family's own, and a
// family outside 1..4 has none, so nothing is drawn. The frame count is checked here because the
// frame phase is divided by it at the end.
std::uint8_t drawFlameVariant(const CfireParticle& p, double a, double b, std::int32_t index,
                              std::uint32_t frameCount, const CameraPose& cameraPose,
                              std::vector<GR_VolumetricEffect>& volumes, double intensity) {
    const std::int32_t variant = p.variant >= 0 ? p.variant : familyVariant(p.family);
    if (variant < 0 || frameCount == 0) {
        return kFlameVolumeNotTaken;
    }
    const std::array<double, 3> tint{p.tint[0] / kNeutralTint, p.tint[1] / kNeutralTint,
                                     p.tint[2] / kNeutralTint};
    // Either family flag keeps a particle out of this branch. The centre is raised by the height,
    // so the volume's bottom rests on the anchor: with a = 80, b = 120 and an anchor at y 500 the
    // centre is at y 380 and the depth is 0.82 x 80 = 65.6.
    if (variant == 0 && p.anchored != 0 && p.familyOne == 0 && p.familyTwo == 0) {
        PrecisePoint up{0.0, -1.0, 0.0};
        const FlameBasis basis = buildBillboardBasis(up);
        const double width = std::max(1.0, a);
        const double height = std::max(1.0, b);
        const PrecisePoint extents{width, height, std::max(1.0, std::max(0.82 * width, 0.55 * a))};
        const PrecisePoint centre{static_cast<double>(p.anchor[0]), p.anchor[1] - height,
                                  static_cast<double>(p.anchor[2])};
        return drawFlameSprite(centre, extents, FlameVolumeKind::Fire, tint[0], tint[1], tint[2],
                               1.25 * p.scales[1], 1.2 * p.scales[2], 0.0, static_cast<std::uint16_t>(p.seed),
                               cameraPose, volumes, intensity, &basis, kFlameVolumeFire);
    }
    const FlameVariantFactors f = flameVariantFactors(variant);
    PrecisePoint direction{0.0, -1.0, 0.0};
    if (p.familyOne == 0 && p.familyTwo == 0) {
        // The sum is made in 64 bits so that a large velocity cannot overflow. At rest 0x6700 /
        // 4096 truncates to 6, so a still particle points straight up and the direction is not a
        // zero vector.
        direction = {static_cast<double>(p.velocity[0]),
                     -static_cast<double>((std::int64_t{p.velocity[1]} + kVelocityRise) / 4096),
                     static_cast<double>(p.velocity[2])};
    }
    // Only the variants that keep their own axes need the basis.
    const FlameBasis basis = f.basis ? buildBillboardBasis(direction) : FlameBasis{};
    const double s0 = p.scales[0];
    const PrecisePoint extents{s0 * a, s0 * b, a * f.depth * s0};
    const PrecisePoint centre{static_cast<double>(p.position[0]), static_cast<double>(p.position[1]),
                              static_cast<double>(p.position[2])};
    // The second family's flag wins when both are set.
    const std::uint32_t flags = p.familyTwo != 0   ? kFlameVolumeFamilyTwo
                                : p.familyOne != 0 ? kFlameVolumeFamilyOne
                                                   : 0u;
    // The frame becomes a phase from 0 to below 1: frame 3 of 12 gives 0.25. The basis is passed
    // by address only for the variants that built one.
    return drawFlameSprite(centre, extents, kindOfVariant(variant), tint[0], tint[1], tint[2],
                           f.density * p.scales[1], f.emission * p.scales[2],
                           static_cast<double>(p.frame) / frameCount,
                           static_cast<std::uint16_t>(particleSeed(p, index)), cameraPose, volumes, intensity,
                           f.basis ? &basis : nullptr, flags);
}

// Without a family, variant 2 is smoke, an untinted sprite is a glow in the caller's own colour,
// and the rest is not taken. With a family, variant 0 plus an anchor makes a standing fire, and
// everything else goes by the factors.
std::uint8_t drawGuestFlameSprite(const game::LegacyGuestSpriteRecord& s, const PrecisePoint& centre,
                                  const PrecisePoint& e, const CameraPose& cameraPose,
                                  std::vector<GR_VolumetricEffect>& volumes, std::int32_t variant,
                                  const GlowTint& glow, const FlameScales& scales, const PrecisePoint* anchor,
                                  std::uint32_t flags) {
    PrecisePoint up{0.0, -1.0, 0.0};
    const FlameBasis basis = buildBillboardBasis(up);
    // Only the low 16 bits reach the seed. Without an address the anchor id serves, with a
    // negative one counted as 0.
    const std::uint32_t seed32 = s.guestAddress != 0
                                     ? s.guestAddress
                                     : static_cast<std::uint32_t>(std::max<std::int16_t>(s.anchorId, 0));
    const auto seed = static_cast<std::uint16_t>(seed32);
    const std::array<double, 3> tint{s.r / kNeutralTint, s.g / kNeutralTint, s.b / kNeutralTint};
    if (s.spfxFamily == 0) {
        if (variant == 2) {
            return drawFlameSprite(centre, e, FlameVolumeKind::Smoke, tint[0], tint[1], tint[2], 0.68, 0.0,
                                   0.0, seed, cameraPose, volumes, 1.0, &basis, 0);
        }
        if (s.untinted == 0) {
            return kFlameVolumeNotTaken;
        }
        const double f = glow.curve[0];
        // The depth is 26% of the larger side but at least 8: 100 by 60 at a factor of 0.5 gives
        // 50, 30 and 13.
        const PrecisePoint extents{e.x * f, e.y * f, std::max(8.0, f * std::max(e.x, e.y) * 0.26)};
        return drawFlameSprite(centre, extents, FlameVolumeKind::Glow, glow.ratio[0], glow.ratio[1],
                               glow.ratio[2], glow.curve[1], glow.curve[2], 0.0, seed, cameraPose, volumes,
                               1.0, nullptr, kFlameVolumeOwnColour);
    }
    const std::uint32_t frames = cfireFamilyFrameCount(s.spfxFamily);
    if (frames == 0) {
        return kFlameVolumeNotTaken;
    }
    const std::int32_t used = variant >= 0 ? variant : familyVariant(s.spfxFamily);
    const double t = scales.scale[0];
    if (used == 0 && anchor != nullptr) {
        const double width = std::max(1.0, t * e.x);
        const double height = std::max(1.0, t * e.y);
        // The floor of one unit on each axis keeps a flame scaled down to nothing from becoming a
        // flat volume.
        const PrecisePoint extents{width, height, std::max(1.0, std::max(0.82 * width, t * e.z))};
        const PrecisePoint base{anchor->x, anchor->y - height, anchor->z};
        // The seam's anchor is a point: the fire's seed comes with the sprite, which names the same fire.
        return drawFlameSprite(base, extents, FlameVolumeKind::Fire, tint[0], tint[1], tint[2],
                               1.25 * scales.scale[1], 1.2 * scales.scale[2], 0.0, seed, cameraPose, volumes,
                               1.0, &basis, kFlameVolumeFire);
    }
    FlameVariantFactors f = flameVariantFactors(used);
    // Variants from 4 up share the default factors apart from this density; a negative variant
    // keeps the default one.
    if (used >= 4) {
        f.density = 0.9;
    }
    // The caller's scales apply to variant 0 alone, unlike in drawFlameVariant, where the
    // particle's scales apply to each variant.
    const double size = used == 0 ? t : 1.0;
    const double densityScale = used == 0 ? scales.scale[1] : 1.0;
    const double emissionScale = used == 0 ? scales.scale[2] : 1.0;
    const PrecisePoint extents{size * e.x, size * e.y, size * e.z};
    return drawFlameSprite(centre, extents, kindOfVariant(used), tint[0], tint[1], tint[2],
                           f.density * densityScale, f.emission * emissionScale,
                           static_cast<double>(s.spfxFrame) / frames, seed, cameraPose, volumes, 1.0,
                           f.basis ? &basis : nullptr, flags);
}

} // namespace cx::platform
