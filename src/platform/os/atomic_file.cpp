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

// The error of the call that just failed; never 0, so that a failure is never mistaken for success.
int lastError() noexcept {
    return errno != 0 ? errno : EIO;
}

// The steps of writeFileAtomically: 0 when the content is in place and its folder flushed, else the error of
// the step that failed, with the temporary file removed when the rename has not happened.
int replaceThroughTemporary(const std::filesystem::path& path, std::string_view bytes,
                            std::filesystem::path& temporary) {
    if (path.filename().empty()) {
        return EISDIR;
    }
    const int fd = createTemporary(path, temporary);
    if (fd < 0) {
        return lastError();
    }
    int error = 0;
    struct stat previous {};
    if (::stat(path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode) &&
        ::fchmod(fd, previous.st_mode & 07777) != 0) {
        error = lastError();
    }
    if (error == 0 && (!writeAll(fd, bytes) || ::fsync(fd) != 0)) {
        error = lastError();
    }
    if (::close(fd) != 0 && error == 0) {
        error = lastError();
    }
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = lastError();
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    return syncFolder(folder) ? 0 : lastError();
}

} // namespace

bool syncFolder(const std::filesystem::path& folder) noexcept {
    return syncOpened(folder, O_DIRECTORY);
}

bool syncFile(const std::filesystem::path& file) noexcept {
    return syncOpened(file, O_NOCTTY);
}

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::error_code* failure) noexcept {
    std::filesystem::path temporary;
    int error = 0;
    try {
        error = replaceThroughTemporary(path, bytes, temporary);
    } catch (...) {
        // Only the path texts allocate; a failure there leaves at most the temporary file to remove.
        if (!temporary.empty()) {
            ::unlink(temporary.c_str());
        }
        error = ENOMEM;
    }
    if (error != 0 && failure != nullptr) {
        *failure = std::error_code(error, std::generic_category());
    }
    return error == 0;
}

} // namespace cx::platform
