#pragma once

#include "formats/tim_image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The small effect sets that a mission needs besides its texture banks, read from the common archives and
// checked before anything uses them: the weapon and TNT crate faces of COMMON/INTRFACE.HOG, which the scene
// pass lays over the resident pages 12 and 13, and the environment sprites of COMMON/SPFX.HOG (steam, snow,
// breath), which it lays into the cells of one 8-bit page of its own. Disc data is untrusted: every image's
// mode, palette, size and word count is checked here, so that the uploads never meet a block they would
// refuse half-way. Main thread only.

namespace cx::game {

class MissionPackage;
struct HogArchive;

// Where an effect sprite's texels are: the page and CLUT words of its primitive and its inclusive texel
// rectangle inside the page.
struct EffectTextureRect {
    std::uint16_t tpage = 0;
    std::uint16_t clut = 0;
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;

    bool operator==(const EffectTextureRect&) const = default;
};

// The width of a TIM's picture in texels: the block stores its width in 16-bit VRAM words, which hold four
// 4-bit, two 8-bit, one 15-bit or two thirds of a 24-bit texel; capped at 65535.
std::uint32_t timTexelWidth(const TimImage& tim) noexcept;

// The PSX texture page (64 words by 256 rows, 16 to a band) that holds a VRAM position.
constexpr std::uint32_t vramTexturePage(std::uint32_t x, std::uint32_t y) noexcept {
    return x / 64 + 16 * (y / 256);
}

// The crate faces, in the order the scene pass overlays them.
inline constexpr std::array<std::string_view, 9> kWeaponCrateTimNames = {
    "WEPTRIM.TIM",  "WEPINNER.TIM", "WEPTOP.TIM",   "TNTINNER.TIM", "TNTSIDE.TIM",
    "TNTTOPA.TIM",  "TNTTOPB.TIM",  "TNTTRIMA.TIM", "TNTTRIMB.TIM"};

// The nine crate faces of the package's COMMON/INTRFACE.HOG. Each must be 8-bit with the first image's
// 256-entry palette at (768, 483) and lie in page 12 or 13, else InvalidData "Retail weapon/TNT-crate texture
// layout is invalid"; a missing member throws the archive's NotFound and bad TIM bytes the TIM reader's error.
std::vector<TimImage> loadWeaponCrateTextures(const MissionPackage& package);
std::vector<TimImage> loadWeaponCrateTextures(const HogArchive& interfaceArchive);

// An environment sprite and its cell, in texels and rows, inside the environment page.
struct EnvironmentTim {
    TimImage tim;
    std::uint16_t cellX = 0;
    std::uint16_t cellY = 0;

    bool operator==(const EnvironmentTim&) const = default;
};

// STEAM000-007 in 32 x 64 cells, SNOPRTR and SNOPRTL at (0, 128) and (32, 128), and BRETH00-15 in 16 x 16 cells
// from row 160: 26 images.
inline constexpr std::size_t kEnvironmentTimCount = 26;

// The 26 environment sprites of the package's COMMON/SPFX.HOG at their cells. Throws as loadEnvironmentTim.
std::vector<EnvironmentTim> loadEnvironmentTextures(const MissionPackage& package);
std::vector<EnvironmentTim> loadEnvironmentTextures(const HogArchive& effectArchive);

// Reads one sprite and appends it at its cell. It must be 8-bit with a 256 x 1 palette and fit the 256 x 256
// page from its cell, else InvalidData "Unexpected retail environment TIM layout: " + name; its palette must
// be the first entry's, else InvalidData "Retail environment TIM files do not share the SPFX palette".
void loadEnvironmentTim(std::vector<EnvironmentTim>& set, const HogArchive& effectArchive, std::string_view name,
                        std::uint16_t cellX, std::uint16_t cellY);

// Whether a block holds the words its width and height promise: the TIM reader makes sure of it, but a set
// checked here may come from elsewhere, and the uploads would refuse it half-way.
bool holdsItsWords(const TimBlock& block) noexcept;

} // namespace cx::game
