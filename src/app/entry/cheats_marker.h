#pragma once

#include <filesystem>

namespace cx::platform {

// The cheats marker: an entry named "corvane_cheats" (file, folder or anything else; its contents are never
// read) beside the executable allows mission selection and the all-weapons test and starts modes 0 to 2 with
// every retail cheat on.
inline constexpr const char* kCheatsMarkerName = "corvane_cheats";

// Whether the marker exists in `folder` (an empty folder means the current directory). Never throws; a failing
// test gives false.
bool hasCheatsMarkerFile(const std::filesystem::path& folder) noexcept;

// The same beside the running executable.
bool hasCheatsMarkerFile() noexcept;

} // namespace cx::platform
