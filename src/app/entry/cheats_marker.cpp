#include "app/entry/cheats_marker.h"

#include "platform/os/executable_path.h"

#include <system_error>

namespace cx::platform {

bool hasCheatsMarkerFile(const std::filesystem::path& folder) noexcept {
    try {
        std::error_code error;
        // symlink_status: a dangling link named like the marker is still an entry of that name.
        const std::filesystem::file_status status = std::filesystem::symlink_status(folder / kCheatsMarkerName, error);
        return !error && std::filesystem::exists(status);
    } catch (...) {
        return false;
    }
}

bool hasCheatsMarkerFile() noexcept {
    try {
        return hasCheatsMarkerFile(executableDirectory());
    } catch (...) {
        return false;
    }
}

} // namespace cx::platform
