/*
 * Serves whole raw sectors of a MODE2/2352 track, with small requests going through a read-ahead
 * cache and large ones straight to the caller's buffer. Both paths end in readDirect, which
 * remembers where the stream stands so that consecutive reads need no seek. The cache and the
 * stream position are separate state: a direct read moves the stream but leaves the cached sectors
 * usable. Since reads change both without locking, one object must not be read from two threads at
 * once.
 */
#include "disc/raw_data_track.h"

#include "core/error.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>

namespace cx::game {

using core::Error;
using core::ErrorKind;

RawDataTrack::RawDataTrack(const std::filesystem::path& cuePath) {
    const CueSheet sheet = parseCueSheet(cuePath);
    if (sheet.mode != CueTrackMode::Mode2_2352) {
        throw Error(ErrorKind::Unsupported, "Raw XA streaming requires a MODE2/2352 data track");
    }
    trackPath_ = sheet.trackPath;
    mode_ = sheet.mode;
    index01_ = sheet.index01;

    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(trackPath_, error);
    if (error) {
        throw Error(ErrorKind::Io, "Cannot query track size: " + trackPath_.string());
    }
    if (size % SectorSize != 0) {
        throw Error(ErrorKind::InvalidData, "MODE2/2352 track has a partial trailing sector");
    }
    const std::uint64_t sectors = size / SectorSize;
    // This also keeps the subtractions below from wrapping. Equality passes and gives a track of
    // zero sectors, on which both read methods throw InvalidArgument.
    if (sectors < index01_) {
        throw Error(ErrorKind::InvalidData, "CUE INDEX lies beyond the end of the track");
    }
    if (sectors - index01_ > 0xFFFFFFFFu) {
        throw Error(ErrorKind::Unsupported, "Track contains too many sectors");
    }
    stream_.open(trackPath_, std::ios::in | std::ios::binary);
    if (!stream_) {
        throw Error(ErrorKind::Io, "Cannot open track binary: " + trackPath_.string());
    }
    // Callers' LBAs count from INDEX 01, so the sectors before it are left out here and readDirect
    // adds index01_ back when it seeks.
    sectorCount_ = static_cast<std::uint32_t>(sectors - index01_);
    cache_.assign(static_cast<std::size_t>(CacheSectors) * SectorSize, 0);
}

// Only the first LBA is checked against the track; a range that runs past the end shows up as a
// short read and throws Io.
void RawDataTrack::readDirect(std::uint32_t lba, std::span<std::uint8_t> destination) {
    if (lba >= sectorCount_) {
        throw Error(ErrorKind::InvalidArgument,
                    "Raw sector LBA is outside the data track: " + std::to_string(lba));
    }
    if (destination.size() > static_cast<std::uint64_t>(std::numeric_limits<std::streamsize>::max())) {
        throw Error(ErrorKind::Io, "Raw sector read exceeds host stream limits");
    }
    // A short read leaves the position marked unknown, so the next call comes through here, where
    // clear() drops the end-of-file and fail bits that would otherwise make the read fail.
    if (!streamPositionKnown_ || lba != nextStreamLba_) {
        stream_.clear();
        stream_.seekg(static_cast<std::streamoff>((static_cast<std::uint64_t>(index01_) + lba) * SectorSize));
    }
    stream_.read(reinterpret_cast<char*>(destination.data()),
                 static_cast<std::streamsize>(destination.size()));
    if (static_cast<std::uint64_t>(stream_.gcount()) != destination.size()) {
        streamPositionKnown_ = false;
        throw Error(ErrorKind::Io, "Unexpected end of track while reading raw LBA " + std::to_string(lba));
    }
    nextStreamLba_ = static_cast<std::uint32_t>(lba + destination.size() / SectorSize);
    streamPositionKnown_ = true;
}

void RawDataTrack::readSectors(std::uint32_t lba, std::span<std::uint8_t> destination) {
    if (destination.empty() || destination.size() % SectorSize != 0) {
        throw Error(ErrorKind::InvalidArgument,
                    "Raw sector destination must contain one or more complete sectors");
    }
    const std::uint64_t count = destination.size() / SectorSize;
    // The first test keeps the subtraction in the second from wrapping. On a track of 100 sectors,
    // a request for 10 passes at LBA 90 and throws at 91.
    if (count > sectorCount_ || lba > sectorCount_ - count) {
        throw Error(ErrorKind::InvalidArgument, "Raw sector read crosses the end of the data track");
    }
    if (count >= CacheSectors) {
        readDirect(lba, destination);
        return;
    }
    // Fewer than 64 sectors from here on, so every sector number fits 32 bits.
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t sector = lba + done;
        // The lower bound is tested first so that the subtraction cannot wrap. An empty cache has
        // a count of 0, which makes the second test true and forces a refill.
        if (sector < cacheFirstLba_ || sector - cacheFirstLba_ >= cacheSectorCount_) {
            // Cut at the end of the track, because readDirect treats a short read as an error.
            const std::uint32_t refill = std::min(sectorCount_ - sector, CacheSectors);
            // Emptied first: a failed refill may have overwritten part of the old contents.
            cacheSectorCount_ = 0;
            readDirect(sector, std::span(cache_).first(static_cast<std::size_t>(refill) * SectorSize));
            cacheFirstLba_ = sector;
            cacheSectorCount_ = refill;
        }
        // With LBAs 100 to 163 cached, a request for 10 sectors at 160 copies 4, then refills from
        // 164 and copies the other 6.
        const std::uint32_t available = cacheFirstLba_ + cacheSectorCount_ - sector;
        const std::uint32_t copied = std::min(available, static_cast<std::uint32_t>(count) - done);
        std::memcpy(destination.data() + static_cast<std::size_t>(done) * SectorSize,
                    cache_.data() + static_cast<std::size_t>(sector - cacheFirstLba_) * SectorSize,
                    static_cast<std::size_t>(copied) * SectorSize);
        done += copied;
    }
}

} // namespace cx::game
