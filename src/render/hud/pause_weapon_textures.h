#pragma once

#include "formats/tim_image.h"

#include <cstdint>
#include <string>
#include <vector>

// The pictures of the pause menu's weapon and map screens: every TIM of the level's MENU.HOG, with the map
// pictures replaced per mission by the language pack where it has them. Main thread only.

namespace cx::game {

class MissionPackage;
struct HogArchive;

struct PauseWeaponTexture {
    std::string name; // the member's name, case as stored
    TimImage image;

    bool operator==(const PauseWeaponTexture&) const = default;
};

class PauseWeaponTextures {
public:
    explicit PauseWeaponTextures(const MissionPackage& package);
    // Every member whose name ends in ".TIM", in archive order. A member whose name begins "MAP" is replaced
    // by the pack file "maps/" + missionIndex + "/" + name when there is one, it parses, and it keeps the
    // retail picture's mode, palette place and size, picture place and size, all inside VRAM, since the
    // menu draws the map where the retail one lies; otherwise the retail picture stays and a refused file is
    // named in a warning. No "GLOKSIL.TIM": NotFound "MENU.HOG does not contain the universal pause weapon
    // texture". A retail member's bad TIM bytes throw the TIM reader's errors.
    PauseWeaponTextures(const HogArchive& menuArchive, std::uint32_t missionIndex);

    const std::vector<PauseWeaponTexture>& entries() const noexcept { return entries_; }

private:
    std::vector<PauseWeaponTexture> entries_;
};

} // namespace cx::game
