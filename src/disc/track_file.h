#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace cx::game {

// A track binary opened for reading at explicit positions. Reads never move a shared stream position, so
// nothing needs a seek, and a strided read hands the kernel one list of destinations so that the user data of
// many whole sectors lands in the caller's buffer without passing through a buffer of our own. Movable, not
// copyable; closes the file when destroyed.
class TrackFile {
public:
    // Throws cx::core::Error Io "Cannot open track binary: " + path, or "Cannot query track size: " + path.
    static TrackFile open(const std::filesystem::path& path);
    // No file: every read gives nothing.
    TrackFile() = default;

    TrackFile(TrackFile&& other) noexcept;
    TrackFile& operator=(TrackFile&& other) noexcept;
    TrackFile(const TrackFile&) = delete;
    TrackFile& operator=(const TrackFile&) = delete;
    ~TrackFile();

    // The file's size in bytes when it was opened.
    std::uint64_t size() const noexcept { return size_; }

    // Fills the destination from the file's bytes at `offset`; the count that arrived, fewer only where the
    // file ends (or a read fails).
    std::uint64_t readAt(std::uint64_t offset, std::span<std::uint8_t> destination);
    // Reads records `stride` bytes apart from `offset` and keeps the first `take` bytes of each, in order,
    // until the destination is full (so the last record may give fewer); the bytes between are skipped.
    // Returns how many bytes of the file from `offset` on arrived, skipped ones included: short only where
    // the file ends (or a read fails). Needs 0 < take <= stride and a gap (stride - take) below 512 KiB, else
    // reads nothing. Allocates nothing.
    std::uint64_t readStrided(std::uint64_t offset, std::uint64_t stride, std::uint64_t take,
                              std::span<std::uint8_t> destination);

private:
    TrackFile(int descriptor, std::uint64_t size) noexcept
        : descriptor_(descriptor)
        , size_(size) {}

    int descriptor_ = -1;
    std::uint64_t size_ = 0;
};

} // namespace cx::game
