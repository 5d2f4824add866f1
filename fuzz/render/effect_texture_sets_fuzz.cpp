// Coverage: src/render/textures/effect_texture_sets.cpp src/render/textures/combat_effect_textures.cpp:readCombatEffectImages,checkLayout src/render/textures/spfx_atlas.cpp:checkSpfxAnimation src/render/textures/sprite_texture_resolution.cpp:matchesSpfxTim,matchSpfxProvenance,findRetailTimForTexture,averageClutTexelColour
//
// The effect sets of the common archives from one untrusted archive: the crate faces, the combat images and the
// environment sprites are read and checked, its TIMs become a fire set whose families are checked for the
// atlas, the lookups run with requests at the images' own places, and the average colour reads its first two
// members as a page and a palette. Nothing reaches VRAM.
#include "core/error.h"
#include "disc/hog_archive.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "game/session/models/mission_models.h"
#include "render/textures/effects/combat_effect_textures.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "render/textures/effects/spfx_atlas.h"
#include "render/textures/effects/sprite_texture_resolution.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace {

using namespace cx::game;

template <typename Call>
void refusedOrDone(Call&& call) {
    try {
        call();
    } catch (const cx::core::Error&) {
    }
}

// A request for the whole picture of a TIM where it lies, through its palette.
SpriteTextureRequest requestFor(const TimImage& tim, std::uint8_t family, std::uint8_t frame) {
    SpriteTextureRequest request;
    request.attribute = std::uint32_t{tim.pixelMode} << 24;
    request.texturePage = static_cast<std::uint16_t>(vramTexturePage(tim.pixels.x, tim.pixels.y));
    request.u = static_cast<std::uint8_t>(2 * (tim.pixels.x % 64));
    request.v = static_cast<std::uint8_t>(tim.pixels.y % 256);
    request.width = static_cast<std::uint16_t>(timTexelWidth(tim));
    request.height = tim.pixels.height;
    request.clutX = tim.clut ? tim.clut->x : 0;
    request.clutY = tim.clut ? tim.clut->y : 0;
    request.spfxFamily = family;
    request.spfxFrame = frame;
    return request;
}

void lookUp(const SpfxFrameSet& set, const std::vector<EnvironmentTim>& environment, const TimImage& tim,
            std::uint8_t family, std::uint8_t frame) {
    const SpriteTextureRequest request = requestFor(tim, family, frame);
    const SpfxProvenance provenance = matchSpfxProvenance(set, request);
    if (provenance.found) {
        const std::vector<TimImage>* frames = set.family(provenance.family);
        cx::fuzz::check(frames != nullptr && provenance.frame < frames->size());
        cx::fuzz::check(matchesSpfxTim((*frames)[provenance.frame], request));
    }
    const EnvironmentTim* entry = findRetailTimForTexture(environment, request);
    cx::fuzz::check(entry == nullptr || (entry >= environment.data() && entry < environment.data() + environment.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HogArchive archive;
    try {
        archive = parseHogArchive(std::vector<std::uint8_t>(data, data + size));
    } catch (const cx::core::Error&) {
        return 0;
    }
    refusedOrDone([&] {
        for (const TimImage& face : loadWeaponCrateTextures(archive)) {
            const std::uint32_t page = vramTexturePage(face.pixels.x, face.pixels.y);
            cx::fuzz::check(face.pixelMode == 1 && (page == 12 || page == 13));
        }
    });
    refusedOrDone([&] {
        for (const TimImage& image : readCombatEffectImages(archive)) {
            cx::fuzz::check(image.clut && timTexelWidth(image) <= 32 && image.pixels.height <= 64);
        }
    });
    std::vector<EnvironmentTim> environment;
    refusedOrDone([&] {
        environment = loadEnvironmentTextures(archive);
        for (const EnvironmentTim& entry : environment) {
            cx::fuzz::check(entry.cellX / 2u + entry.tim.pixels.width <= 64 && entry.cellY + entry.tim.pixels.height <= 256);
        }
    });

    // Every member that reads as a TIM joins the family its name begins with.
    SpfxFrameSet set;
    std::vector<TimImage> all;
    for (const HogEntry& entry : archive.entries) {
        try {
            TimImage tim = parseTimImage(archive.find(entry.name));
            const std::string_view name = entry.name;
            std::vector<TimImage>* family = name.starts_with("EXPL")    ? &set.expl
                                            : name.starts_with("FIRE")  ? &set.fire
                                            : name.starts_with("BRETH") ? &set.breth
                                            : name.starts_with("VAPOR") ? &set.vapor
                                                                        : nullptr;
            if (family != nullptr) {
                family->push_back(tim);
            }
            all.push_back(std::move(tim));
        } catch (const cx::core::Error&) {
        }
    }
    SpfxAtlas atlas;
    for (std::uint8_t family = 0; family <= 5; ++family) {
        const std::vector<TimImage>* frames = set.family(family);
        refusedOrDone([&] {
            checkSpfxAnimation({set, atlas}, frames ? std::span<const TimImage>(*frames) : std::span<const TimImage>(),
                               family, family == 3 ? 160 : 0, family == 3 ? 8 : 4);
        });
    }
    cx::fuzz::check(atlas == SpfxAtlas{});
    for (std::size_t i = 0; i < all.size() && i < 64; ++i) {
        lookUp(set, environment, all[i], static_cast<std::uint8_t>(i % 6), static_cast<std::uint8_t>(i));
    }

    // The first two members as a page and a palette, the rectangle from the input's last bytes.
    if (archive.entries.size() >= 2) {
        cx::fuzz::InputReader tail{std::span<const std::uint8_t>(data, size).last(std::min<std::size_t>(size, 12))};
        const std::uint32_t clutIndex = tail.read<std::uint16_t>();
        const std::uint8_t mode = tail.read<std::uint8_t>() % 3;
        const std::uint32_t u = tail.read<std::uint16_t>() % 300;
        const std::uint32_t v = tail.read<std::uint16_t>() % 300;
        const std::uint32_t w = tail.read<std::uint16_t>() % 400;
        const std::uint32_t h = tail.read<std::uint8_t>();
        (void)averageClutTexelColour(archive.find(archive.entries[0].name), archive.find(archive.entries[1].name),
                                     clutIndex, mode, u, v, w, h);
    }
    return 0;
}
