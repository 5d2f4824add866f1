#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace cx::platform {

// Replaces the file's content all at once: the bytes go to a new file in the same folder, which is flushed to
// the disk and then renamed over the target, and the folder is flushed too. A reader (or a crash) sees the
// old content or the new one, never a part. The new file takes the old one's permissions when there was one.
// False on any failure, with the temporary file removed and the target as it was (when the rename itself has
// happened and only the folder's flush failed, the new content is in place but may not be on the disk yet).
// On failure, failure (when given) receives the system's error of the step that failed. Never throws.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::error_code* failure = nullptr) noexcept;

// Creates a new, empty file beside target, open for writing, under a name that no other writer has: "." + the
// target's name + ".tmp-<pid>-<n>". It is made exclusively and never through a link, so two programs (or two
// threads) replacing the same file at once each write their own, and nothing planted under the name is
// written through. Returns the descriptor with temporary set to the new file; -1 with errno set, and
// temporary untouched, when no file could be made. Throws only when a name cannot be allocated.
int createTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& temporary);

// Removes what crashed writers left beside target: files under createTemporaryBeside's names whose process no
// longer runs and that were last written over an hour ago. A writer in another process, or one that is slow,
// keeps its file. Failures are ignored: a file left now is found again by the next call. Never throws.
void removeAbandonedTemporaries(const std::filesystem::path& target) noexcept;

// Writes all of bytes to fd, going on after partial and interrupted writes. False with errno set.
bool writeAll(int fd, std::string_view bytes) noexcept;

// Flush to the disk what the folder lists (a rename or a new file in it), or a file's content. Each opens the
// path afresh, so they serve writers that have closed their file. syncFolder returns the system's error (none
// on success); syncFile is false when the path cannot be opened or flushed.
std::error_code syncFolder(const std::filesystem::path& folder) noexcept;
bool syncFile(const std::filesystem::path& file) noexcept;

// Whether a folder's flush failed because the file system cannot flush folders at all (EINVAL, ENOTSUP,
// EOPNOTSUPP: some network, FUSE and virtual machine shared-folder file systems) rather than because the disk
// failed. The renames in such a folder are as durable as that file system makes them.
bool folderSyncUnsupported(std::error_code error) noexcept;

} // namespace cx::platform
