#include "platform/os/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cx::platform {
namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A new, empty file beside the target that no other writer has: "." + the target's name + ".tmp-<pid>-<n>".
// temporary is set only when the file was made.
int createTemporary(const std::filesystem::path& path, std::filesystem::path& temporary) {
    static std::atomic<unsigned> counter{0};
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "." + a temporary string.
    std::string prefix(1, '.');
    prefix += path.filename().string();
    prefix += ".tmp-";
    prefix += std::to_string(::getpid());
    prefix += '-';
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate =
            path.parent_path() / (prefix + std::to_string(counter.fetch_add(1)));
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            temporary = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

bool syncOpened(const std::filesystem::path& path, int flags) noexcept {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

} // namespace

bool syncFolder(const std::filesystem::path& folder) noexcept {
    return syncOpened(folder, O_DIRECTORY);
}

bool syncFile(const std::filesystem::path& file) noexcept {
    return syncOpened(file, O_NOCTTY);
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) noexcept {
    std::filesystem::path temporary;
    try {
        if (path.filename().empty()) {
            return false;
        }
        const int fd = createTemporary(path, temporary);
        if (fd < 0) {
            return false;
        }
        struct stat previous {};
        bool ok = true;
        if (::stat(path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode)) {
            ok = ::fchmod(fd, previous.st_mode & 07777) == 0;
        }
        ok = ok && writeAll(fd, bytes) && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
        const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
        return syncFolder(folder);
    } catch (...) {
        // Only the path texts allocate; a failure there leaves at most the temporary file to remove.
        if (!temporary.empty()) {
            ::unlink(temporary.c_str());
        }
        return false;
    }
}

} // namespace cx::platform
