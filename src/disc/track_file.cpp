/*
 * Reads a track binary by file offset with preadv, so no call depends on where an earlier one
 * stopped. TrackFile owns one descriptor; readAt and readStrided turn a request into a list of
 * memory pieces and hand it to readPieces, which repeats the system call until the list is full or
 * nothing more arrives. Failures while opening throw, while a failed read shows up merely as a
 * short count. The descriptor value -1 stands for no file, and moves rely on it.
 */
#include "disc/track_file.h"

#include "core/error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace cx::game {
namespace {

using core::Error;
using core::ErrorKind;

// Destinations handed to one system call: the Linux limit (IOV_MAX), 16 KiB of stack.
constexpr int kMaxPieces = 1024;
// The skipped bytes between two records land here; a larger gap takes several pieces.
constexpr std::size_t kSinkBytes = 512;

// Offsets travel as unsigned 64-bit values but the system call takes a signed off_t, so readPieces
// stops before a cast could turn negative.
constexpr std::uint64_t kLastOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// Reads into the pieces until they are full, the file ends or a read fails; the count that arrived. Moves the
// pieces on as partial reads fill them.
std::uint64_t readPieces(int descriptor, std::uint64_t offset, iovec* pieces, int count) {
    std::uint64_t total = 0;
    while (count > 0) {
        if (offset + total > kLastOffset) {
            return total;
        }
        const ssize_t got = ::preadv(descriptor, pieces, count, static_cast<off_t>(offset + total));
        // A signal that interrupts the call before any byte arrives is not a failure; the same
        // pieces are tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return total;
        }
        total += static_cast<std::uint64_t>(got);
        auto left = static_cast<std::size_t>(got);
        // Drops the pieces that are now full. With pieces of 2048 and 304 bytes and 2100 bytes
        // read, the first goes and 52 bytes remain to be taken off the second, which then starts
        // 52 bytes further on with 252 left.
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
    return total;
}

} // namespace

TrackFile TrackFile::open(const std::filesystem::path& path) {
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        throw Error(ErrorKind::Io, "Cannot open track binary: " + path.string());
    }
    struct stat status {};
    // No TrackFile owns the descriptor yet, so this path has to close it before throwing.
    if (::fstat(descriptor, &status) != 0 || status.st_size < 0) {
        ::close(descriptor);
        throw Error(ErrorKind::Io, "Cannot query track size: " + path.string());
    }
    return TrackFile(descriptor, static_cast<std::uint64_t>(status.st_size));
}

// Leaving -1 behind keeps the source's destructor from closing the descriptor a second time.
TrackFile::TrackFile(TrackFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1))
    , size_(std::exchange(other.size_, 0)) {}

TrackFile& TrackFile::operator=(TrackFile&& other) noexcept {
    if (this != &other) {
        // The swap hands our previous descriptor to the other object, so it stays open until that
        // object is destroyed or gives it away.
        std::swap(descriptor_, other.descriptor_);
        std::swap(size_, other.size_);
    }
    return *this;
}

TrackFile::~TrackFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::uint64_t TrackFile::readAt(std::uint64_t offset, std::span<std::uint8_t> destination) {
    if (destination.empty()) {
        return 0;
    }
    iovec piece{destination.data(), destination.size()};
    return readPieces(descriptor_, offset, &piece, 1);
}

std::uint64_t TrackFile::readStrided(std::uint64_t offset, std::uint64_t stride, std::uint64_t take,
                                     std::span<std::uint8_t> destination) {
    if (take == 0 || take > stride) {
        return 0;
    }
    if (take == stride) {
        return readAt(offset, destination);
    }
    // All gap pieces point at this one buffer and overwrite each other; its contents are never
    // read, so it needs no initial value.
    std::array<std::uint8_t, kSinkBytes> sink;
    std::array<iovec, kMaxPieces> pieces;
    const std::uint64_t gap = stride - take;
    const auto gapPieces = static_cast<int>((gap + kSinkBytes - 1) / kSinkBytes);
    // Past this check one record and its gap fit into an empty list, so each pass below takes at
    // least one record and the outer loop advances.
    if (gapPieces + 1 > kMaxPieces) {
        return 0; // records too far apart to batch; no caller reads such a layout
    }
    std::uint64_t arrived = 0; // file bytes from offset
    std::size_t kept = 0;      // destination bytes
    while (kept < destination.size()) {
        int count = 0;
        std::uint64_t wanted = 0;
        std::size_t next = kept;
        // Adds a record only if its gap fits too, so a full batch ends on a record boundary and
        // the next begins at a record's first byte. With stride 2352 and take 2048 the gap of 304
        // needs one piece, giving 512 records per batch.
        while (next < destination.size() && count + 1 + gapPieces <= kMaxPieces) {
            const std::size_t length =
                static_cast<std::size_t>(std::min<std::uint64_t>(take, destination.size() - next));
            pieces[static_cast<std::size_t>(count++)] = iovec{destination.data() + next, length};
            wanted += length;
            next += length;
            if (next == destination.size()) {
                break; // nothing past the last record is read
            }
            for (std::uint64_t skipped = 0; skipped < gap; skipped += kSinkBytes) {
                const std::size_t piece =
                    static_cast<std::size_t>(std::min<std::uint64_t>(kSinkBytes, gap - skipped));
                pieces[static_cast<std::size_t>(count++)] = iovec{sink.data(), piece};
                wanted += piece;
            }
        }
        // readPieces changes the entries it is given, which is why the list is built afresh for
        // each batch.
        const std::uint64_t got = readPieces(descriptor_, offset + arrived, pieces.data(), count);
        arrived += got;
        if (got < wanted) {
            return arrived;
        }
        kept = next;
    }
    return arrived;
}

} // namespace cx::game
