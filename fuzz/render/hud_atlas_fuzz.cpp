// Coverage:
// src/render/hud/hud_atlas.cpp:checkLayout,hasHudPalette,inHudArea,inInfraredArea,isInterfaceHudAsset,isRetailFontPage,addEmbeddedPickupTim
// src/render/hud/pause_weapon_textures.cpp
//
// The HUD atlas and the pause menu's pictures built from one untrusted archive standing for
// COMMON/INTRFACE.HOG and MENU.HOG: what the atlas keeps must be what the HUD can upload and draw (8-bit, the
// one palette at (768, 483), inside the HUD or infrared area, the two pickups last), lookups find the first
// entry of a name, and the pause set keeps the archive's TIM members in order. The language is English, so no
// pack is read and no font texture is made; nothing reaches VRAM.
#include "core/error.h"
#include "disc/hog_archive.h"
#include "fuzz_check.h"
#include "render/hud/embedded_pickups.h"
#include "render/hud/hud_atlas.h"
#include "render/hud/pause_weapon_textures.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace {

using namespace cx::game;
using cx::platform::HudAtlas;
using cx::platform::HudAtlasEntry;

bool insideHudOrInfraredArea(const TimBlock& pixels) {
    const std::int64_t right = std::int64_t{pixels.x} + pixels.width;
    const std::int64_t bottom = std::int64_t{pixels.y} + pixels.height;
    const bool hud = pixels.x >= 768 && right <= 1024 && bottom <= 192;
    const bool infrared = pixels.x >= 512 && pixels.y >= 384 && right <= 576 && bottom <= 502;
    return hud || infrared;
}

void checkAtlas(const HudAtlas& atlas, const HogArchive& archive) {
    const std::span<const HudAtlasEntry> entries = atlas.entries();
    cx::fuzz::check(entries.size() >= 2 + 3 + 2 + 8 + 5);
    cx::fuzz::check(entries[entries.size() - 2].name == cx::platform::kVestPickupName);
    cx::fuzz::check(entries.back().name == cx::platform::kChopperGunPickupName);
    const TimBlock& palette = *entries.front().image.clut;
    for (std::size_t i = 0; i + 2 < entries.size(); ++i) {
        const HudAtlasEntry& entry = entries[i];
        cx::fuzz::check(isInterfaceHudAsset(entry.name));
        cx::fuzz::check(entry.image.pixelMode == 1 && entry.image.clut.has_value());
        cx::fuzz::check(entry.image.clut->x == 768 && entry.image.clut->y == 483);
        cx::fuzz::check(entry.image.clut->words == palette.words && palette.words.size() == 256);
        cx::fuzz::check(insideHudOrInfraredArea(entry.image.pixels));
        cx::fuzz::check(entry.image.pixels.words.size() ==
                        std::size_t{entry.image.pixels.width} * entry.image.pixels.height);
        // The first entry of a name is the one found.
        const auto first = std::find_if(entries.begin(), entries.end(),
                                        [&](const HudAtlasEntry& e) { return e.name == entry.name; });
        cx::fuzz::check(&atlas.find(entry.name) == &first->image);
    }
    std::size_t hudMembers = 0;
    for (const HogEntry& member : archive.entries) {
        hudMembers += isInterfaceHudAsset(member.name) ? 1 : 0;
    }
    cx::fuzz::check(entries.size() == hudMembers + 2);
    cx::fuzz::check(atlas.nativeFontTexture() == 0 && atlas.retailFontTexture() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    HogArchive archive;
    try {
        archive = parseHogArchive(std::vector<std::uint8_t>(data, data + size));
    } catch (const cx::core::Error&) {
        return 0;
    }
    try {
        const HudAtlas atlas(archive);
        checkAtlas(atlas, archive);
    } catch (const cx::core::Error&) {
    }
    try {
        const PauseWeaponTextures pause(archive, static_cast<std::uint32_t>(size % 20));
        std::size_t next = 0;
        for (const PauseWeaponTexture& entry : pause.entries()) {
            cx::fuzz::check(entry.name.size() >= 4 && entry.name.ends_with(".TIM"));
            while (next < archive.entries.size() && archive.entries[next].name != entry.name) {
                ++next;
            }
            cx::fuzz::check(next < archive.entries.size()); // archive order
            ++next;
        }
    } catch (const cx::core::Error&) {
    }
    return 0;
}
