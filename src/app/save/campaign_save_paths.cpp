/*
 * Works out where a campaign's save belongs and where an older one beside the disc image would be.
 * The first usable user data folder becomes the base, and the save's name is made from the given
 * id. Paths are only computed here: the store creates the folders.
 */
#include "app/save/campaign_save_paths.h"

#include "platform/os/environment.h"

#include <optional>

namespace cx::game {
namespace {

constexpr std::string_view kFolderName = "CorvanePC";
constexpr std::string_view kSavesFolderName = "Saves";
constexpr std::string_view kSaveSuffix = ".sav";
constexpr std::string_view kLegacyFileName = "CorvanePC.sav";

std::filesystem::path userDataFolder() {
    // A variable that is set but empty counts as unset, so the search moves on.
    for (const std::string_view name : {"LOCALAPPDATA", "APPDATA"}) {
        std::filesystem::path folder = environmentPath(name);
        if (!folder.empty()) {
            return folder;
        }
    }
    // A relative XDG_DATA_HOME is to be ignored, as the base directory rules say.
    std::filesystem::path dataHome = environmentPath("XDG_DATA_HOME");
    // An unset variable gives an empty path, which is not absolute either.
    if (dataHome.is_absolute()) {
        return dataHome;
    }
    const std::filesystem::path home = environmentPath("HOME");
    if (!home.empty()) {
        return home / ".local" / "share";
    }
    return tempDirectoryPath();
}

} // namespace

CampaignSaveLocation campaignSaveBaseDirectory(const std::filesystem::path& cuePath,
                                               std::string_view saveId) noexcept {
    try {
        // Nothing may escape a noexcept function, so a failure falls back to the temporary folder,
        // and a second one to two empty paths, which the migration takes as nothing to do.
        return campaignSavePath(cuePath, saveId, userDataFolder());
    } catch (...) {
    }
    try {
        return campaignSavePath(cuePath, saveId, tempDirectoryPath());
    } catch (...) {
    }
    return {};
}

CampaignSaveLocation campaignSavePath(const std::filesystem::path& cuePath, std::string_view saveId,
                                      const std::filesystem::path& base) {
    CampaignSaveLocation location;
    std::string fileName = sanitizeSaveId(saveId);
    fileName += kSaveSuffix;
    location.savePath = base / kFolderName / kSavesFolderName / fileName;
    // Without a cue path the legacy path stays empty.
    if (!cuePath.empty()) {
        location.legacyPath = cuePath.parent_path() / kLegacyFileName;
    }
    return location;
}

std::string sanitizeSaveId(std::string_view id) {
    std::string name(id);
    for (char& c : name) {
        // Separators and dots are replaced too, so the id stays one path component: "../x" becomes
        // "___x".
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_';
        if (!kept) {
            c = '_';
        }
    }
    return name.empty() ? std::string("unsupported") : name;
}

std::filesystem::path environmentPath(std::string_view name) {
    const std::optional<std::string> value = platform::environmentValue(name);
    return value ? std::filesystem::path(*value) : std::filesystem::path();
}

std::filesystem::path tempDirectoryPath() {
    return std::filesystem::temp_directory_path();
}

std::filesystem::path appendPathSuffix(const std::filesystem::path& path, std::string_view suffix) {
    // Extends the whole name instead of replacing its extension: "a.sav" gives "a.sav.bak" in the
    // same folder.
    std::filesystem::path::string_type name = path.native();
    name.append(suffix.begin(), suffix.end());
    return std::filesystem::path(std::move(name));
}

} // namespace cx::game
