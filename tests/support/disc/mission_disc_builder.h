#pragma once

#include "support/disc/disc_image_builder.h"
#include "support/writers/archive_writers.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cx::test {

// A synthetic disc holding all that one campaign mission needs: SYSTEM.CNF and a small boot executable, the
// files of BIN and COMMON, the level archive FOG/<level>.FOG, the mission's movies and XA/INGAME.XA made of
// real XA audio sectors. A test changes the content (drops a member, replaces a file) and builds it with
// xorriso at test time.
struct MissionDiscContent {
    std::vector<DiscFile> files;             // every disc file but the level archive and the XA file
    std::string levelPath;                   // "FOG/SUBWAY.FOG"
    std::vector<ArchiveMember> levelMembers; // the level archive's members, in order
    std::uint32_t xaSectors = 6;             // XA/INGAME.XA's size in sectors
    std::string volumeId = "CXTEST";         // the ISO volume identifier
    // Sizes that directory records declare in place of the true ones: a file's name (as ISO9660 stores it,
    // "BIG.DAT") and the size.
    std::vector<std::pair<std::string, std::uint32_t>> declaredSizes;
    // Files whose raw sectors the test gives (the movies of the retail-shaped disc), laid as
    // overlayRawDiscFiles lays them.
    std::vector<RawDiscFile> rawFiles;

    // The file or member of that name; throws std::out_of_range when there is none.
    DiscFile& file(std::string_view path);
    RawDiscFile& rawFile(std::string_view path);
    ArchiveMember& member(std::string_view name);
    // Removes the file or raw file of that path.
    void removeFile(std::string_view path);
    void removeMember(std::string_view name);
};

// File bytes that differ from byte to byte, from sector to sector and by `seed`, for files whose content only
// has to be recognisable (movies, data files).
std::vector<std::uint8_t> patternedBytes(std::size_t size, std::uint8_t seed);

// The texts of a briefing record in the order the retail files store them: the block shown second, the block
// shown first, the date-and-time line, a title line, the place line.
struct BriefingTexts {
    std::string lineTwoBefore;
    std::string lineBefore;
    std::string timestamp;
    std::string title;
    std::string location;
};
// The briefings the default mission disc carries in its overlay and in its DLF.RFF.
BriefingTexts overlayBriefingTexts();
BriefingTexts dlfBriefingTexts();

// Overlay bytes holding the texts as NUL-terminated strings among code-like bytes.
std::vector<std::uint8_t> overlayStrings(const std::vector<std::string>& texts);
std::vector<std::uint8_t> briefingOverlay(const BriefingTexts& texts);
// A DLF.RFF: a 24-byte header, the briefing text region (word 20 = 0), then the object-model HOG whose
// bounds are the words at 0 and 4.
std::vector<std::uint8_t> dlfResource(const BriefingTexts& texts,
                                      const std::vector<ArchiveMember>& objectModels);

// Mission 0 of the campaign (level SUBWAY), complete: every archive member the package requires, both
// briefing sources, the start, in-mission and end movies.
MissionDiscContent subwayMissionDisc();

// Builds the volume and writes `<name>.cue` and `<name>.bin`. In MODE2/2352 the sectors of XA/INGAME.XA are
// real XA audio sectors (file 1, channel = sector index % 4); in the other modes they stay data sectors.
DiscImagePaths buildMissionDisc(const std::filesystem::path& folder, const MissionDiscContent& content,
                                DiscTrackMode mode = DiscTrackMode::Mode2_2352,
                                std::string_view name = "mission");

// subwayMissionDisc() built once per program, in MODE2/2352, in a folder removed at exit.
const DiscImagePaths& sharedSubwayMissionDisc();

// The raw 2352-byte sector at a disc LBA of a MODE2/2352 image (INDEX 01 after the 150-sector pre-gap).
std::vector<std::uint8_t> readRawDiscSector(const std::filesystem::path& bin, std::uint32_t lba);

} // namespace cx::test
