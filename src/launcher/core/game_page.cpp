// The Launch page's rules: the path box, the selected label, the CUE name test and Start's check.

#include "launcher/core/game_page.h"

#include "launcher/core/launcher_texts.h"

#include <cctype>
#include <system_error>

namespace cx::platform {

// Ties the page to a path and a language owned elsewhere, which must outlive it, and keeps the
// typed text beside them. Typing reaches the model path only through commitPath, which choosePath
// and validateGamePage both call. The label and the extension test take the file name out of the
// text by the same rule.
void GamePage::attach(std::filesystem::path& modelPath, game::Language& modelLanguage) {
    path = &modelPath;
    language = &modelLanguage;
    editText = modelPath.string();
}

void GamePage::setLanguage(game::Language value) {
    if (language != nullptr) {
        *language = value;
    }
}

void GamePage::commitPath() {
    if (path != nullptr) {
        *path = std::filesystem::path(editText);
    }
}

void GamePage::choosePath(const std::filesystem::path& chosen) {
    editText = chosen.string();
    commitPath();
}

std::string GamePage::selectedLabel() const {
    const LauncherTexts& texts = launcherTexts(language != nullptr ? *language : game::Language::English);
    if (editText.empty()) {
        return std::string(texts[LauncherText::NoCueSelected]);
    }
    return std::string(texts[LauncherText::Selected]) + std::string(displayedFileName(editText));
}

namespace {

// The length of a drive name at the start ("C:"), which a file name never includes.
std::size_t rootNameLength(std::string_view path) noexcept {
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0])) != 0) {
        return 2;
    }
    return 0;
}

std::string_view fileNamePart(std::string_view path) noexcept {
    const std::size_t root = rootNameLength(path);
    const std::size_t separator = path.find_last_of("\\/");
    // "C:\a\b.cue" has its last separator at 4, so the name starts at 5; "C:b.cue" has none, so it
    // starts after the drive, at 2.
    const std::size_t start = separator == std::string_view::npos || separator < root ? root : separator + 1;
    return path.substr(start);
}

} // namespace

std::string_view displayedFileName(std::string_view path) noexcept {
    const std::string_view name = fileNamePart(path);
    // Text ending in a separator has no name part, so the whole text is shown.
    return name.empty() ? path : name;
}

bool hasCueExtension(std::string_view path) noexcept {
    std::string_view name = fileNamePart(path);
    // The drive's colon is already gone, so a colon left here starts a stream name: "a.txt:b.cue"
    // is tested as "a.txt" and refused.
    if (const std::size_t stream = name.find(':'); stream != std::string_view::npos) {
        name = name.substr(0, stream);
    }
    if (name == "." || name == "..") {
        return false;
    }
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a name, not an extension, so ".cue" alone is refused.
    if (dot == std::string_view::npos || dot == 0) {
        return false;
    }
    const std::string_view extension = name.substr(dot);
    // The exact length also keeps the loop's index inside the extension.
    if (extension.size() != 4) {
        return false;
    }
    constexpr std::string_view kCue = ".cue";
    for (std::size_t i = 0; i < kCue.size(); ++i) {
        // The cast matters because tolower is undefined for negative char values, which non-ASCII
        // bytes can be.
        if (std::tolower(static_cast<unsigned char>(extension[i])) != kCue[i]) {
            return false;
        }
    }
    return true;
}

GamePageCheck validateGamePage(GamePage& page) {
    // The commit comes first because the file checks read the model path; it stays even when a
    // check fails.
    page.commitPath();
    if (page.path == nullptr || page.language == nullptr || page.editText.empty() ||
        !hasCueExtension(page.editText)) {
        return GamePageCheck::DiscRequired;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(*page.path, error) || error) {
        return GamePageCheck::DiscRequired;
    }
    // A failing conversion keeps the path as typed.
    const std::filesystem::path absolute = std::filesystem::absolute(*page.path, error);
    if (!error && !absolute.empty()) {
        // Updates both the box and the model path, and does so before the language check, so a
        // missing pack still leaves the absolute path in place.
        page.choosePath(absolute.lexically_normal());
    }
    if (!game::isLanguagePackPresent(*page.language)) {
        return GamePageCheck::LanguagePackMissing;
    }
    return GamePageCheck::Passed;
}

} // namespace cx::platform
