/*
 * Gathers what one campaign mission needs from the disc image and hands it over as a single
 * MissionPackage. The builder resolves the index through the campaign catalogue, parses the
 * level's FOG archive, and checks its members before taking the briefing, texture banks, models,
 * layout and objects from it. Shared effects, interface pictures and player animations come from
 * COMMON files, and movies are read as raw extents. Results stay in locals until the last
 * statement moves them into the package, so a thrown error leaves no half-built one. Only the disc
 * briefing tolerates a core::Error; elsewhere it reaches the caller.
 */
#include "game/mission/mission_package.h"

#include "core/byte_reader.h"
#include "core/error.h"
#include "disc/retail_disc.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

namespace cx::game {

namespace {

using core::Error;
using core::ErrorKind;

// Level archive members the mission needs, checked in this order before anything is taken from them.
constexpr std::string_view kRequiredLevelMembers[] = {"SLF.RFF",  "VLF.RFF",  "DLF.RFF", "WLDEMD.HOG",
                                                      "VRAM.HOG", "INIT.OVL", "MENU.HOG"};
constexpr std::string_view kSecondTextureBank = "VRAM1.HOG"; // matched as stored, letter case included

// These lists only check presence: nothing is extracted here, so a name added to one makes the
// whole build depend on that member.
constexpr std::string_view kEffectMembers[] = {"EXPL000.TIM", "EXPL001.TIM", "EXPL002.TIM", "EXPL003.TIM",
                                               "EXPL004.TIM", "EXPL005.TIM", "EXPL006.TIM", "EXPL007.TIM"};
constexpr std::string_view kInterfaceMembers[] = {"DANGER.TIM",   "TARGET.TIM",   "ARMOR.TIM",
                                                  "PISTOL1A.TIM", "PISTOL1B.TIM", "TASERA.TIM",
                                                  "TASERB.TIM",   "FLASHLTA.TIM", "FLASHLTB.TIM"};
// Only the first mission's menu shows the weapon pictures, the maps and the weapon descriptions.
constexpr std::string_view kFirstMissionMenuMembers[] = {
    "GLOKSIL.TIM", "TASER.TIM", "FLASHLT.TIM", "MAP1.TIM", "MAP2.TIM", "MAP3.TIM", "WEAPDESC.TXT"};
constexpr std::string_view kPlayerAnimationMembers[] = {"ST0.LWR", "ST02.UPR", "WK0.LWR",   "WK0.UPR",
                                                        "RN0.LWR", "RN0.UPR",  "IDLE13.HAN"};

// Copies the member into a vector of its own, so the parsed HOG does not depend on the buffer of
// the archive around it.
HogArchive hogFromMember(std::span<const std::uint8_t> member) {
    return parseHogArchive(std::vector<std::uint8_t>(member.begin(), member.end()));
}

// The result of find is dropped on purpose: the call is made because a missing name makes it
// throw.
void requireHogMembers(const HogArchive& archive, std::span<const std::string_view> names) {
    for (const std::string_view name : names) {
        archive.find(name);
    }
}

// The object-model HOG that DLF.RFF carries between the offsets in its first two words.
HogArchive objectModelsOf(std::span<const std::uint8_t> dlf) {
    // Both offset words must exist before they are loaded, since loadLe32 receives a bare pointer
    // without a length.
    if (dlf.size() < 8) {
        throw Error(ErrorKind::InvalidData, "Truncated DLF header");
    }
    const std::uint32_t start = core::loadLe32(dlf.data());
    const std::uint32_t end = core::loadLe32(dlf.data() + 4);
    // The strict comparison refuses an empty or reversed range, so end - start cannot wrap, and
    // the second test keeps subspan in bounds. With start 0x10 and end 0x50, a member of at least
    // 0x50 bytes yields a 64-byte archive.
    if (!(start < end && end <= dlf.size())) {
        throw Error(ErrorKind::InvalidData, "DLF object-model archive is invalid");
    }
    return hogFromMember(dlf.subspan(start, end - start));
}

// The disc briefing: the overlay's record, else DLF.RFF's, else the title alone. Only cx::core::Error falls
// back; anything else passes through.
MissionBriefing readBriefing(RetailDiscImage& disc, const CampaignMission& mission, const FogArchive& level,
                             bool& read) {
    // Cleared first and set only after a parse has succeeded, so the title-only path reports
    // false.
    read = false;
    const auto subLevel = static_cast<std::uint8_t>(mission.subLevel);
    // An alternative overlay takes the place of the regular one. If it fails, the regular overlay
    // is not tried; the next source is DLF.RFF.
    const std::string_view overlay =
        mission.alternativeOverlay.empty() ? mission.overlay : mission.alternativeOverlay;
    // Reading and parsing share the try block, so an absent overlay and an unusable briefing
    // record both lead to the next source.
    try {
        const std::vector<std::uint8_t> bytes = disc.image.readFile("BIN/" + std::string(overlay));
        MissionBriefing briefing = readOverlayBriefing(bytes, subLevel, mission.title);
        read = true;
        return briefing;
    } catch (const Error&) {
    }
    try {
        MissionBriefing briefing = readDlfArchiveBriefing(level.find("DLF.RFF"), subLevel, mission.title);
        read = true;
        return briefing;
    } catch (const Error&) {
    }
    return makeTitleOnlyBriefing(std::string(mission.title));
}

// The language pack's briefing replaces the disc's; in Portuguese a briefing read from the disc is
// translated string by string.
void applyLanguage(MissionBriefing& briefing, bool& read, std::uint32_t missionIndex,
                   const MissionLanguageServices& language) {
    std::optional<LocalizedBriefing> localized;
    // Calling an empty std::function throws std::bad_function_call, so each service is tested
    // before use.
    if (language.localizedBriefing) {
        localized = language.localizedBriefing(static_cast<int>(missionIndex));
    }
    // All five texts are replaced, even when the disc gave only a title, so the flag becomes true.
    // The early return keeps the pack's own text from being translated again.
    if (localized) {
        briefing = MissionBriefing(std::move(localized->location), std::move(localized->title),
                                   std::move(localized->timestamp), std::move(localized->lineBefore),
                                   std::move(localized->lineTwoBefore));
        read = true;
        return;
    }
    // A title-only briefing has read == false and therefore stays untranslated.
    if (read && language.isPortugueseLanguage && language.isPortugueseLanguage() &&
        language.translateGameText) {
        // The list holds pointers so that the assignment changes the briefing itself; a list of
        // strings would hold const copies.
        for (std::string* text : {&briefing.location, &briefing.title, &briefing.timestamp,
                                  &briefing.lineBefore, &briefing.lineTwoBefore}) {
            *text = language.translateGameText(*text);
        }
    }
}

DiscMovie readMovie(RetailDiscImage& disc, std::string_view path) {
    // An empty path means that the mission has no such movie, which is not an error.
    if (path.empty()) {
        return DiscMovie{};
    }
    std::string moviePath(path);
    // The extent is read before the path is moved into the result.
    RawDiscExtent extent = disc.image.readRawExtent(moviePath);
    return DiscMovie{std::move(moviePath), std::move(extent)};
}

} // namespace

// Inside each initialiser's parentheses the name means the parameter, not the member of the same
// name. No initialiser reads another member, so declaration order does not matter here.
MissionPackage::MissionPackage(
    CampaignMission&& mission, MissionBriefing&& briefing, bool briefingRead, FogArchive&& levelArchive,
    std::shared_ptr<const LegacyMissionImage>&& missionImage, DiscMovie&& startOfLevelMovie,
    std::vector<DiscMovie>&& inMissionMovies, DiscMovie&& endOfLevelMovie, HogArchive&& worldModelArchive,
    HogArchive&& objectModelArchive, HogArchive&& effectArchive, HogArchive&& interfaceArchive,
    HogArchive&& menuArchive, HogArchive&& playerAnimationArchive, std::vector<HogArchive>&& textureBanks,
    LevelLayout&& layout, MissionObjects&& objects, std::uint64_t textureBankEntryCount)
    : mission(std::move(mission))
    , briefing(std::move(briefing))
    , briefingRead(briefingRead)
    , levelArchive(std::move(levelArchive))
    , missionImage(std::move(missionImage))
    , startOfLevelMovie(std::move(startOfLevelMovie))
    , inMissionMovies(std::move(inMissionMovies))
    , endOfLevelMovie(std::move(endOfLevelMovie))
    , worldModelArchive(std::move(worldModelArchive))
    , objectModelArchive(std::move(objectModelArchive))
    , effectArchive(std::move(effectArchive))
    , interfaceArchive(std::move(interfaceArchive))
    , menuArchive(std::move(menuArchive))
    , playerAnimationArchive(std::move(playerAnimationArchive))
    , textureBanks(std::move(textureBanks))
    , layout(std::move(layout))
    , objects(std::move(objects))
    , textureBankEntryCount(textureBankEntryCount) {}

const HogArchive& MissionPackage::missionTextureBank(std::size_t index) const {
    if (index >= textureBanks.size()) {
        throw Error(ErrorKind::InvalidArgument, "Invalid mission texture bank");
    }
    return textureBanks[index];
}

// The index is clamped, not truncated: 0x100000000 cut to 32 bits would become 0 and load the
// first mission, while clamping gives 0xFFFFFFFF.
MissionPackage buildMissionPackage(RetailDiscImage& disc, std::uint64_t missionIndex,
                                   const MissionLanguageServices& language) {
    // An index beyond 32 bits is outside the campaign as well: the catalogue refuses it with its own message.
    const auto index = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(missionIndex, std::numeric_limits<std::uint32_t>::max()));
    CampaignMission mission = retailCampaignMission(index);
    const std::string level(mission.level);
    const std::string levelPath = "FOG/" + level + ".FOG";
    FogArchive levelArchive = parseFogArchive(disc.image.readFile(levelPath));
    auto missionImage =
        std::make_shared<const LegacyMissionImage>(makeLegacyMissionImage(disc, levelArchive, levelPath));

    for (const std::string_view name : kRequiredLevelMembers) {
        levelArchive.find(name);
    }
    const std::string objectsMember = level + ".BIN";
    const std::string layoutMember = level + ".DAT";
    levelArchive.find(objectsMember);
    levelArchive.find(layoutMember);

    bool briefingRead = false;
    // The disc briefing must come first, because applyLanguage may translate its texts and relies
    // on the flag set here.
    MissionBriefing briefing = readBriefing(disc, mission, levelArchive, briefingRead);
    applyLanguage(briefing, briefingRead, index, language);

    std::vector<HogArchive> textureBanks;
    // Pushed first so that VRAM.HOG is bank 0.
    textureBanks.push_back(hogFromMember(levelArchive.find("VRAM.HOG")));
    // The second bank is optional, so the entries are scanned instead of calling find, which would
    // throw. The first match ends the scan.
    for (const FogEntry& entry : levelArchive.entries) {
        if (entry.name == kSecondTextureBank) {
            const std::span<const std::uint8_t> member(levelArchive.bytes);
            textureBanks.push_back(hogFromMember(member.subspan(entry.byteOffset, entry.byteSize)));
            break;
        }
    }
    HogArchive worldModelArchive = hogFromMember(levelArchive.find("WLDEMD.HOG"));
    HogArchive objectModelArchive = objectModelsOf(levelArchive.find("DLF.RFF"));

    HogArchive effectArchive = parseHogArchive(disc.image.readFile("COMMON/SPFX.HOG"));
    HogArchive interfaceArchive = parseHogArchive(disc.image.readFile("COMMON/INTRFACE.HOG"));
    HogArchive menuArchive = hogFromMember(levelArchive.find("MENU.HOG"));
    HogArchive playerAnimationArchive = parseHogArchive(disc.image.readFile("COMMON/PCHAN.HOG"));
    requireHogMembers(effectArchive, kEffectMembers);
    requireHogMembers(interfaceArchive, kInterfaceMembers);
    if (index == 0) {
        requireHogMembers(menuArchive, kFirstMissionMenuMembers);
    }
    requireHogMembers(playerAnimationArchive, kPlayerAnimationMembers);

    // The layout parser takes the number of world models, so WLDEMD.HOG has to be parsed before
    // this.
    LevelLayout layout = parseLevelLayout(levelArchive.find(layoutMember), worldModelArchive.entries.size());
    MissionObjects objects = parseMissionObjects(levelArchive.find(objectsMember));

    std::uint64_t textureBankEntryCount = 0;
    for (const HogArchive& bank : textureBanks) {
        textureBankEntryCount += bank.entries.size();
    }

    // Movie paths come from mission, so they are read before it is moved away below.
    DiscMovie startOfLevelMovie = readMovie(disc, mission.startMovie);
    std::vector<DiscMovie> inMissionMovies;
    for (const std::string_view path : missionCutsceneMovies(index)) {
        inMissionMovies.push_back(readMovie(disc, path));
    }
    DiscMovie endOfLevelMovie = readMovie(disc, mission.endMovie);

    // Each local is moved exactly once, and the bank entry count was summed while the banks were
    // still intact.
    return MissionPackage(std::move(mission), std::move(briefing), briefingRead, std::move(levelArchive),
                          std::move(missionImage), std::move(startOfLevelMovie), std::move(inMissionMovies),
                          std::move(endOfLevelMovie), std::move(worldModelArchive),
                          std::move(objectModelArchive), std::move(effectArchive),
                          std::move(interfaceArchive), std::move(menuArchive),
                          std::move(playerAnimationArchive), std::move(textureBanks), std::move(layout),
                          std::move(objects), textureBankEntryCount);
}

} // namespace cx::game
