#pragma once

#include "disc/fog_archive.h"
#include "disc/hog_archive.h"
#include "disc/iso9660_image.h"
#include "formats/campaign_catalogue.h"
#include "formats/level_layout.h"
#include "formats/mission_briefing.h"
#include "formats/mission_objects.h"
#include "game/mission/mission_language.h"
#include "game/vm/cd/legacy_mission_image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cx::game {

struct RetailDiscImage;

// One STR movie of the disc: its disc path and its whole raw sectors. An empty movie has an empty path and an
// empty extent.
struct DiscMovie {
    std::string path;
    RawDiscExtent extent;
};

// Everything one campaign mission needs from the disc, loaded and validated in one go before the mission
// starts. Immutable after construction and read from several threads; movable, not copied. Every archive owns
// its bytes (the HOGs taken from level archive members own copies), so spans found in them stay valid while
// the package lives and is not moved from.
class MissionPackage {
public:
    MissionPackage(CampaignMission&& mission, MissionBriefing&& briefing, bool briefingRead,
                   FogArchive&& levelArchive, std::shared_ptr<const LegacyMissionImage>&& missionImage,
                   DiscMovie&& startOfLevelMovie, std::vector<DiscMovie>&& inMissionMovies,
                   DiscMovie&& endOfLevelMovie, HogArchive&& worldModelArchive,
                   HogArchive&& objectModelArchive, HogArchive&& effectArchive, HogArchive&& interfaceArchive,
                   HogArchive&& menuArchive, HogArchive&& playerAnimationArchive,
                   std::vector<HogArchive>&& textureBanks, LevelLayout&& layout, MissionObjects&& objects,
                   std::uint64_t textureBankEntryCount);
    MissionPackage(MissionPackage&&) noexcept = default;
    MissionPackage& operator=(MissionPackage&&) noexcept = default;
    MissionPackage(const MissionPackage&) = delete;
    MissionPackage& operator=(const MissionPackage&) = delete;

    // The texture bank at index: 0 is VRAM.HOG, 1 VRAM1.HOG when the level has one. Throws InvalidArgument
    // "Invalid mission texture bank" past the last.
    const HogArchive& missionTextureBank(std::size_t index) const;

    CampaignMission mission;
    MissionBriefing briefing;
    bool briefingRead = false; // the briefing came from the disc or the language pack, not the title alone
    FogArchive levelArchive;   // "FOG/" + level + ".FOG"
    std::shared_ptr<const LegacyMissionImage>
        missionImage; // what the guest's CD serves; shared with the bridge
    DiscMovie startOfLevelMovie;
    std::vector<DiscMovie> inMissionMovies;
    DiscMovie endOfLevelMovie;
    HogArchive worldModelArchive;      // level member WLDEMD.HOG
    HogArchive objectModelArchive;     // the HOG inside level member DLF.RFF
    HogArchive effectArchive;          // COMMON/SPFX.HOG
    HogArchive interfaceArchive;       // COMMON/INTRFACE.HOG
    HogArchive menuArchive;            // level member MENU.HOG
    HogArchive playerAnimationArchive; // COMMON/PCHAN.HOG
    std::vector<HogArchive> textureBanks;
    LevelLayout layout;                      // level member level + ".DAT"
    MissionObjects objects;                  // level member level + ".BIN"
    std::uint64_t textureBankEntryCount = 0; // members of all texture banks
};

// Builds the package of a campaign mission (index 0 to 19) from the opened disc, whose image it reads. A
// missing briefing falls back to the other disc copy, then to the title alone; the language services may
// replace or translate it (English when empty). Throws cx::core::Error on any other failure; nothing partial
// is returned.
MissionPackage buildMissionPackage(RetailDiscImage& disc, std::uint64_t missionIndex,
                                   const MissionLanguageServices& language = {});

} // namespace cx::game
