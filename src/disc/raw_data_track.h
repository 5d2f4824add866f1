#pragma once

#include "disc/cue_sheet.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

namespace cx::game {

// Whole 2352-byte sectors of a MODE2/2352 data track (headers and XA subheaders included) by disc LBA. Single
// sector requests at rising LBAs are served from a 64-sector read-ahead, one host read per 64 sectors.
class RawDataTrack {
public:
    static constexpr std::uint32_t SectorSize = 2352;
    static constexpr std::uint32_t CacheSectors = 64;

    explicit RawDataTrack(const std::filesystem::path& cuePath);
    RawDataTrack(const RawDataTrack&) = delete;
    RawDataTrack& operator=(const RawDataTrack&) = delete;

    // Fills the destination with whole sectors from `lba` on, through the read-ahead.
    void readSectors(std::uint32_t lba, std::span<std::uint8_t> destination);
    // Reads the sectors straight from the binary.
    void readDirect(std::uint32_t lba, std::span<std::uint8_t> destination);

    const std::filesystem::path& trackPath() const noexcept { return trackPath_; }
    CueTrackMode mode() const noexcept { return mode_; }
    std::uint32_t index01() const noexcept { return index01_; }
    std::uint32_t sectorCount() const noexcept { return sectorCount_; }

private:
    std::filesystem::path trackPath_;
    CueTrackMode mode_ = CueTrackMode::Mode2_2352;
    std::uint32_t index01_ = 0;
    std::ifstream stream_;
    std::uint32_t sectorCount_ = 0;
    std::vector<std::uint8_t> cache_;
    std::uint32_t cacheFirstLba_ = 0;
    std::uint32_t cacheSectorCount_ = 0;
    std::uint32_t nextStreamLba_ = 0;
    bool streamPositionKnown_ = false;
};

} // namespace cx::game
