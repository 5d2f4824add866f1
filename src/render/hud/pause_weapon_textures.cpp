/*
 * Collects the pictures for the pause menu from a level's menu archive in one pass, made entirely
 * in the constructor. Members not named as TIM pictures are passed over; the others are parsed,
 * and those whose name starts with "MAP" are then offered to the language pack. A pack picture
 * takes over only if it occupies exactly the same VRAM rectangles as the one it replaces, and
 * trouble with it ends in a warning, whereas bad archive bytes throw. The required silhouette
 * picture is looked for last, once the whole list is known.
 */
#include "render/hud/pause_weapon_textures.h"

#include "core/error.h"
#include "disc/hog_archive.h"
#include "game/language/language.h"
#include "game/mission/mission_package.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/render/vram/gr_vram.h"
#include "render/hud/archive_member_bytes.h"

#include <algorithm>
#include <optional>

namespace cx::game {
namespace {

constexpr std::string_view kUniversalPicture = "GLOKSIL.TIM";

bool endsInTim(std::string_view name) {
    // The length test must come first: for a shorter name the unsigned subtraction would wrap and
    // substr would throw. Case counts, so "MAP1.tim" is skipped.
    return name.size() >= 4 && name.substr(name.size() - 4) == ".TIM";
}

bool sameBlockShape(const TimBlock& a, const TimBlock& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool insideVram(const TimBlock& block) {
    // Widened to 64 bits so that the sum cannot wrap; a block ending exactly on the VRAM edge
    // passes.
    return std::int64_t{block.x} + block.width <= kGR_VRAMWidth &&
           std::int64_t{block.y} + block.height <= kGR_VRAMHeight;
}

// A replacement map stands where the retail map stood and is drawn with the retail map's texture words, so
// anything that moves it or its palette would draw garbage or overwrite other textures.
bool fitsRetailPlace(const TimImage& replacement, const TimImage& retail) {
    // Past this test both pictures have a palette or neither has, which is why checking
    // retail.clut alone is enough before dereferencing both below.
    if (replacement.pixelMode != retail.pixelMode ||
        replacement.clut.has_value() != retail.clut.has_value()) {
        return false;
    }
    if (retail.clut && (!sameBlockShape(*replacement.clut, *retail.clut) || !insideVram(*replacement.clut))) {
        return false;
    }
    return sameBlockShape(replacement.pixels, retail.pixels) && insideVram(replacement.pixels);
}

std::optional<TimImage> readReplacementMap(const std::string& path, const TimImage& retail) {
    // A pack without this map is the ordinary case and returns without a warning.
    const std::optional<std::vector<std::uint8_t>> bytes = readLanguagePackFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    std::optional<TimImage> image;
    try {
        image = parseTimImage(*bytes);
    } catch (const core::Error&) {
        image.reset();
    }
    if (!image || !fitsRetailPlace(*image, retail)) {
        Hal_Log_Warning("Map replacement %s does not fit the retail map's place; the retail map is kept\n",
                        path.c_str());
        return std::nullopt;
    }
    return image;
}

} // namespace

PauseWeaponTextures::PauseWeaponTextures(const MissionPackage& package)
    : PauseWeaponTextures(package.menuArchive, package.mission.index) {}

PauseWeaponTextures::PauseWeaponTextures(const HogArchive& menuArchive, std::uint32_t missionIndex) {
    for (const HogEntry& member : menuArchive.entries) {
        const std::string& name = member.name;
        if (!endsInTim(name)) {
            continue;
        }
        // The retail picture is parsed even when a replacement exists, because its blocks are the
        // measure the replacement is held to.
        TimImage image = parseTimImage(platform::archiveMemberBytes(menuArchive, member));
        if (name.starts_with("MAP")) {
            // Mission 3 and member "MAP1.TIM" give "maps/3/MAP1.TIM".
            const std::string path = "maps/" + std::to_string(missionIndex) + "/" + name;
            if (std::optional<TimImage> replacement = readReplacementMap(path, image)) {
                image = std::move(*replacement);
            }
        }
        entries_.push_back({name, std::move(image)});
    }
    const bool universal = std::any_of(entries_.begin(), entries_.end(), [](const PauseWeaponTexture& entry) {
        return entry.name == kUniversalPicture;
    });
    if (!universal) {
        throw core::Error(core::ErrorKind::NotFound,
                          "MENU.HOG does not contain the universal pause weapon texture");
    }
}

} // namespace cx::game
