// The sprite texture lookups, and the residency's two questions built on them (the native texture of a sprite
// and the average colour of its mission texture), which read the residency's atlas, environment slot and
// authored pages.

#include "render/textures/effects/sprite_texture_resolution.h"

#include "core/byte_reader.h"
#include "game/session/models/mission_models.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "render/textures/residency/mission_texture_residency.h"

#include <algorithm>

namespace cx::game {
namespace {

// The environment palette on row 251.
constexpr std::uint16_t kEnvironmentClutWord = 251 << 6;
constexpr std::uint16_t kEightBitPageBits = 0x80;

// A TIM's texel column and row inside its page, and its page.
struct PagePlace {
    std::uint32_t page = 0;
    std::uint64_t column = 0;
    std::uint64_t row = 0;
};

PagePlace pagePlace(const TimBlock& pixels, std::uint64_t texelsPerWord) {
    PagePlace place;
    place.page = vramTexturePage(pixels.x, pixels.y);
    place.column = texelsPerWord * (pixels.x - 64u * (place.page % 16));
    place.row = pixels.y - (place.page > 15 ? 256u : 0u);
    return place;
}

std::uint64_t texelsPerWord(std::uint8_t mode) {
    return mode == 0 ? 4 : mode == 1 ? 2 : 1;
}

// The request's page, palette and rectangle lie on the TIM's, the rectangle inside its picture.
bool readsPicture(const TimImage& tim, const PagePlace& place, const SpriteTextureRequest& request) {
    return (request.texturePage & 31u) == place.page && tim.clut && tim.clut->x == request.clutX &&
           tim.clut->y == request.clutY && request.u >= place.column && request.v >= place.row &&
           std::uint64_t{request.u} + request.width <= place.column + timTexelWidth(tim) &&
           std::uint64_t{request.v} + request.height <= place.row + tim.pixels.height;
}

std::uint8_t expandChannel(std::uint32_t c) {
    return static_cast<std::uint8_t>((c * 255 + 15) / 31);
}

} // namespace

bool matchesSpfxTim(const TimImage& tim, const SpriteTextureRequest& request) {
    return tim.clut && readsPicture(tim, pagePlace(tim.pixels, texelsPerWord(tim.pixelMode)), request);
}

SpfxProvenance matchSpfxProvenance(const SpfxFrameSet& set, const SpriteTextureRequest& request) {
    const auto found = [](std::uint8_t family, std::uint64_t frame, const TimImage& tim) {
        // The frames are 8-bit: the column counts two texels a word.
        const PagePlace place = pagePlace(tim.pixels, 2);
        return SpfxProvenance{family, frame, std::uint32_t(place.column), std::uint32_t(place.row), true};
    };
    const auto search = [&](std::uint8_t family) -> SpfxProvenance {
        const std::vector<TimImage>& frames = *set.family(family);
        for (std::uint64_t i = 0; i < frames.size(); ++i) {
            if (matchesSpfxTim(frames[i], request)) {
                return found(family, i, frames[i]);
            }
        }
        return {};
    };
    if (request.spfxFamily == 0) {
        for (std::uint8_t family = 1; family <= 4; ++family) {
            if (const SpfxProvenance match = search(family); match.found) {
                return match;
            }
        }
        return {};
    }
    const std::vector<TimImage>* frames = set.family(request.spfxFamily);
    if (frames == nullptr) {
        return {};
    }
    // The guest's frame hint saves the search when it is right; a stale one costs only the search.
    if (request.spfxFrame < frames->size() && matchesSpfxTim((*frames)[request.spfxFrame], request)) {
        return found(request.spfxFamily, request.spfxFrame, (*frames)[request.spfxFrame]);
    }
    return search(request.spfxFamily);
}

const EnvironmentTim* findRetailTimForTexture(std::span<const EnvironmentTim> set,
                                              const SpriteTextureRequest& request) {
    for (const EnvironmentTim& entry : set) {
        // Every environment image is 8-bit.
        if (readsPicture(entry.tim, pagePlace(entry.tim.pixels, 2), request)) {
            return &entry;
        }
    }
    return nullptr;
}

AverageColour averageClutTexelColour(std::span<const std::uint8_t> page, std::span<const std::uint8_t> clut,
                                     std::uint32_t clutIndex, std::uint8_t mode, std::uint32_t u, std::uint32_t v,
                                     std::uint32_t w, std::uint32_t h) {
    constexpr std::size_t kPageBytes = 0x8000;
    if (mode > 1 || w == 0 || h == 0 || u > 255 || v > 255 || page.size() < kPageBytes) {
        return {};
    }
    h = std::min(h, 256 - v);
    w = std::min(w, 256 - u);
    std::uint32_t step = std::max(w, h) / 24;
    if (step < 2) {
        step = 1;
    }
    const std::uint64_t entries = mode == 1 ? 256 : 16;
    if (std::uint64_t{clutIndex} + entries > clut.size() / 2) {
        return {};
    }
    const std::uint64_t pageWords = kPageBytes / 2;
    std::uint64_t total = 0;
    std::uint64_t sums[3] = {};
    for (std::uint32_t y = 0; y < h; y += step) {
        for (std::uint32_t x = 0; x < w; x += step) {
            const std::uint32_t column = u + x;
            const std::uint64_t row = std::uint64_t{v + y} * 64;
            // An 8-bit column past 127 (a 4-bit one cannot pass 255) reads into the next row's words, and from
            // the last row beyond the page: those are not sampled.
            const std::uint64_t word = row + (mode == 1 ? column / 2 : column / 4);
            if (word >= pageWords) {
                continue;
            }
            const std::uint16_t texels = core::loadLe16(page.data() + 2 * word);
            const std::uint32_t index =
                mode == 1 ? (texels >> (8 * (column % 2))) & 0xFFu : (texels >> (4 * (column % 4))) & 0xFu;
            const std::uint16_t colour = core::loadLe16(clut.data() + 2 * (std::uint64_t{clutIndex} + index));
            if ((colour & 0x7FFF) == 0) {
                continue;
            }
            const std::uint32_t channels[3] = {expandChannel(colour & 31u), expandChannel(colour >> 5 & 31u),
                                               expandChannel(colour >> 10 & 31u)};
            const std::uint32_t luma = 54 * channels[0] + 183 * channels[1] + 19 * channels[2];
            const std::uint32_t weight = luma < 512 ? 1 : luma / 256;
            total += weight;
            for (int c = 0; c < 3; ++c) {
                sums[c] += std::uint64_t{weight} * channels[c];
            }
        }
    }
    if (total == 0) {
        return {};
    }
    const auto channel = [&](int c) {
        return static_cast<std::uint8_t>(std::min<std::uint64_t>((sums[c] + total / 2) / total, 255));
    };
    return {channel(0), channel(1), channel(2), true};
}

SpriteTextureRef MissionTextureResidency::resolveSpriteTexture(const SpriteTextureRequest& request) const {
    if (placedFireSet != nullptr && spfxAtlas.valid) {
        const SpfxProvenance provenance = matchSpfxProvenance(*placedFireSet, request);
        if (provenance.found && provenance.frame < spfxFamilyGeometry(provenance.family).frames) {
            const SpfxAtlasFrame& frame = spfxAtlas.frames[provenance.family - 1u][provenance.frame];
            // 8-bit texel arithmetic, as the guest's own coordinates wrap.
            return {frame.tpage, frame.clut,
                    static_cast<std::uint8_t>(request.u - provenance.u + std::uint32_t(frame.left)),
                    static_cast<std::uint8_t>(request.v - provenance.v + std::uint32_t(frame.top)), true};
        }
    }
    if (environmentSlot && *environmentSlot < kTexturePageSlotCount) {
        if (const EnvironmentTim* entry = findRetailTimForTexture(environmentTextures, request)) {
            const std::uint32_t slot = *environmentSlot;
            // An alias slot goes into bits 10-15 as its alias page plus one.
            const auto pageBits = slot < kVramPageSlotCount ? slot : (slot - 31) << 10;
            const PagePlace place = pagePlace(entry->tim.pixels, 2);
            return {static_cast<std::uint16_t>(pageBits | kEightBitPageBits), kEnvironmentClutWord,
                    static_cast<std::uint8_t>(request.u - place.column + entry->cellX),
                    static_cast<std::uint8_t>(request.v - entry->tim.pixels.y % 256 + entry->cellY), true};
        }
    }
    return {};
}

AverageColour MissionTextureResidency::averageTextureColour(const SpriteTextureRequest& request,
                                                            std::uint32_t bank) const {
    const std::uint32_t mode = request.colourMode();
    if (request.untinted == 0 || bank > 1 || mode > 1 || request.clutX < 768 || request.clutY < 480 ||
        request.clutY > 511 || (mode == 1 && request.clutX != 768) || (mode == 0 && request.clutX > 1008)) {
        return {};
    }
    // The bank's CLUT block is VLF.RFF's for bank 0 and for bank 1 of a one-bank mission, whose page then comes
    // from bank 0 too.
    const std::span<const std::uint8_t> clut = clutSource(bank);
    const std::span<const std::uint8_t> page = readAuthoredPage(request.texturePage & 31u, bank);
    const std::uint32_t clutIndex = (request.clutY - 480u) * 256 + (request.clutX - 768u);
    return averageClutTexelColour(page, clut, clutIndex, static_cast<std::uint8_t>(mode), request.u, request.v,
                                  request.width, request.height);
}

} // namespace cx::game
