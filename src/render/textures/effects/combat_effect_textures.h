#pragma once

#include "formats/tim_image.h"
#include "render/textures/effects/effect_texture_sets.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The combat effect sprites (the blood blot and the bullet holes of COMMON/SPFX.HOG) and the muzzle-flash
// starburst that the program carries itself, at fixed places of the native VRAM: the 8-bit combat page 5
// (x 320-383) and the palette rows 252 (flash) and 253 (combat). The images are checked before the first
// write, so a refused set leaves VRAM as it was. Main thread only.

namespace cx::game {

class MissionPackage;
struct HogArchive;

// The combat images in the order the set holds them.
enum class CombatImage : std::uint8_t { Blot, Bbhole, Bhole, Cbhole, Dbhole, Wbhole3, Gbhole2 };
inline constexpr std::size_t kCombatImageCount = 7;
inline constexpr std::array<std::string_view, kCombatImageCount> kCombatTimNames = {
    "BLOT.TIM", "BBHOLE.TIM", "BHOLE.TIM", "CBHOLE.TIM", "DBHOLE.TIM", "WBHOLE3.TIM", "GBHOLE2.TIM"};

// Where each image goes in VRAM words, in CombatImage order, and its texel column and row in the combat page
// (u = 2 x (x - 320), since the page is 8-bit); the effect drawing keeps its own copy of the texel places.
struct CombatImagePlace {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
inline constexpr std::array<CombatImagePlace, kCombatImageCount> kCombatImagePlaces = {
    {{360, 192}, {368, 192}, {376, 192}, {368, 208}, {376, 208}, {368, 224}, {376, 224}}};

// The flash: a 48 x 48 4-bit starburst, 12 words by 48 rows, at (320, 192), its 16 colours at (0, 252).
inline constexpr int kCombatFlashX = 320;
inline constexpr int kCombatFlashY = 192;
inline constexpr int kCombatFlashWidthWords = 12;
inline constexpr int kCombatFlashHeight = 48;
inline constexpr int kCombatFlashClutY = 252;
inline constexpr int kCombatClutY = 253;
using CombatFlashImage = std::array<std::uint16_t, std::size_t{kCombatFlashWidthWords} * kCombatFlashHeight>;
const CombatFlashImage& combatFlashImage();
// 0 transparent, then white through yellow and orange to dark red, every colour semi-transparent.
const std::array<std::uint16_t, 16>& combatFlashPalette();

// A combat sprite's texture: the combat page and palette, the image's rectangle.
using CombatSpriteTexture = EffectTextureRect;

// The texture of a combat image at texel (u, v) of the combat page, drawn with semi-transparency mode blend
// (masked to 0..3): the 8-bit page at x 320, the combat palette of row 253.
CombatSpriteTexture makeCombatSpriteTexture(std::uint16_t u, const TimImage& tim, std::uint8_t blend,
                                            std::uint16_t v);

// The seven images of an effect archive, read and checked, with nothing written. Throws the archive's NotFound,
// the TIM reader's errors and the checks' InvalidData (CombatEffectTextures).
std::array<TimImage, kCombatImageCount> readCombatEffectImages(const HogArchive& effectArchive);

class CombatEffectTextures {
public:
    // Reads and checks the set, then uploads it. BLOT and BBHOLE must pass checkLayout; each bullet hole too,
    // and be 16 x 16 texels, else InvalidData "Unexpected retail bullet-hole dimensions: " + file name; every
    // palette must equal BLOT's, else InvalidData "SPFX combat sprites do not share retail palettes".
    explicit CombatEffectTextures(const MissionPackage& package);
    explicit CombatEffectTextures(const HogArchive& effectArchive);

    // Writes the flash image and palette, then every image at its place with its palette on row 253, and
    // flushes VRAM to the GPU. After a restore the renderer calls it again.
    void uploadToVram() const;

    // An 8-bit image with a 256 x 1 palette, at most 32 texels wide and 64 rows high, whose blocks hold their
    // words; else InvalidData "Unexpected combat effect TIM layout: " + file name.
    static void checkLayout(const TimImage& tim, std::string_view fileName);

    const TimImage& image(CombatImage which) const { return images_[static_cast<std::size_t>(which)]; }

private:
    std::array<TimImage, kCombatImageCount> images_;
};

} // namespace cx::game
