#include "game/language/language.h"

#include <atomic>
#include <fstream>
#include <string>
#include <system_error>

namespace cx::game {

namespace {

// Translation code on any thread reads the language while the game runs; main writes it once, before.
std::atomic<Language> gLanguage{Language::English};

// Written once by main before any other thread starts, only read afterwards: no lock.
std::filesystem::path gLanguagePackFolder;

// Counts the changes of the language and of the pack folder, so that a cache of pack contents can tell with
// one load, and without building a path, whether it was loaded for the pack now in force.
std::atomic<std::uint64_t> gPackGeneration{0};

constexpr std::string_view kPortugueseFolderName = "pt-br";
constexpr std::string_view kPortugueseMarker = "strings.tsv";
constexpr std::string_view kRussianMarker = "manifest.txt";

bool isSeparator(char c) {
    // A folder typed with Windows separators still names its parent the same way.
    return c == '/' || c == '\\';
}

// The folder without its last component and the separators before that; a root stays.
std::filesystem::path parentFolder(const std::string& folder) {
    std::size_t end = folder.size();
    // Separators at the end (a folder written "locales/ru-zem/") end no component of their own.
    while (end > 1 && isSeparator(folder[end - 1])) {
        --end;
    }
    while (end > 0 && !isSeparator(folder[end - 1])) {
        --end;
    }
    std::size_t keep = end;
    while (keep > 0 && isSeparator(folder[keep - 1])) {
        --keep;
    }
    if (keep == 0 && end > 0) {
        keep = 1; // the folder was a component directly under the root
    }
    return std::filesystem::path(folder.substr(0, keep));
}

bool isRegularFile(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return !error && std::filesystem::is_regular_file(status);
}

// A name that stays inside the pack folder: relative, without a ".." component, and without a NUL (which
// would end the name early when the file is opened).
bool isNameInsidePack(std::string_view name, const std::filesystem::path& relative) {
    if (name.empty() || name.find('\0') != std::string_view::npos || relative.has_root_path()) {
        return false;
    }
    for (const std::filesystem::path& component : relative) {
        if (component == "..") {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> readWholeFile(const std::filesystem::path& path) {
    // Only a regular file: a folder cannot be read, and opening a named pipe would wait for a writer.
    if (!isRegularFile(path)) {
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return std::nullopt;
    }
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > kLanguagePackFileLimit) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size == 0) {
        return bytes;
    }
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    // A file that shrank since it was measured gives fewer bytes than the size.
    if (!file || file.gcount() != size) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

Language currentLanguage() noexcept {
    return gLanguage.load();
}

Language exchangeLanguage(Language language) noexcept {
    const Language previous = gLanguage.exchange(language);
    if (previous != language) {
        gPackGeneration.fetch_add(1);
    }
    return previous;
}

std::uint64_t languagePackGeneration() noexcept {
    return gPackGeneration.load();
}

bool isPortugueseLanguage() noexcept {
    return currentLanguage() == Language::Portuguese;
}

void setLanguagePackFolder(std::filesystem::path folder) {
    gLanguagePackFolder = std::move(folder);
    gPackGeneration.fetch_add(1);
}

const std::filesystem::path& languagePackFolder() noexcept {
    return gLanguagePackFolder;
}

std::filesystem::path portuguesePackFolder() {
    if (gLanguagePackFolder.empty()) {
        return {};
    }
    return parentFolder(gLanguagePackFolder.string()) / kPortugueseFolderName;
}

bool isLanguagePackPresent(Language language) noexcept {
    if (language == Language::English) {
        return true;
    }
    try {
        if (gLanguagePackFolder.empty()) {
            return false;
        }
        if (language == Language::Portuguese) {
            return isRegularFile(portuguesePackFolder() / kPortugueseMarker);
        }
        // Only the Russian pack remains; its manifest is there to be found, its content is never read.
        return isRegularFile(gLanguagePackFolder / kRussianMarker);
    } catch (...) {
        return false;
    }
}

std::optional<std::vector<std::uint8_t>> readLanguagePackFile(std::string_view relativeName) noexcept {
    try {
        const Language language = currentLanguage();
        if (language == Language::English || gLanguagePackFolder.empty()) {
            return std::nullopt;
        }
        const std::filesystem::path relative{std::string(relativeName)};
        if (!isNameInsidePack(relativeName, relative)) {
            return std::nullopt;
        }
        const std::filesystem::path folder =
            language == Language::Portuguese ? portuguesePackFolder() : gLanguagePackFolder;
        return readWholeFile(folder / relative);
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace cx::game
