/*
 * Turns a list of files into a CUE/BIN disc image in layers: xorriso lays the files out as a
 * volume of 2048-byte sectors, each of these is wrapped in the chosen layout behind a pre-gap, and
 * given raw sectors are then laid over their files' places. A raw file's place is known only once
 * the volume exists, so the file first goes in as plain user data with the same number of sectors.
 * Sector numbers come in two kinds: those of the volume count from INDEX 01, those of the binary
 * also count the pre-gap.
 */
#include "support/disc/disc_image_builder.h"

#include "support/run_tool.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace cx::test {
namespace {

constexpr std::size_t UserDataSize = 2048;
// 12 sync bytes, 4 header bytes and 2048 bytes of user data leave 288 bytes in MODE1; in MODE2
// form 1 an 8-byte subheader leaves 280.
constexpr std::size_t RawSectorSize = 2352;

// Packs two decimal digits into one byte, tens in the high half: 47 becomes 0x47. The value must
// be 0..99, as a third digit does not fit.
std::uint8_t bcd(std::uint32_t value) {
    return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

} // namespace

std::string_view cueModeToken(DiscTrackMode mode) {
    switch (mode) {
    case DiscTrackMode::Mode1_2048:
        return "MODE1/2048";
    case DiscTrackMode::Mode1_2352:
        return "MODE1/2352";
    case DiscTrackMode::Mode2_2352:
        break;
    }
    return "MODE2/2352";
}

std::uint32_t binSectorSize(DiscTrackMode mode) {
    return mode == DiscTrackMode::Mode1_2048 ? UserDataSize : RawSectorSize;
}

std::vector<std::uint8_t> buildIsoVolume(const std::vector<DiscFile>& files, const std::string& volumeId) {
    TempDir work;
    const std::filesystem::path tree = work / "tree";
    std::filesystem::create_directories(tree);
    for (const DiscFile& file : files) {
        const std::filesystem::path target = tree / file.path;
        std::filesystem::create_directories(target.parent_path());
        writeFile(target, file.bytes);
    }
    const std::filesystem::path iso = work / "volume.iso";
    // The volume and the log are written beside the tree, not in it, so neither of them becomes a
    // file of the disc.
    runTool({"xorriso", "-as", "mkisofs", "-quiet", "-V", volumeId, "-o", iso.string(), tree.string()},
            work / "xorriso.log");
    return readFile(iso);
}

std::array<std::uint8_t, 2352> rawSector(DiscTrackMode mode, std::uint32_t binSector,
                                         std::span<const std::uint8_t> userData) {
    std::array<std::uint8_t, RawSectorSize> sector{};
    std::fill(sector.begin() + 1, sector.begin() + 11, std::uint8_t{0xFF}); // sync: 00, ten FF, 00
    // 75 frames make a second and 4500 a minute. Sector 166, which is volume sector 16 behind the
    // default pre-gap, is 00:02:16, stored as the bytes 00 02 16.
    sector[12] = bcd(binSector / 4500);
    sector[13] = bcd(binSector / 75 % 60);
    sector[14] = bcd(binSector % 75);
    std::size_t dataOffset = 16;
    if (mode == DiscTrackMode::Mode2_2352) {
        sector[15] = 2;
        // Subheader, written twice: file, channel, submode (data), coding.
        const std::array<std::uint8_t, 4> subheader{0, 0, 0x08, 0};
        std::copy(subheader.begin(), subheader.end(), sector.begin() + 16);
        std::copy(subheader.begin(), subheader.end(), sector.begin() + 20);
        // The subheader pushes the user data from byte 16 to byte 24, the offset at which
        // rawSectorUserData reads it back.
        dataOffset = 24;
    } else {
        sector[15] = 1;
    }
    // Longer data is cut at 2048 bytes; shorter or empty data leaves the rest of the field zero,
    // which is how the pre-gap sectors come out blank.
    const std::size_t length = std::min(userData.size(), UserDataSize);
    std::copy_n(userData.begin(), length, sector.begin() + static_cast<std::ptrdiff_t>(dataOffset));
    return sector;
}

std::vector<std::uint8_t> wrapTrack(std::span<const std::uint8_t> userData, DiscTrackMode mode,
                                    std::uint32_t pregapSectors) {
    // Rounds up, so that 2049 bytes take two sectors, the second holding one byte. Empty user data
    // gives a track of the pre-gap alone.
    const std::size_t dataSectors = (userData.size() + UserDataSize - 1) / UserDataSize;
    std::vector<std::uint8_t> track;
    track.reserve((pregapSectors + dataSectors) * binSectorSize(mode));
    for (std::uint32_t i = 0; i < pregapSectors + dataSectors; ++i) {
        std::span<const std::uint8_t> data;
        // Pre-gap sectors keep the empty span. Subtracting the pre-gap makes the first sector
        // after it start at byte 0 of the user data.
        if (i >= pregapSectors) {
            const std::size_t offset = (i - pregapSectors) * UserDataSize;
            data = userData.subspan(offset, std::min(UserDataSize, userData.size() - offset));
        }
        if (mode == DiscTrackMode::Mode1_2048) {
            track.insert(track.end(), data.begin(), data.end());
            // Pads the sector to 2048 bytes, counted from the size after the insert; an empty
            // pre-gap span thus adds a full sector of zeros.
            track.resize(track.size() + UserDataSize - data.size());
        } else {
            // The index counts the pre-gap, so the header address is the sector's position in the
            // binary.
            const auto sector = rawSector(mode, i, data);
            track.insert(track.end(), sector.begin(), sector.end());
        }
    }
    return track;
}

std::string cueSheetText(std::string_view binName, DiscTrackMode mode, std::string_view index01) {
    return "FILE \"" + std::string(binName) + "\" BINARY\r\n  TRACK 01 " + std::string(cueModeToken(mode)) +
           "\r\n    INDEX 01 " + std::string(index01) + "\r\n";
}

DiscImagePaths writeDiscImage(const std::filesystem::path& folder, std::span<const std::uint8_t> track,
                              DiscTrackMode mode, std::string_view name) {
    DiscImagePaths paths{folder / (std::string(name) + ".cue"), folder / (std::string(name) + ".bin")};
    writeFile(paths.bin, track);
    // The sheet names the binary without its folder, so the pair can be moved together. Its
    // default INDEX 01 of 00:02:00 is 150 sectors, so the track must have been wrapped with the
    // default pre-gap.
    writeFile(paths.cue, cueSheetText(paths.bin.filename().string(), mode));
    return paths;
}

std::vector<std::uint8_t> rawSectorUserData(std::span<const std::uint8_t> sectors) {
    // Whole sectors are also what overlayRawDiscFiles relies on: it copies 2352 bytes for each
    // sector it starts.
    if (sectors.size() % RawSectorSize != 0) {
        throw std::invalid_argument("raw disc file: not whole 2352-byte sectors");
    }
    std::vector<std::uint8_t> data;
    data.reserve(sectors.size() / RawSectorSize * UserDataSize);
    for (std::size_t at = 0; at < sectors.size(); at += RawSectorSize) {
        const auto from = sectors.begin() + static_cast<std::ptrdiff_t>(at + 24);
        data.insert(data.end(), from, from + UserDataSize);
    }
    return data;
}

// Walks the path one folder at a time. For "COMMON/SPFX.HOG" the root is searched for COMMON,
// whose extent then becomes the directory searched for SPFX.HOG. Names are compared exactly, case
// included, and an empty path gives the root directory's own sector.
std::uint32_t isoFileLba(std::span<const std::uint8_t> volume, std::string_view path) {
    const auto le32 = [&](std::size_t at) {
        if (at + 4 > volume.size()) {
            throw std::runtime_error("ISO volume: a record runs past the volume");
        }
        // The top byte is made unsigned before its shift, since a byte of 0x80 or more promoted to
        // int would be shifted into the sign bit.
        return static_cast<std::uint32_t>(volume[at] | volume[at + 1] << 8 | volume[at + 2] << 16 |
                                          static_cast<std::uint32_t>(volume[at + 3]) << 24);
    };
    // The root directory record of the primary volume descriptor (sector 16, offset 156).
    std::size_t record = 16 * UserDataSize + 156;
    // A directory record keeps its extent's first sector at offset 2 and the extent's length in
    // bytes at offset 10, each in little-endian form first.
    std::uint32_t lba = le32(record + 2);
    std::uint32_t size = le32(record + 10);
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        bool found = false;
        for (std::size_t at = std::size_t{lba} * UserDataSize; at < std::size_t{lba} * UserDataSize + size;) {
            if (at >= volume.size()) {
                break;
            }
            const std::uint8_t length = volume[at];
            if (length == 0) { // records do not cross sectors: go on at the next one
                // Rounds up to the next sector start: from byte 2000 of sector 20 the search goes
                // on at byte 0 of sector 21.
                at = (at / UserDataSize + 1) * UserDataSize;
                continue;
            }
            // The name's length is at byte 32 of the record and the name at byte 33. Both reads
            // are clamped to the volume, so a record cut off at its end yields a short or empty
            // name.
            const std::size_t nameLength = at + 33 <= volume.size() ? volume[at + 32] : 0;
            std::string_view identifier(
                reinterpret_cast<const char*>(volume.data() + at + 33),
                std::min(nameLength, volume.size() - std::min(volume.size(), at + 33)));
            // Drops the version suffix, so "SPFX.HOG;1" matches "SPFX.HOG"; folder names have none
            // and stay whole.
            identifier = identifier.substr(0, identifier.find(';'));
            if (identifier == name) {
                lba = le32(at + 2);
                size = le32(at + 10);
                found = true;
                break;
            }
            at += length;
        }
        if (!found) {
            throw std::runtime_error("ISO volume: no file " + std::string(path));
        }
    }
    return lba;
}

void overlayRawDiscFiles(std::vector<std::uint8_t>& track, std::span<const std::uint8_t> volume,
                         const std::vector<RawDiscFile>& files, DiscTrackMode mode,
                         std::uint32_t pregapSectors) {
    if (mode != DiscTrackMode::Mode2_2352) {
        return; // MODE1 sectors hold no subheaders: the file keeps the user data xorriso wrote
    }
    for (const RawDiscFile& file : files) {
        // The volume counts from INDEX 01 and the track from its first pre-gap sector, so a file
        // at volume sector 30 behind 150 pre-gap sectors starts at track sector 180.
        const std::uint32_t first = pregapSectors + isoFileLba(volume, file.path);
        for (std::size_t i = 0; i * RawSectorSize < file.sectors.size(); ++i) {
            const std::size_t at = (first + i) * RawSectorSize;
            if (at + RawSectorSize > track.size()) {
                throw std::runtime_error("raw disc file: " + file.path + " runs past the track");
            }
            const auto from = file.sectors.begin() + static_cast<std::ptrdiff_t>(i * RawSectorSize);
            std::copy(from, from + RawSectorSize, track.begin() + static_cast<std::ptrdiff_t>(at));
            const auto address = static_cast<std::uint32_t>(first + i);
            // Only the three address bytes change; the mode byte, subheader, data and check bytes
            // stay as the caller gave them.
            track[at + 12] = bcd(address / 4500);
            track[at + 13] = bcd(address / 75 % 60);
            track[at + 14] = bcd(address % 75);
        }
    }
}

DiscImagePaths buildDiscImage(const std::filesystem::path& folder, const std::vector<DiscFile>& files,
                              const DiscImageOptions& options) {
    std::vector<DiscFile> all = files;
    for (const RawDiscFile& raw : options.rawFiles) {
        // Lists the raw file at 2048 bytes a sector, so three raw sectors take 6144 bytes and
        // xorriso reserves exactly three sectors for the overlay to fill.
        all.push_back({raw.path, rawSectorUserData(raw.sectors)});
    }
    const std::vector<std::uint8_t> volume = buildIsoVolume(all, options.volumeId);
    std::vector<std::uint8_t> track = wrapTrack(volume, options.mode);
    overlayRawDiscFiles(track, volume, options.rawFiles, options.mode);
    // Goes in after the overlay and without padding, so the binary need not end on a sector
    // boundary.
    track.insert(track.end(), options.appendedBytes.begin(), options.appendedBytes.end());
    return writeDiscImage(folder, track, options.mode);
}

std::array<std::uint8_t, 2352> patternedRawSector(std::uint32_t binSector) {
    std::array<std::uint8_t, UserDataSize> data;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Keeps the low byte of the sum: sector 1 starts 31, 38, 45. The last term makes sector
        // 256 start with 1; without it the multiple of 31 would wrap to 0 and repeat sector 0's
        // data.
        data[i] = static_cast<std::uint8_t>(binSector * 31 + i * 7 + (binSector >> 8));
    }
    return rawSector(DiscTrackMode::Mode2_2352, binSector, data);
}

std::vector<std::uint8_t> patternedRawTrack(std::uint32_t count) {
    std::vector<std::uint8_t> track;
    track.reserve(static_cast<std::size_t>(count) * RawSectorSize);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Numbering starts at 0 with no pre-gap, so the first header reads 00:00:00.
        const auto sector = patternedRawSector(i);
        track.insert(track.end(), sector.begin(), sector.end());
    }
    return track;
}

} // namespace cx::test
