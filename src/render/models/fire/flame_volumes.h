#pragma once

// The flame volumes of the two kinds of flames the fire drawing knows: a CFIRE particle's and a guest flame
// or smoke sprite's, each shaped by its variant and offered to drawFlameSprite. Main thread only.

#include "math/gte_matrix.h"
#include "render/models/fire_records.h"

#include <cstdint>
#include <vector>

struct GR_VolumetricEffect;

namespace cx::game {
struct LegacyGuestSpriteRecord;
} // namespace cx::game

namespace cx::platform {

struct CameraPose;

// The shape of a flame variant: depth factor (the volume's depth against its width), density and emission.
struct FlameVariantFactors {
    double depth = 0.0;
    double density = 0.0;
    double emission = 0.0;
    bool basis = false; // upright variants keep their own axes
};
// Variants 0..3, and every larger variant alike.
FlameVariantFactors flameVariantFactors(std::int32_t variant) noexcept;

// The volume of a particle drawn as a sprite of half width `halfWidth` and half height `halfHeight`, the
// `index`th of its run, whose family has `frameCount` frames: an anchored base flame (variant 0, anchored,
// neither family flag) stands on its emitter's origin and merges with its twin; every other particle is a
// volume at its position, upright for the family particles, else along its velocity. Answers drawFlameSprite,
// or not taken when the particle has no variant or there are no frames.
std::uint8_t drawFlameVariant(const CfireParticle& particle, double halfWidth, double halfHeight,
                              std::int32_t index, std::uint32_t frameCount, const CameraPose& cameraPose,
                              std::vector<GR_VolumetricEffect>& volumes, double intensity);

// The volume of a guest flame or smoke sprite around `centre` with `extents`. `variant` negative takes the
// family's (family 1..4: variants 0..3); without a family only variant 2 (steam) and smoke sprites are
// considered. `anchor`, for an anchored variant 0, is the base of the fire the sprite belongs to. Answers
// drawFlameSprite, or not taken.
std::uint8_t drawGuestFlameSprite(const game::LegacyGuestSpriteRecord& sprite,
                                  const math::PrecisePoint& centre, const math::PrecisePoint& extents,
                                  const CameraPose& cameraPose, std::vector<GR_VolumetricEffect>& volumes,
                                  std::int32_t variant, const GlowTint& tint, const FlameScales& scales,
                                  const math::PrecisePoint* anchor, std::uint32_t flags);

} // namespace cx::platform
