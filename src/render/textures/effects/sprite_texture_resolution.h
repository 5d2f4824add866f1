#pragma once

#include "formats/tim_image.h"
#include "game/bridge/snapshot/legacy_mission_snapshot.h"

#include <cstdint>
#include <span>

// How a guest sprite's texture request finds the native place of its texels: a sprite that shows an SPFX
// animation frame is recognised by the frame's retail place and palette (its provenance) and moved to the
// native SPFX atlas; one that shows an environment sprite (steam, snow, breath) is moved to the environment
// page's alias slot; and the average colour of a mission texture rectangle tints the flames drawn for a
// sprite. The lookups run per guest sprite per frame: linear scans over at most 26 environment images and 52
// SPFX frames, no allocation. None throws for a request it cannot match. Main thread only.

namespace cx::game {

struct SpfxFrameSet;
struct EnvironmentTim;

// The fields of a guest sprite record (or of a guest effect record of the scene pass) that the lookups read.
struct SpriteTextureRequest {
    std::uint32_t attribute = 0; // bits 24-25: colour mode, 0 4-bit, 1 8-bit, 2 15-bit
    std::uint16_t width = 0;     // texels
    std::uint16_t height = 0;    // rows
    std::uint16_t texturePage = 0; // bits 0-4: the page
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    std::uint16_t clutX = 0; // the palette's VRAM place
    std::uint16_t clutY = 0;
    std::uint8_t spfxFamily = 0; // 0 none, else 1..4
    std::uint8_t spfxFrame = 0;  // a hint, not trusted
    std::uint8_t untinted = 0;   // non-zero: drawn without colour modulation

    std::uint32_t colourMode() const noexcept { return attribute >> 24 & 3u; }
};

// The request of a guest sprite: the one place where the sprite record's fields become the lookups' fields.
constexpr SpriteTextureRequest spriteTextureRequest(const LegacyGuestSpriteRecord& sprite) noexcept {
    return {.attribute = sprite.attribute,
            .width = sprite.width,
            .height = sprite.height,
            .texturePage = sprite.texturePage,
            .u = sprite.u,
            .v = sprite.v,
            .clutX = sprite.clutX,
            .clutY = sprite.clutY,
            .spfxFamily = sprite.spfxFamily,
            .spfxFrame = sprite.spfxFrame,
            .untinted = sprite.untinted};
}

// Where a request's texels came from among the fire set's frames: family 1..4, the frame's index in that
// family's list, and the frame's texel column and row in its retail page.
struct SpfxProvenance {
    std::uint8_t family = 0;
    std::uint64_t frame = 0;
    std::uint32_t u = 0;
    std::uint32_t v = 0;
    bool found = false;

    bool operator==(const SpfxProvenance&) const = default;
};

// The native texture of a sprite: page and CLUT words and its top-left texel.
struct SpriteTextureRef {
    std::uint16_t tpage = 0;
    std::uint16_t clut = 0;
    std::uint8_t u = 0;
    std::uint8_t v = 0;
    bool valid = false;

    bool operator==(const SpriteTextureRef&) const = default;
};

struct AverageColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool valid = false;

    bool operator==(const AverageColour&) const = default;
};

// The request reads the TIM's texels where the TIM was loaded: the same page, the same palette place, and a
// texel rectangle inside the picture (columns counted by the TIM's own colour mode). False without a palette.
bool matchesSpfxTim(const TimImage& tim, const SpriteTextureRequest& request);

// The first frame of the set that the request reads. Family 0 searches families 1, 2, 3 and 4; a family hint
// tries its frame hint first and then that family's list in order; any other family finds nothing.
SpfxProvenance matchSpfxProvenance(const SpfxFrameSet& set, const SpriteTextureRequest& request);

// The first environment image the request reads (page, palette place, rectangle inside the picture, all as
// 8-bit texels); null when none does.
const EnvironmentTim* findRetailTimForTexture(std::span<const EnvironmentTim> set,
                                              const SpriteTextureRequest& request);

// The average colour of the w x h texels at (u, v) of a 4-bit (mode 0) or 8-bit (mode 1) page, through the
// palette entries from clutIndex on, sampled every max(w, h) / 24 texels (every texel below 48), skipping
// transparent black and weighting each colour by its brightness. Invalid for another mode, an empty or
// out-of-page rectangle, a page under 32,768 bytes, a palette too short for the index, or when every sampled
// texel is transparent. Texels whose word lies beyond the page are not sampled.
AverageColour averageClutTexelColour(std::span<const std::uint8_t> page, std::span<const std::uint8_t> clut,
                                     std::uint32_t clutIndex, std::uint8_t mode, std::uint32_t u, std::uint32_t v,
                                     std::uint32_t w, std::uint32_t h);

} // namespace cx::game
