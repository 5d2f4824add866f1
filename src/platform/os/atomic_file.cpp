#include "platform/os/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace cx::platform {
namespace {

// A crashed writer's temporary is removed only this long after it was last written: a writer in another
// process namespace, whose id means nothing here, keeps its file while it writes.
constexpr std::time_t kAbandonedTemporaryAge = 60 * 60;

// The name of every temporary file of target up to its "<pid>-<n>" ending.
std::string temporaryPrefix(const std::filesystem::path& target) {
    // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) on "." + a temporary string.
    std::string prefix(1, '.');
    prefix += target.filename().string();
    prefix += ".tmp-";
    return prefix;
}

// The process id in a temporary's name ending "<pid>-<n>"; 0 when the ending is not of that shape, so that
// no other name is ever taken for a temporary (and kill never sees 0, its whole process group).
pid_t temporaryOwner(std::string_view ending) {
    const std::size_t dash = ending.find('-');
    const auto digitsOnly = [](std::string_view digits) {
        return !digits.empty() && digits.size() <= 9 &&
               digits.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (dash == std::string_view::npos || !digitsOnly(ending.substr(0, dash)) ||
        !digitsOnly(ending.substr(dash + 1))) {
        return 0;
    }
    pid_t owner = 0;
    for (const char digit : ending.substr(0, dash)) {
        owner = owner * 10 + (digit - '0');
    }
    return owner;
}

} // namespace

bool writeAll(int fd, std::string_view bytes) noexcept {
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

int createTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& temporary) {
    static std::atomic<unsigned> counter{0};
    std::string prefix = temporaryPrefix(target);
    prefix += std::to_string(::getpid());
    prefix += '-';
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate =
            target.parent_path() / (prefix + std::to_string(counter.fetch_add(1)));
        const int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            temporary = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

void removeAbandonedTemporaries(const std::filesystem::path& target) noexcept {
    try {
        const std::string prefix = temporaryPrefix(target);
        const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
        std::error_code error;
        const std::time_t now = ::time(nullptr);
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (name.compare(0, prefix.size(), prefix) != 0) {
                continue;
            }
            const pid_t owner = temporaryOwner(std::string_view(name).substr(prefix.size()));
            struct stat status {};
            if (owner <= 0 || (::kill(owner, 0) == 0 || errno != ESRCH) ||
                ::lstat(entry->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
                now - status.st_mtime < kAbandonedTemporaryAge) {
                continue;
            }
            ::unlink(entry->path().c_str());
        }
    } catch (...) {
        // Only the names allocate; what is not removed now is found by the next call.
    }
}

namespace {

// The error of the call that just failed; never 0, so that a failure is never mistaken for success.
int lastError() noexcept {
    return errno != 0 ? errno : EIO;
}

// 0 when the path was opened and flushed, else the error of the step that failed.
int syncOpened(const std::filesystem::path& path, int flags) noexcept {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) {
        return lastError();
    }
    const int synced = ::fsync(fd) == 0 ? 0 : lastError();
    const int closed = ::close(fd) == 0 ? 0 : lastError();
    return synced != 0 ? synced : closed;
}

// The steps of writeFileAtomically: 0 when the content is in place and its folder flushed, else the error of
// the step that failed, with the temporary file removed when the rename has not happened.
int replaceThroughTemporary(const std::filesystem::path& path, std::string_view bytes,
                            std::filesystem::path& temporary) {
    if (path.filename().empty()) {
        return EISDIR;
    }
    const int fd = createTemporaryBeside(path, temporary);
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
    return syncFolder(folder).value();
}

} // namespace

std::error_code syncFolder(const std::filesystem::path& folder) noexcept {
    const int error = syncOpened(folder, O_DIRECTORY);
    return error != 0 ? std::error_code(error, std::generic_category()) : std::error_code();
}

bool syncFile(const std::filesystem::path& file) noexcept {
    return syncOpened(file, O_NOCTTY) == 0;
}

bool folderSyncUnsupported(std::error_code error) noexcept {
    return error == std::errc::invalid_argument || error == std::errc::not_supported ||
           error == std::errc::operation_not_supported;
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
