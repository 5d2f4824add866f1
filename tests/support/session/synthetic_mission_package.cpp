/*
 * Builds a whole mission package in memory. The level and COMMON archives are written as bytes and
 * then read back by the game's own parsers, so the package holds parsed archives rather than
 * hand-filled ones. The same bytes also go into a disc image that starts from the shared mission
 * disc, so the image and the parsed archives describe one level.
 */
#include "core/ascii.h"
#include "disc/fog_archive.h"
#include "disc/hog_archive.h"
#include "formats/campaign_catalogue.h"
#include "support/disc/opened_mission_disc.h"
#include "support/session/synthetic_mission.h"
#include "support/session/synthetic_textures.h"

#include <memory>
#include <utility>

// The package of a synthetic mission, apart from its description so that the programs that only write its
// files (the disc tool) need neither the stub guest nor the shared mission disc.

namespace cx::test {
namespace {

// Copies the bytes into a vector of their own, so the caller's span need not outlive the call.
game::HogArchive hogOf(std::span<const std::uint8_t> bytes) {
    return game::parseHogArchive(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// The files of the disc's COMMON directory that the synthetic level brings.
std::vector<ArchiveMember> commonArchives() {
    std::vector<ArchiveMember> interface = syntheticInterfaceImages();
    for (ArchiveMember& face : syntheticCrateImages()) {
        interface.push_back(std::move(face));
    }
    // package() picks these archives by position (0, 1, 2), so their order must not change.
    return {{"COMMON/SPFX.HOG", writeHogArchive(syntheticSpfxMembers())},
            {"COMMON/INTRFACE.HOG", writeHogArchive(interface)},
            {"COMMON/PCHAN.HOG", writeHogArchive(syntheticPlayerAnimations())}};
}

// The shared mission disc's image with the stub over this level: its archive members at their sectors, its
// COMMON archives in place of the disc's.
std::shared_ptr<const game::LegacyMissionImage> missionImage(const GuestImage& guest,
                                                             const game::FogArchive& level,
                                                             const std::string& archivePath,
                                                             const std::vector<ArchiveMember>& common) {
    // A new Storage object takes all the edits below, which leaves the shared disc's own fields as
    // they were.
    auto storage =
        std::make_shared<game::LegacyMissionImage::Storage>(sharedOpenedMissionDisc().image.storage());
    storage->executable = guest.executable();
    storage->archiveName = archivePath;
    // Emptied first, or the disc's own level members would stay beside the synthetic ones.
    storage->archiveFiles.clear();
    for (const game::FogEntry& entry : level.entries) {
        const std::span<const std::uint8_t> member = level.find(entry.name);
        storage->archiveFiles.push_back(
            {entry.name, std::vector<std::uint8_t>(member.begin(), member.end()), entry.startSector});
    }
    // Replaces only files the disc already lists, matched without regard to ASCII case; an archive
    // with no such path is not added.
    for (game::LegacyMissionImage::RootFile& file : storage->rootFiles) {
        for (const ArchiveMember& archive : common) {
            if (core::equalIgnoringAsciiCase(file.path, archive.name)) {
                file.bytes = archive.data;
            }
        }
    }
    return std::make_shared<const game::LegacyMissionImage>(std::move(storage));
}

} // namespace

game::MissionPackage SyntheticMission::package() const {
    game::CampaignMission mission = game::retailCampaignMission(missionIndex);
    const std::string level(mission.level);
    const std::string archivePath = "FOG/" + level + ".FOG";
    game::MissionBriefing briefing = game::makeTitleOnlyBriefing(std::string(mission.title));

    // Writing and parsing gives each entry the start sector that missionImage copies into the
    // image.
    game::FogArchive levelArchive = game::parseFogArchive(writeFogArchive(levelMembers()));
    const std::vector<ArchiveMember> common = commonArchives();
    const GuestImage guest = stubMissionExecutable(static_cast<std::uint32_t>(objects.size()), guestLevel());
    std::shared_ptr<const game::LegacyMissionImage> image =
        missionImage(guest, levelArchive, archivePath, common);

    game::HogArchive world = hogOf(levelArchive.find("WLDEMD.HOG"));
    game::HogArchive models = game::parseHogArchive(writeHogArchive(objectModels()));
    game::HogArchive menu = hogOf(levelArchive.find("MENU.HOG"));
    std::vector<game::HogArchive> banks;
    std::uint64_t bankEntries = 0;
    for (const char* name : {"VRAM.HOG", "VRAM1.HOG"}) {
        banks.push_back(hogOf(levelArchive.find(name)));
        bankEntries += banks.back().entries.size();
    }
    // The layout is parsed against the number of world models, so this has to run before world is
    // moved from.
    game::LevelLayout layout =
        game::parseLevelLayout(levelArchive.find(level + ".DAT"), world.entries.size());
    game::MissionObjects placed = game::parseMissionObjects(levelArchive.find(level + ".BIN"));
    // Argument evaluation order is unspecified, so no argument may read a local that another one
    // moves; hogOf only copies from common.
    return game::MissionPackage(
        std::move(mission), std::move(briefing), false, std::move(levelArchive), std::move(image), {}, {}, {},
        std::move(world), std::move(models), hogOf(common[0].data), hogOf(common[1].data), std::move(menu),
        hogOf(common[2].data), std::move(banks), std::move(layout), std::move(placed), bankEntries);
}

} // namespace cx::test
