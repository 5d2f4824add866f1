#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::test {

// Disc image fixtures: an ISO9660 volume made by xorriso from files the test gives, wrapped into a CUE/BIN
// data track in any of the three sector layouts.

enum class DiscTrackMode { Mode1_2048, Mode1_2352, Mode2_2352 };

inline constexpr std::array<DiscTrackMode, 3> AllDiscTrackModes{
    DiscTrackMode::Mode1_2048, DiscTrackMode::Mode1_2352, DiscTrackMode::Mode2_2352};
inline constexpr std::uint32_t DefaultPregapSectors = 150; // INDEX 01 00:02:00

std::string_view cueModeToken(DiscTrackMode mode); // "MODE1/2048" ...
std::uint32_t binSectorSize(DiscTrackMode mode);   // 2048 or 2352

// A file of the volume: its disc path ("SYSTEM.CNF", "COMMON/SPFX.HOG"; folders are made as needed) and
// bytes.
struct DiscFile {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// Runs `xorriso -as mkisofs` on a tree of the files and returns the volume's 2048-byte sectors.
std::vector<std::uint8_t> buildIsoVolume(const std::vector<DiscFile>& files,
                                         const std::string& volumeId = "CXTEST");

// One 2352-byte sector at `binSector` (its position in the binary, which is also its MSF address counting the
// pre-gap): sync pattern, BCD minute/second/frame header and mode byte, a form-1 data subheader for MODE2,
// the 2048 user-data bytes (zero-padded), EDC/ECC left zero.
std::array<std::uint8_t, 2352> rawSector(DiscTrackMode mode, std::uint32_t binSector,
                                         std::span<const std::uint8_t> userData);

// The binary of a data track: `pregapSectors` empty sectors, then one sector per 2048 bytes of user data.
std::vector<std::uint8_t> wrapTrack(std::span<const std::uint8_t> userData, DiscTrackMode mode,
                                    std::uint32_t pregapSectors = DefaultPregapSectors);

// The sheet for one BINARY file holding one data track.
std::string cueSheetText(std::string_view binName, DiscTrackMode mode, std::string_view index01 = "00:02:00");

struct DiscImagePaths {
    std::filesystem::path cue;
    std::filesystem::path bin;
};

// Writes `<name>.bin` holding `track` and `<name>.cue` (INDEX 01 after the default pre-gap) into `folder`.
DiscImagePaths writeDiscImage(const std::filesystem::path& folder, std::span<const std::uint8_t> track,
                              DiscTrackMode mode, std::string_view name = "disc");

// A file whose raw sectors the test gives (an STR movie's pictures and sound). The volume lists it with the
// sectors' user data (the 2048 bytes at 24, as a MODE2 form-1 sector holds them); on a MODE2/2352 track its
// sectors are then these, with their headers rewritten to the address they land at.
struct RawDiscFile {
    std::string path;
    std::vector<std::uint8_t> sectors; // whole 2352-byte sectors
};

// The bytes the volume lists for a raw file: each sector's 2048 bytes at offset 24.
std::vector<std::uint8_t> rawSectorUserData(std::span<const std::uint8_t> sectors);
// The first sector (counted from INDEX 01) of a file of an ISO volume; throws std::runtime_error when the
// volume has no such file.
std::uint32_t isoFileLba(std::span<const std::uint8_t> volume, std::string_view path);
// On a MODE2/2352 track, writes each raw file's sectors over the file's place in `track` (the volume wrapped
// with `pregapSectors`), each header's address rewritten; MODE1 tracks, whose sectors have no subheaders,
// keep the user data.
void overlayRawDiscFiles(std::vector<std::uint8_t>& track, std::span<const std::uint8_t> volume,
                         const std::vector<RawDiscFile>& files, DiscTrackMode mode,
                         std::uint32_t pregapSectors = DefaultPregapSectors);

struct DiscImageOptions {
    DiscTrackMode mode = DiscTrackMode::Mode2_2352;
    std::string volumeId = "CXTEST";
    std::vector<std::uint8_t> appendedBytes; // raw bytes written after the last sector of the volume
    std::vector<RawDiscFile> rawFiles;       // added to the files, their raw sectors laid after xorriso
};

// The whole fixture: the files as an ISO volume, wrapped in the chosen mode, written as a CUE/BIN pair.
DiscImagePaths buildDiscImage(const std::filesystem::path& folder, const std::vector<DiscFile>& files,
                              const DiscImageOptions& options = {});

// A MODE2/2352 binary of `count` raw sectors whose bytes all differ by sector (see patternedRawSector).
std::vector<std::uint8_t> patternedRawTrack(std::uint32_t count);
// Sector `binSector` of patternedRawTrack: a real header, then user data filled from the sector number.
std::array<std::uint8_t, 2352> patternedRawSector(std::uint32_t binSector);

} // namespace cx::test
