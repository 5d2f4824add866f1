#include "render/textures/effects/effect_texture_sets.h"

#include "core/error.h"
#include "disc/hog_archive.h"
#include "game/mission/mission_package.h"

#include <algorithm>
#include <string>

namespace cx::game {
namespace {

// The crate faces' shared palette: mission CLUT row 3 of the retail layout.
constexpr std::uint16_t kCrateClutX = 768;
constexpr std::uint16_t kCrateClutY = 483;
constexpr std::uint32_t kFirstCratePage = 12;

// The environment page: an 8-bit page of 64 words, 128 texels, and 256 rows; the cells are given in texels.
constexpr std::uint32_t kEnvironmentPageWords = 64;
constexpr std::uint32_t kEnvironmentCellLimit = 256;

[[noreturn]] void failCrateLayout() {
    throw core::Error(core::ErrorKind::InvalidData, "Retail weapon/TNT-crate texture layout is invalid");
}

// An 8-bit picture with a one-row palette of 256 entries, each block holding its words.
bool isEightBitWithFullPalette(const TimImage& tim) {
    return tim.pixelMode == 1 && tim.clut && tim.clut->width == 256 && tim.clut->height == 1 &&
           holdsItsWords(*tim.clut) && holdsItsWords(tim.pixels);
}

bool crateFaceFits(const TimImage& tim, const TimImage& first) {
    if (!isEightBitWithFullPalette(tim) || tim.clut->x != kCrateClutX || tim.clut->y != kCrateClutY ||
        tim.clut->words != first.clut->words) {
        return false;
    }
    const TimBlock& pixels = tim.pixels;
    const std::uint32_t page = vramTexturePage(pixels.x, pixels.y);
    // The scene pass writes the face into the resident copy of its page, so all of it must lie in that page.
    return (page == kFirstCratePage || page == kFirstCratePage + 1) &&
           std::uint32_t(pixels.x % 64) + pixels.width <= 64 && std::uint32_t(pixels.y % 256) + pixels.height <= 256;
}

} // namespace

bool holdsItsWords(const TimBlock& block) noexcept {
    return block.words.size() == std::size_t{block.width} * block.height;
}

std::uint32_t timTexelWidth(const TimImage& tim) noexcept {
    const std::uint32_t words = tim.pixels.width;
    std::uint32_t texels = words;
    switch (tim.pixelMode) {
    case 0:
        texels = 4 * words;
        break;
    case 1:
        texels = 2 * words;
        break;
    case 3:
        texels = 2 * words / 3;
        break;
    default:
        break;
    }
    return std::min<std::uint32_t>(texels, 0xFFFF);
}

std::vector<TimImage> loadWeaponCrateTextures(const MissionPackage& package) {
    return loadWeaponCrateTextures(package.interfaceArchive);
}

std::vector<TimImage> loadWeaponCrateTextures(const HogArchive& interfaceArchive) {
    std::vector<TimImage> faces;
    faces.reserve(kWeaponCrateTimNames.size());
    for (const std::string_view name : kWeaponCrateTimNames) {
        faces.push_back(parseTimImage(interfaceArchive.find(name)));
    }
    // Every face is compared with the first one's palette, so that one is checked on its own first.
    if (!isEightBitWithFullPalette(faces.front())) {
        failCrateLayout();
    }
    for (const TimImage& face : faces) {
        if (!crateFaceFits(face, faces.front())) {
            failCrateLayout();
        }
    }
    return faces;
}

std::vector<EnvironmentTim> loadEnvironmentTextures(const MissionPackage& package) {
    return loadEnvironmentTextures(package.effectArchive);
}

std::vector<EnvironmentTim> loadEnvironmentTextures(const HogArchive& effectArchive) {
    std::vector<EnvironmentTim> set;
    set.reserve(kEnvironmentTimCount);
    for (std::uint16_t i = 0; i < 8; ++i) {
        loadEnvironmentTim(set, effectArchive, "STEAM00" + std::to_string(i) + ".TIM",
                           static_cast<std::uint16_t>(32 * (i % 4)), static_cast<std::uint16_t>(64 * (i / 4)));
    }
    loadEnvironmentTim(set, effectArchive, "SNOPRTR.TIM", 0, 128);
    loadEnvironmentTim(set, effectArchive, "SNOPRTL.TIM", 32, 128);
    for (std::uint16_t j = 0; j < 16; ++j) {
        const std::string name = std::string("BRETH") + (j < 10 ? "0" : "") + std::to_string(j) + ".TIM";
        loadEnvironmentTim(set, effectArchive, name, static_cast<std::uint16_t>(16 * (j % 8)),
                           static_cast<std::uint16_t>(160 + 16 * (j / 8)));
    }
    return set;
}

void loadEnvironmentTim(std::vector<EnvironmentTim>& set, const HogArchive& effectArchive, std::string_view name,
                        std::uint16_t cellX, std::uint16_t cellY) {
    TimImage tim = parseTimImage(effectArchive.find(name));
    const std::uint64_t texelWidth = timTexelWidth(tim);
    // Besides fitting the page in texels, the block must fit its 64 words from the cell's word column: the
    // scene pass writes it there as a block of the page.
    if (!isEightBitWithFullPalette(tim) || texelWidth + cellX > kEnvironmentCellLimit ||
        std::uint64_t{tim.pixels.height} + cellY > kEnvironmentCellLimit ||
        std::uint64_t{cellX / 2u} + tim.pixels.width > kEnvironmentPageWords) {
        throw core::Error(core::ErrorKind::InvalidData,
                          "Unexpected retail environment TIM layout: " + std::string(name));
    }
    if (!set.empty() && tim.clut->words != set.front().tim.clut->words) {
        throw core::Error(core::ErrorKind::InvalidData,
                          "Retail environment TIM files do not share the SPFX palette");
    }
    set.push_back({std::move(tim), cellX, cellY});
}

} // namespace cx::game
