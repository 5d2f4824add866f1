/*
 * Reads a file whole through one descriptor and reports how that went. The open comes first, then
 * fstat for type and size, and reading starts only for a regular file within the limit, into a
 * buffer that can grow to one byte past it. Failures leave through one helper, which empties the
 * bytes.
 */
#include "platform/os/bounded_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cx::platform {

BoundedFile readBoundedFile(const std::filesystem::path& path, std::uint64_t limit) {
    BoundedFile file;
    // Moves the result out without its bytes, but with device and inode once fstat has filled
    // them. errno arrives as an argument, so it is read before closer's close can change it.
    const auto fail = [&file](BoundedFile::Outcome outcome, int error = 0) {
        file.outcome = outcome;
        file.error = error;
        file.bytes.clear();
        return std::move(file);
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // A folder cannot be opened for reading on every system; it is told as what it is.
        if (errno == EISDIR) {
            return fail(BoundedFile::Outcome::NotRegular);
        }
        return fail(errno == ENOENT ? BoundedFile::Outcome::Missing : BoundedFile::Outcome::Failed, errno);
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};

    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return fail(BoundedFile::Outcome::Failed, errno);
    }
    file.device = status.st_dev;
    file.inode = status.st_ino;
    if (!S_ISREG(status.st_mode) || status.st_size < 0) {
        return fail(BoundedFile::Outcome::NotRegular);
    }
    if (static_cast<std::uint64_t>(status.st_size) > limit) {
        return fail(BoundedFile::Outcome::TooLarge);
    }
    // The file may grow between fstat and the reads: read at most one byte past the limit to notice it.
    file.bytes.assign(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == file.bytes.size()) {
            if (file.bytes.size() > limit) {
                return fail(BoundedFile::Outcome::TooLarge);
            }
            // With a limit of 100 and a size of 40 the buffer goes 41, 82, 101; filling all 101
            // proves the file too large.
            file.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.bytes.size() * 2, limit + 1)));
        }
        const ssize_t got = ::read(fd, file.bytes.data() + filled, file.bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(BoundedFile::Outcome::Failed, errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    file.bytes.resize(filled);
    file.outcome = BoundedFile::Outcome::Read;
    return file;
}

} // namespace cx::platform
