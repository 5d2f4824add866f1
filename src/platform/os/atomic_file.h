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

// Flush to the disk what the folder lists (a rename or a new file in it), or a file's content. Each opens the
// path afresh, so they serve writers that have closed their file. False when the path cannot be opened or
// flushed.
bool syncFolder(const std::filesystem::path& folder) noexcept;
bool syncFile(const std::filesystem::path& file) noexcept;

} // namespace cx::platform
