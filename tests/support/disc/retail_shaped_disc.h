#pragma once

#include "support/disc/disc_image_builder.h"
#include "support/disc/mission_disc_builder.h"
#include "support/session/synthetic_mission.h"
#include "support/writers/archive_writers.h"
#include "support/writers/str_movie_writer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cx::test {

// The level of mission 0 as the retail-shaped guest program (tests/support/guest/retail_mission) keeps it,
// as a synthetic mission: its RETAIL_MISSION_ROOM_COUNT rooms; its RETAIL_MISSION_KIND_RECORD_COUNT kind
// records as the templates (all of class 0 without a model, but the enemy's, RETAIL_MISSION_ENEMY_CLASS with
// "GUARD.HMD", the crate's, RETAIL_MISSION_CRATE_CLASS with kRetailShapedCrateModel opening into
// kRetailShapedOpenedCrateModel, the fire's, RETAIL_MISSION_FIRE_CLASS with kRetailShapedFireModel, which
// the session registers as the fire animation, and the light's, RETAIL_MISSION_LIGHT_CLASS with
// kRetailShapedLightModel, drawn from the page whose strip the light animation copies, the lamp's,
// RETAIL_MISSION_LAMP_CLASS with kRetailShapedLampModel, and the plinth's, RETAIL_MISSION_PLINTH_CLASS with
// kRetailShapedPlinthModel, an EMD slab textured from the rooms' wall page); and its
// RETAIL_MISSION_OBJECT_COUNT objects, object i for guest object i: the player (object 0) and the enemy at
// their start positions, the crate, the fire, the light, the lamp and the plinth where the guest places them,
// and between them, for the empty guest objects, placeholders of a template without a model; all in the
// player's room. Room kRetailShapedBank1Room is in zone 1, so it draws from texture bank 1, the other rooms
// from bank 0.
SyntheticMission retailShapedMission();
inline constexpr std::uint32_t kRetailShapedBank1Room = 2;
inline constexpr std::string_view kRetailShapedCrateModel = "WEPCRATE.GMD";
inline constexpr std::string_view kRetailShapedOpenedCrateModel = "WEPCRATX.GMD";
inline constexpr std::string_view kRetailShapedFireModel = "CFIREA.GMD";
inline constexpr std::string_view kRetailShapedLightModel = "LIGHT.GMD";
inline constexpr std::string_view kRetailShapedLampModel = "LAMP.GMD";
inline constexpr std::string_view kRetailShapedPlinthModel = "PLINTH.EMD";

// A disc shaped like the supported build: its volume identifier, a SYSTEM.CNF booting
// "cdrom:\QXUS_617.38;1", `executable` as that file, everything that mission 0 (level SUBWAY) needs
// (subwayMissionDisc, with the level of retailShapedMission: the real world models ROOM0-2.EMD of WLDEMD.HOG,
// the texture files VLF.RFF, VRAM.HOG and VRAM1.HOG of synthetic_textures.h, the object models of DLF.RFF,
// SUBWAY.BIN and SUBWAY.DAT, COMMON/SPFX.HOG of synthetic_textures.h (syntheticSpfxMembers) and
// COMMON/PCHAN.HOG of synthetic_models.h, COMMON/INTRFACE.HOG holding the HUD pictures of synthetic_hud.h,
// whose font sheets the briefing page reads too, then the crate faces of synthetic_textures.h, and MENU.HOG
// holding the pause menu's pictures and maps of syntheticMenuMembers), the menu sound bank of
// menu_sound_bank.h (COMMON/BEEPSX.VH and .VB), everything that missions 1 and 2 (levels SUBWAY2 and SUBWAY3)
// need besides (laterMissionFiles), what the title screen reads (titleImageMembers in COMMON/TITLE.HOG), and
// the movies of retailShapedMovies as raw files. The retail-shaped guest program is the executable the
// end-to-end tests use: it plays mission 1 as a short mission and stops mission 2 with a fault, so that a
// campaign on this disc plays two missions and comes back to the title.
MissionDiscContent retailShapedMissionDisc(std::vector<std::uint8_t> executable);

// `content` with mission 0's layout file (SUBWAY.DAT) asking the retail-shaped guest to report `rooms` rooms
// more than its level has (RETAIL_MISSION_ROOM_SURPLUS_LAYOUT_OFFSET): from RETAIL_MISSION_FAULT_FRAME on,
// the session refuses the mission's frames, and gameplay stops on a fault.
MissionDiscContent withRoomSurplus(MissionDiscContent content, std::uint32_t rooms);

// The briefing record of mission 1 or 2, the one record of its overlay (the catalogue reads sub-level 0 of
// both).
BriefingTexts laterMissionBriefingTexts(std::uint32_t mission);

// The files of missions 1 and 2 (levels SUBWAY2 and SUBWAY3) on a disc whose mission-0 content is `first`,
// for each level L: FOG/L.FOG holding first's level members, with L.BIN and L.DAT in place of SUBWAY.BIN and
// SUBWAY.DAT and the layout's first word RETAIL_MISSION_SHORT_LEVEL_MARK or
// RETAIL_MISSION_FAULTING_LEVEL_MARK; and BIN/L.OVL holding laterMissionBriefingTexts (their movies are among
// retailShapedMovies).
std::vector<DiscFile> laterMissionFiles(const MissionDiscContent& first);

// The members of COMMON/TITLE.HOG in archive order: LOAD.TIM, SEARCH.TIM, NEW.TIM, VIDEO.TIM (not the order
// the menu lists them) and a fifth image the menu does not use. The four menu images are small 8-bit TIMs
// with a 256-colour CLUT, each wholly inside one 64 x 256 texture page, and no two alike.
std::vector<ArchiveMember> titleImageMembers();

// The disc's movies, made by the STR movie writer as raw sectors: the five of the title screen
// (SOL/KQVLOGO.STR, SOL/OMBRINE.STR, SOL/INTRO.STR, SOL/TITLE.STR, SOL/TRAINING.STR), mission 0's start and
// end movies (SOL/SUBWAY.STR, EOL/SUBWAY.STR) and the end movies of missions 1 and 2 (EOL/SUBWAY2.STR,
// EOL/SUBWAY3.STR). Each has 8 to 45 pictures (TITLE.STR three seconds) of 320 x 240 or 320 x 176 in a flat
// colour of its own, and a tone of its own, in stereo at 37,800 Hz or in mono at 18,900 Hz.
struct RetailShapedMovie {
    std::string path;
    StrMovieSpec spec;
};
std::vector<RetailShapedMovie> retailShapedMovies();

// Writes the disc as `<name>.cue` and `<name>.bin` into `folder` (MODE2/2352 unless asked otherwise).
DiscImagePaths buildRetailShapedDisc(const std::filesystem::path& folder,
                                     std::vector<std::uint8_t> executable,
                                     DiscTrackMode mode = DiscTrackMode::Mode2_2352,
                                     std::string_view name = "corvane");

} // namespace cx::test
