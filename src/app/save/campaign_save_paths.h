#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cx::game {

// Where the campaign save lives, and where an old save beside the disc image may still lie. An empty path
// means there is no such place: storing there fails and migration does nothing.
struct CampaignSaveLocation {
    std::filesystem::path savePath;
    std::filesystem::path legacyPath;

    bool operator==(const CampaignSaveLocation&) const = default;
};

// The location in the per-user data folder: LOCALAPPDATA, else APPDATA (each when set and not empty), else
// XDG_DATA_HOME (when absolute), else ~/.local/share, and the temporary folder only last, as a save there is
// lost at the next reboot. Falls back to the temporary folder when building the paths fails, and to empty
// paths when that fails too. Never throws.
CampaignSaveLocation campaignSaveBaseDirectory(const std::filesystem::path& cuePath,
                                               std::string_view saveId) noexcept;

// base/"CorvanePC"/"Saves"/<sanitised id>.sav, and "CorvanePC.sav" in the CUE sheet's folder (none without a
// CUE path).
CampaignSaveLocation campaignSavePath(const std::filesystem::path& cuePath, std::string_view saveId,
                                      const std::filesystem::path& base);

// The id as a file name: every byte but A-Z, a-z, 0-9, '-' and '_' becomes '_'; nothing becomes
// "unsupported".
std::string sanitizeSaveId(std::string_view id);

// The variable's value as a path; empty when it is unset or empty.
std::filesystem::path environmentPath(std::string_view name);

// The system's temporary folder; throws std::filesystem::filesystem_error when there is none.
std::filesystem::path tempDirectoryPath();

// path + suffix on the whole name ("a.sav" + ".bak" is "a.sav.bak"), unlike replace_extension.
std::filesystem::path appendPathSuffix(const std::filesystem::path& path, std::string_view suffix);

} // namespace cx::game
