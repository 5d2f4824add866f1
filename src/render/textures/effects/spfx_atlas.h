#pragma once

#include "formats/tim_image.h"
#include "render/textures/effects/effect_texture_sets.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// The native SPFX atlas: the CFIRE animation frames of the mission's fire set packed into two fixed VRAM page
// columns (family 1 in column 4, x 256-319; families 2, 4 and 3 in column 5, x 320-383, rows 0-95, 96-159 and
// 160-191) with their shared palette on row 255, and one descriptor per frame. The retail places of the frames
// cannot be relied on: the mission pages are remapped into alias slots and the guest may overwrite any region.
// The scene pass fills it (MissionTextureResidency::updateSpfxAtlas); the effect drawing and the sprite
// lookups read it. Main thread only.

namespace cx::game {

struct SpfxFrameSet;

// One frame's place: its column's page word, the SPFX palette, its cell.
using SpfxAtlasFrame = EffectTextureRect;

// Indexed [family - 1][frame]. An empty atlas is invalid with every frame zero.
struct SpfxAtlas {
    static constexpr std::size_t kFamilies = 4;
    static constexpr std::size_t kFramesPerFamily = 16;

    bool valid = false;
    std::array<std::array<SpfxAtlasFrame, kFramesPerFamily>, kFamilies> frames{};

    bool operator==(const SpfxAtlas&) const = default;
};

// The fixed shape of each family's frames; every other family number is all zero.
struct SpfxFamilyGeometry {
    std::uint32_t frames = 0;
    std::uint16_t widthWords = 0;
    std::uint16_t widthTexels = 0;
    std::uint16_t height = 0;

    bool operator==(const SpfxFamilyGeometry&) const = default;
};
constexpr SpfxFamilyGeometry spfxFamilyGeometry(std::uint32_t family) noexcept {
    switch (family) {
    case 1:
        return {16, 16, 32, 64};
    case 2:
        return {12, 16, 32, 32};
    case 3:
        return {16, 8, 16, 16};
    case 4:
        return {8, 16, 32, 32};
    default:
        return {};
    }
}

// The SPFX palette row and its CLUT word.
inline constexpr int kSpfxClutY = 255;
inline constexpr std::uint16_t kSpfxClutWord = kSpfxClutY << 6;

// What a placement works with: the set whose first family-2 frame carries the reference palette, and the atlas
// being filled.
struct SpfxAtlasPlacement {
    const SpfxFrameSet& frames;
    SpfxAtlas& atlas;
};

// The checks of one family's placement, without writing anything: the frame count, each frame's layout and
// palette, and room for every frame in the page column. Throws as MissionTextureResidency::placeSpfxAnimation.
void checkSpfxAnimation(const SpfxAtlasPlacement& context, std::span<const TimImage> frames, std::uint8_t family,
                        std::uint16_t firstRow, std::uint64_t perRow);

} // namespace cx::game
