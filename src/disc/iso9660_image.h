#pragma once

#include "disc/cue_sheet.h"
#include "disc/track_file.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace cx::game {

// One directory entry of the ISO9660 file system.
struct Iso9660Entry {
    std::string name;       // identifier without its ";" version, ASCII upper case; "/" for the root
    std::uint32_t lba = 0;  // first sector of the extent, counted from INDEX 01
    std::uint32_t size = 0; // bytes
    bool isDirectory = false;

    bool operator==(const Iso9660Entry&) const = default;
};

// A file's whole sectors as the binary stores them (headers included in the raw modes).
struct RawDiscExtent {
    std::uint32_t sectorSize = 0;  // 2352, or 2048 on a MODE1/2048 track
    std::uint32_t sectorCount = 0; // 2048-byte data sectors the file occupies
    std::vector<std::uint8_t> bytes;
};

// The user's disc as a read-only ISO9660 file system. An image serves one thread at a time. Movable, not
// copyable.
class Iso9660Image {
public:
    static constexpr std::uint32_t SectorDataSize = 2048;

    static Iso9660Image open(const std::filesystem::path& cuePath);

    Iso9660Image(Iso9660Image&&) = default;
    Iso9660Image& operator=(Iso9660Image&&) = default;
    Iso9660Image(const Iso9660Image&) = delete;
    Iso9660Image& operator=(const Iso9660Image&) = delete;

    // The 2048 user-data bytes of one disc sector.
    void readSector(std::uint32_t lba, std::span<std::uint8_t, SectorDataSize> destination);
    // Exactly `count` bytes from the user data of consecutive sectors starting at `lba`.
    std::vector<std::uint8_t> readExtent(std::uint32_t lba, std::uint32_t count);

    // The entries of a directory in disc order, without "." and "..".
    std::vector<Iso9660Entry> listDirectory(const Iso9660Entry& entry);
    // Disc paths split at "/" and "\"; letter case and ";1" versions are ignored.
    Iso9660Entry findEntry(const std::string& path);
    std::vector<std::uint8_t> readFile(const std::string& path);
    RawDiscExtent readRawExtent(const std::string& path);

    const std::filesystem::path& trackPath() const noexcept { return trackPath_; }
    CueTrackMode mode() const noexcept { return mode_; }
    std::uint32_t index01() const noexcept { return index01_; }
    const std::string& volumeId() const noexcept { return volumeId_; }
    const Iso9660Entry& root() const noexcept { return root_; }

private:
    Iso9660Image() = default;

    std::uint64_t sectorOffset(std::uint64_t lba) const noexcept;
    // The first disc LBA from `lba` on whose user data does not lie wholly inside the binary.
    std::uint64_t firstUnreadableLba(std::uint32_t lba) const noexcept;
    void readUserData(std::uint32_t lba, std::uint64_t sectors, std::span<std::uint8_t> destination);

    std::filesystem::path trackPath_;
    CueTrackMode mode_ = CueTrackMode::Mode1_2048;
    std::uint32_t index01_ = 0;
    std::uint64_t trackSize_ = 0;
    TrackFile file_;
    std::string volumeId_;
    Iso9660Entry root_;
};

} // namespace cx::game
