/*
 * Draws a muzzle-flash starburst in code, reads the combat sprites from an effect archive and puts
 * both into fixed places of the native VRAM. Construction parses and checks the whole image set
 * first and uploads only afterwards. The held images then let uploadToVram repeat the same writes
 * without the archive. Drawing code gets page, palette and texel rectangle from
 * makeCombatSpriteTexture, which touches no VRAM and relies on the upload having used the same
 * page and palette row.
 */
#include "render/textures/effects/combat_effect_textures.h"

#include "core/error.h"
#include "disc/hog_archive.h"
#include "game/mission/mission_package.h"
#include "platform/hal/render/hal_flush_primitives.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/textures/effects/effect_texture_sets.h"
#include "render/textures/pages/texture_uploads.h"

#include <cmath>
#include <numbers>
#include <string>

namespace cx::game {
namespace {

// Page 5 (x 320), 8-bit colour: the combat page word before its semi-transparency bits.
constexpr std::uint16_t kCombatPageWord = 0x85;
// A CLUT word holds the row from bit 6 up and x / 16 below it; the palette starts at x 0, so row
// 253 gives 0x3F40.
constexpr std::uint16_t kCombatClutWord = kCombatClutY << 6;

constexpr std::uint32_t kMaxCombatTexelWidth = 32;
constexpr std::uint32_t kMaxCombatHeight = 64;
// In the 8-bit page 16 texels are 8 words, the column step between the holes' places, and 16 rows
// are their row step; a larger hole would overwrite its neighbour.
constexpr std::uint32_t kBulletHoleSize = 16;

// The starburst's palette index of one pixel, by its distance from the centre and from the nearest of eight
// spikes: a white core, yellow and orange around it, spikes thinning and darkening outwards, a faint ring.
std::uint16_t flashIndex(int x, int y) {
    // 23.5 is the middle of pixels 0 to 47, so the burst is symmetrical.
    const double dx = x - 23.5;
    const double dy = y - 23.5;
    const double r = std::hypot(dx, dy);
    if (r < 4.0) {
        return 1;
    }
    if (r < 7.0) {
        return static_cast<std::uint16_t>(2 + int(r - 4.0));
    }
    constexpr double kSpikeAngle = std::numbers::pi / 4.0;
    const double angle = std::atan2(dy, dx);
    // Rounding to the nearest multiple of 45 degrees leaves the angle to the closest spike, at
    // most 22.5 degrees; r times its sine is the pixel's distance from that spike's axis.
    const double offAxis = std::abs(angle - kSpikeAngle * std::round(angle / kSpikeAngle));
    const double fromSpike = r * std::sin(offAxis);
    constexpr double kSpikeLength = 23.0;
    // For pixel (38, 23), r is about 14.5 and the distance 0.5, under the limit of about 1.09, so
    // the index is 4 + 6 = 10.
    if (r < kSpikeLength && fromSpike < 0.5 + 1.6 * (1.0 - r / kSpikeLength)) {
        return static_cast<std::uint16_t>(std::min(15, 4 + int(r * 11.0 / kSpikeLength)));
    }
    if (r < 10.0) {
        return static_cast<std::uint16_t>(10 + int(r - 7.0));
    }
    return 0;
}

[[noreturn]] void failCombat(std::string message) {
    throw core::Error(core::ErrorKind::InvalidData, std::move(message));
}

} // namespace

const CombatFlashImage& combatFlashImage() {
    static const CombatFlashImage image = [] {
        // Must start zeroed, because the texels are ORed into their words.
        CombatFlashImage words{};
        for (int y = 0; y < kCombatFlashHeight; ++y) {
            for (int x = 0; x < 4 * kCombatFlashWidthWords; ++x) {
                // Four 4-bit texels a word, the leftmost in the low nibble.
                words[std::size_t(y * kCombatFlashWidthWords + x / 4)] |=
                    static_cast<std::uint16_t>(flashIndex(x, y) << (4 * (x % 4)));
            }
        }
        return words;
    }();
    return image;
}

const std::array<std::uint16_t, 16>& combatFlashPalette() {
    // Entry 15 repeats entry 13 rather than going darker than 14: that is the palette as the flash was drawn
    // with, data to keep as it is.
    static constexpr std::array<std::uint16_t, 16> palette = {
        0x0000, 0xEFFF, 0xC79F, 0xAF5F, 0x9EFF, 0x929E, 0x8A1D, 0x8599,
        0x8114, 0x80B0, 0x808B, 0x8047, 0x8024, 0x8003, 0x8001, 0x8003};
    return palette;
}

CombatSpriteTexture makeCombatSpriteTexture(std::uint16_t u, const TimImage& tim, std::uint8_t blend,
                                            std::uint16_t v) {
    CombatSpriteTexture texture;
    // Blend 1 gives 0x85 | 0x20 = 0xA5.
    texture.tpage = static_cast<std::uint16_t>(kCombatPageWord | (blend & 3u) << 5);
    texture.clut = kCombatClutWord;
    texture.left = u;
    texture.top = v;
    // The edges are inclusive: a 16-texel image at u 96 ends at 111.
    texture.right = double(u) + double(timTexelWidth(tim)) - 1.0;
    texture.bottom = double(v) + double(tim.pixels.height) - 1.0;
    return texture;
}

void CombatEffectTextures::checkLayout(const TimImage& tim, std::string_view fileName) {
    // The palette's presence is tested before its fields are read, and callers dereference it
    // freely once this check has passed.
    if (tim.pixelMode != 1 || !tim.clut || tim.clut->width != 256 || tim.clut->height != 1 ||
        !holdsItsWords(*tim.clut) || !holdsItsWords(tim.pixels) || timTexelWidth(tim) > kMaxCombatTexelWidth ||
        tim.pixels.height > kMaxCombatHeight) {
        failCombat("Unexpected combat effect TIM layout: " + std::string(fileName));
    }
}

std::array<TimImage, kCombatImageCount> readCombatEffectImages(const HogArchive& effectArchive) {
    std::array<TimImage, kCombatImageCount> images;
    for (std::size_t i = 0; i < kCombatImageCount; ++i) {
        images[i] = parseTimImage(effectArchive.find(kCombatTimNames[i]));
    }
    // Relies on CombatImage and kCombatTimNames sharing one order, with every entry from Bhole on
    // being a 16 x 16 hole.
    const std::size_t firstHole = static_cast<std::size_t>(CombatImage::Bhole);
    for (std::size_t i = 0; i < firstHole; ++i) {
        CombatEffectTextures::checkLayout(images[i], kCombatTimNames[i]);
    }
    for (std::size_t i = firstHole; i < kCombatImageCount; ++i) {
        CombatEffectTextures::checkLayout(images[i], kCombatTimNames[i]);
        if (timTexelWidth(images[i]) != kBulletHoleSize || images[i].pixels.height != kBulletHoleSize) {
            failCombat("Unexpected retail bullet-hole dimensions: " + std::string(kCombatTimNames[i]));
        }
    }
    // One palette row serves them all.
    for (std::size_t i = 1; i < kCombatImageCount; ++i) {
        if (images[i].clut->words != images.front().clut->words) {
            failCombat("SPFX combat sprites do not share retail palettes");
        }
    }
    return images;
}

CombatEffectTextures::CombatEffectTextures(const MissionPackage& package)
    : CombatEffectTextures(package.effectArchive) {}

// The images are read in the initialiser, so an error there leaves the constructor before its body
// writes anything.
CombatEffectTextures::CombatEffectTextures(const HogArchive& effectArchive)
    : images_(readCombatEffectImages(effectArchive)) {
    uploadToVram();
}

void CombatEffectTextures::uploadToVram() const {
    GR_CopyVRAMRect(combatFlashImage().data(), 0, 0, kCombatFlashWidthWords, kCombatFlashHeight, kCombatFlashX,
                    kCombatFlashY);
    GR_CopyVRAMRect(combatFlashPalette().data(), 0, 0, 16, 1, 0, kCombatFlashClutY);
    for (std::size_t i = 0; i < kCombatImageCount; ++i) {
        uploadEffectTim(images_[i].pixels, kCombatImagePlaces[i].x, kCombatImagePlaces[i].y);
        // Each pass writes the same row; the palettes were found equal on reading, so the order of
        // the images does not matter.
        uploadEffectTim(*images_[i].clut, 0, kCombatClutY);
    }
    Hal_FlushPrimitives();
}

} // namespace cx::game
