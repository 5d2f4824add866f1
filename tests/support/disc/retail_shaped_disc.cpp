/*
 * Turns the synthetic mission disc into one shaped like the supported build, and packs it as an
 * image. The content starts as subwayMissionDisc, whose level members and files are then replaced
 * or renamed in place, with further files appended. One SyntheticMission supplies the rooms,
 * object models, placed objects and layout, so those members agree with one another. The archives
 * of the two later missions are copies of the finished mission 0 members, so they are made after
 * those members have been replaced. Nothing reaches the disk until buildRetailShapedDisc hands the
 * content to buildMissionDisc.
 */
#include "support/disc/retail_shaped_disc.h"

#include "disc/hog_archive.h"
#include "support/guest/retail_mission/retail_mission_script.h"
#include "support/session/synthetic_hud.h"
#include "support/session/synthetic_models.h"
#include "support/session/synthetic_textures.h"
#include "support/writers/archive_writers.h"
#include "support/writers/menu_sound_bank.h"
#include "support/writers/tim_writer.h"

#include <string>
#include <utility>

namespace cx::test {
namespace {

// The low bits hold the pixel mode and 0x08 flags the CLUT, so 0x08 + 1 gives 0x09.
constexpr std::uint32_t kTim8BitWithClut = 0x09; // pixel mode 1, CLUT present

// An 8-bit TIM of `width` x `height` VRAM words (two pixels each) at (x, y), its 256-colour CLUT on row
// `clutRow` at x 0; `first` makes the words of one image unlike any other's.
std::vector<std::uint8_t> titleTim(std::uint16_t x, std::uint16_t y, std::uint16_t width,
                                   std::uint16_t height, std::uint16_t clutRow, std::uint16_t first) {
    // The CLUT block is 256 words by one row, a word per colour. The pixel block starts 0x1000
    // above it: LOAD.TIM passes 0x2000 for its CLUT and so gets 0x3000 for its pixels. The sum is
    // computed as int, hence the cast back to 16 bits.
    return writeTim(kTim8BitWithClut, timBlock(0, clutRow, 256, 1, first),
                    timBlock(x, y, width, height, static_cast<std::uint16_t>(first + 0x1000)));
}

// A later mission's level archive: mission 0's members, its objects and layout under the level's own names,
// the layout's first word `mark`.
std::vector<std::uint8_t> laterMissionLevel(std::vector<ArchiveMember> members, const std::string& level,
                                            std::uint32_t mark) {
    // The members came by value, so renaming them and writing the mark leave the caller's mission
    // 0 members as they were. Members with other names keep their name, data and place in the
    // archive.
    for (ArchiveMember& member : members) {
        if (member.name == "SUBWAY.BIN") {
            member.name = level + ".BIN";
        } else if (member.name == "SUBWAY.DAT") {
            // Only the layout gets the mark, which overwrites its first four bytes; the object
            // file differs from mission 0's in name alone.
            member.name = level + ".DAT";
            setLe32(member.data, 0, mark);
        }
    }
    return writeFogArchive(members);
}

} // namespace

// The first string of each record is the block shown second and the second string the block shown
// first, as BriefingTexts orders them. Any mission number other than the short one gets the last
// record.
BriefingTexts laterMissionBriefingTexts(std::uint32_t mission) {
    if (mission == RETAIL_MISSION_SHORT_MISSION) {
        return {"Follow the tunnel to the next platform.", "The train stopped between two stations.",
                "05/14 23:40", "SUBWAY 2", "Subway Tunnel"};
    }
    return {"Cut the power before the depot opens.", "The depot lies behind the last platform.",
            "05/15 00:20", "SUBWAY 3", "Subway Depot"};
}

// Packs `first.levelMembers` as they stand at the call, so a later change to mission 0's members
// does not reach these archives.
std::vector<DiscFile> laterMissionFiles(const MissionDiscContent& first) {
    struct Later {
        std::uint32_t mission;
        std::string level;
        std::uint32_t mark;
    };
    const Later missions[] = {
        {RETAIL_MISSION_SHORT_MISSION, "SUBWAY2", RETAIL_MISSION_SHORT_LEVEL_MARK},
        {RETAIL_MISSION_FAULTING_MISSION, "SUBWAY3", RETAIL_MISSION_FAULTING_LEVEL_MARK},
    };
    std::vector<DiscFile> files;
    for (const Later& later : missions) {
        files.push_back(
            {"FOG/" + later.level + ".FOG", laterMissionLevel(first.levelMembers, later.level, later.mark)});
        files.push_back(
            {"BIN/" + later.level + ".OVL", briefingOverlay(laterMissionBriefingTexts(later.mission))});
    }
    return files;
}

// Widths count VRAM words, two pixels each: LOAD.TIM's 14 words are 28 pixels and cover x
// 640..653, y 16..21, below NEW.TIM's rows 0..5 on the same page. Each image has a CLUT row of its
// own from 480 to 484, clear of the pixel rows, so loading one overwrites no other.
std::vector<ArchiveMember> titleImageMembers() {
    // Pages 10 and 11 of the upper row: x 640..703 and 704..767, y 0..255.
    return {
        {"LOAD.TIM", titleTim(640, 16, 14, 6, 481, 0x2000)},
        {"SEARCH.TIM", titleTim(704, 16, 20, 5, 483, 0x4000)},
        {"NEW.TIM", titleTim(640, 0, 12, 6, 480, 0x1000)},
        {"VIDEO.TIM", titleTim(704, 0, 16, 6, 482, 0x3000)},
        {"BACK.TIM", titleTim(768, 0, 8, 4, 484, 0x5000)},
    };
}

std::vector<RetailShapedMovie> retailShapedMovies() {
    const auto movie = [](std::string path, std::uint32_t pictures, std::uint16_t height, StrColour colour,
                          double toneHz, bool stereo) {
        StrMovieSpec spec;
        spec.height = height;
        spec.pictures = pictures;
        spec.colours = {colour};
        spec.toneHz = toneHz;
        spec.stereo = stereo;
        // The rate follows the channel count: 37800 Hz for stereo, 18900 Hz for mono.
        spec.sampleRate = stereo ? 37800 : 18900;
        return RetailShapedMovie{std::move(path), spec};
    };
    // TITLE.STR's 45 pictures in three seconds make 15 pictures a second, so the 8 pictures of the
    // shortest movies last about half a second.
    return {
        movie("SOL/KQVLOGO.STR", 8, 240, {230, 230, 230}, 300.0, true),
        movie("SOL/OMBRINE.STR", 10, 176, {20, 20, 160}, 350.0, false),
        movie("SOL/INTRO.STR", 12, 240, {200, 40, 40}, 400.0, true),
        movie("SOL/TITLE.STR", 45, 240, {40, 160, 60}, 450.0, true), // three seconds
        movie("SOL/TRAINING.STR", 16, 176, {220, 180, 20}, 500.0, false),
        movie("SOL/SUBWAY.STR", 20, 240, {120, 40, 160}, 550.0, true),
        movie("EOL/SUBWAY.STR", 24, 176, {20, 150, 170}, 600.0, true),
        movie("EOL/SUBWAY2.STR", 30, 240, {160, 90, 30}, 650.0, false),
        movie("EOL/SUBWAY3.STR", 8, 240, {90, 90, 90}, 700.0, true),
    };
}

SyntheticMission retailShapedMission() {
    SyntheticMission mission(0, RETAIL_MISSION_ROOM_COUNT);
    // Both lists get their full size here, before single entries are overwritten by index. An
    // entry not overwritten stays a default template or a placeholder object, which keeps the
    // object indices equal to the guest's.
    mission.templates.assign(RETAIL_MISSION_KIND_RECORD_COUNT, SyntheticTemplate{});
    mission.templates[RETAIL_MISSION_ENEMY_KIND_RECORD] = {RETAIL_MISSION_ENEMY_CLASS, "GUARD.HMD", ""};
    // The guest's empty objects stand for placed objects of a template without a model (template 1).
    mission.objects.assign(RETAIL_MISSION_OBJECT_COUNT,
                           SyntheticObject{.templateIndex = 1, .room = RETAIL_MISSION_PLAYER_ROOM});
    mission.objects.front() = {.templateIndex = 0,
                               .room = RETAIL_MISSION_PLAYER_ROOM,
                               .position = {RETAIL_MISSION_PLAYER_START_X, 0, RETAIL_MISSION_PLAYER_Z}};
    mission.objects[RETAIL_MISSION_ENEMY_OBJECT] = {
        .templateIndex = RETAIL_MISSION_ENEMY_KIND_RECORD,
        .room = RETAIL_MISSION_PLAYER_ROOM,
        .position = {RETAIL_MISSION_ENEMY_START_X, 0, RETAIL_MISSION_ENEMY_Z}};
    mission.templates[RETAIL_MISSION_CRATE_KIND_RECORD] = {RETAIL_MISSION_CRATE_CLASS,
                                                           std::string(kRetailShapedCrateModel),
                                                           std::string(kRetailShapedOpenedCrateModel)};
    mission.objects[RETAIL_MISSION_CRATE_OBJECT] = {
        .templateIndex = RETAIL_MISSION_CRATE_KIND_RECORD,
        .room = RETAIL_MISSION_PLAYER_ROOM,
        .position = {RETAIL_MISSION_CRATE_X, 0, RETAIL_MISSION_CRATE_Z}};
    mission.templates[RETAIL_MISSION_FIRE_KIND_RECORD] = {RETAIL_MISSION_FIRE_CLASS,
                                                          std::string(kRetailShapedFireModel), ""};
    mission.objects[RETAIL_MISSION_FIRE_OBJECT] = {
        .templateIndex = RETAIL_MISSION_FIRE_KIND_RECORD,
        .room = RETAIL_MISSION_PLAYER_ROOM,
        .position = {RETAIL_MISSION_FIRE_X, 0, RETAIL_MISSION_FIRE_Z}};
    mission.templates[RETAIL_MISSION_LIGHT_KIND_RECORD] = {RETAIL_MISSION_LIGHT_CLASS,
                                                           std::string(kRetailShapedLightModel), ""};
    mission.objects[RETAIL_MISSION_LIGHT_OBJECT] = {
        .templateIndex = RETAIL_MISSION_LIGHT_KIND_RECORD,
        .room = RETAIL_MISSION_PLAYER_ROOM,
        .position = {RETAIL_MISSION_LIGHT_X, 0, RETAIL_MISSION_LIGHT_Z}};
    mission.templates[RETAIL_MISSION_LAMP_KIND_RECORD] = {RETAIL_MISSION_LAMP_CLASS,
                                                          std::string(kRetailShapedLampModel), ""};
    mission.objects[RETAIL_MISSION_LAMP_OBJECT] = {
        .templateIndex = RETAIL_MISSION_LAMP_KIND_RECORD,
        .room = RETAIL_MISSION_PLAYER_ROOM,
        .position = {RETAIL_MISSION_LAMP_X, 0, RETAIL_MISSION_LAMP_Z}};
    mission.templates[RETAIL_MISSION_PLINTH_KIND_RECORD] = {RETAIL_MISSION_PLINTH_CLASS,
                                                            std::string(kRetailShapedPlinthModel), ""};
    mission.objects[RETAIL_MISSION_PLINTH_OBJECT] = {
        .templateIndex = RETAIL_MISSION_PLINTH_KIND_RECORD,
        .room = RETAIL_MISSION_PLAYER_ROOM,
        .position = {RETAIL_MISSION_PLINTH_X, 0, RETAIL_MISSION_PLINTH_Z}};
    // One zone per room, all 0 at first. The checked access throws if the level has too few rooms
    // to include the bank 1 room.
    mission.roomZones.assign(mission.rooms, 0);
    mission.roomZones.at(kRetailShapedBank1Room) = 1;
    return mission;
}

// Members and files are looked up by name, and a lookup throws std::out_of_range when
// subwayMissionDisc has no such entry, so a replacement cannot silently miss. Files new to the
// disc are appended instead.
MissionDiscContent retailShapedMissionDisc(std::vector<std::uint8_t> executable) {
    MissionDiscContent content = subwayMissionDisc();
    const SyntheticMission level = retailShapedMission();
    // The zones go in with the room count because the world models depend on them: a room in zone
    // 1 draws from texture bank 1.
    content.member("WLDEMD.HOG").data = writeHogArchive(syntheticWorldModels(level.rooms, level.roomZones));
    for (ArchiveMember& textures : syntheticTextureMembers()) {
        content.member(textures.name).data = std::move(textures.data);
    }
    content.member("DLF.RFF").data = dlfResource(dlfBriefingTexts(), level.objectModels());
    content.member("SUBWAY.BIN").data = level.missionObjects();
    content.member("SUBWAY.DAT").data = level.levelLayout();
    content.file("COMMON/SPFX.HOG").bytes = writeHogArchive(syntheticSpfxMembers());
    content.file("COMMON/PCHAN.HOG").bytes = writeHogArchive(syntheticPlayerAnimations());
    // The HUD pictures stand in for the placeholder members of the same names: the HUD atlas reads every one.
    std::vector<ArchiveMember> interface = syntheticHudImages();
    for (ArchiveMember& face : syntheticCrateImages()) {
        interface.push_back(std::move(face));
    }
    content.file("COMMON/INTRFACE.HOG").bytes = writeHogArchive(interface);
    content.member("MENU.HOG").data = writeHogArchive(syntheticMenuMembers());
    MenuSoundBankFiles menuBank = menuSoundBank();
    content.files.push_back({"COMMON/BEEPSX.VH", std::move(menuBank.vh)});
    content.files.push_back({"COMMON/BEEPSX.VB", std::move(menuBank.vb)});
    content.volumeId = "QXUS61738";
    // The boot line must name the same file as the path given to the program below; the ";1" is
    // the ISO9660 version suffix and is not part of that path.
    content.file("SYSTEM.CNF").bytes =
        bytesOf("BOOT = cdrom:\\QXUS_617.38;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    // This reference points into `content.files`, so it may be used only until the next push_back,
    // which can move the elements.
    DiscFile& program = content.file("SLUS_999.99");
    program.path = "QXUS_617.38";
    program.bytes = std::move(executable);
    content.files.push_back({"COMMON/TITLE.HOG", writeHogArchive(titleImageMembers())});
    // Runs once the level members above are final, since both archives copy them. The loop walks a
    // separate returned vector, so appending to `content.files` does not disturb it.
    for (DiscFile& file : laterMissionFiles(content)) {
        content.files.push_back(std::move(file));
    }
    // Real movies in place of the mission disc's patterned ones.
    for (const RetailShapedMovie& movie : retailShapedMovies()) {
        // The patterned file of the same path goes first, so that the path is not on the disc both
        // as a plain file and as a raw one. For a movie the mission disc lacks, nothing is erased.
        std::erase_if(content.files, [&](const DiscFile& file) { return file.path == movie.path; });
        content.rawFiles.push_back({movie.path, writeStrMovie(movie.spec)});
    }
    return content;
}

// Overwrites one layout word in the copy passed in. On content from retailShapedMissionDisc this
// affects mission 0 alone, because the archives of missions 1 and 2 are already packed bytes.
MissionDiscContent withRoomSurplus(MissionDiscContent content, std::uint32_t rooms) {
    setLe32(content.member("SUBWAY.DAT").data, RETAIL_MISSION_ROOM_SURPLUS_LAYOUT_OFFSET, rooms);
    return content;
}

// Builds the unmodified content. For a changed disc, such as one from withRoomSurplus, pass the
// content to buildMissionDisc directly.
DiscImagePaths buildRetailShapedDisc(const std::filesystem::path& folder,
                                     std::vector<std::uint8_t> executable, DiscTrackMode mode,
                                     std::string_view name) {
    return buildMissionDisc(folder, retailShapedMissionDisc(std::move(executable)), mode, name);
}

} // namespace cx::test
