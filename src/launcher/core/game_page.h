#pragma once

#include "game/language/language.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace cx::platform {

// The Launch page's state: the text of the path box, and the model's CUE path and language it edits.
struct GamePage {
    std::filesystem::path* path = nullptr;    // the model's, not owned
    game::Language* language = nullptr;       // the model's, not owned
    std::string editText;                     // the path box's text, UTF-8

    // Binds the page to the model's fields; the path box starts with the path.
    void attach(std::filesystem::path& modelPath, game::Language& modelLanguage);
    // Stores the language into the model.
    void setLanguage(game::Language value);
    // The path becomes the path box's whole text; done on every edit.
    void commitPath();
    // The picker chose a file: the path and the box take it.
    void choosePath(const std::filesystem::path& chosen);
    // "Selected: " and the file name, or "No CUE file selected.", in the model's language.
    std::string selectedLabel() const;
};

// The file name of a path typed on either desktop: the part after the last '\' or '/' that follows a drive
// name ("C:"); the whole text when that part is empty (a path ending in a separator).
std::string_view displayedFileName(std::string_view path) noexcept;

// Whether the path names a CUE file by its extension: ".cue" in any case, the extension taken from the last '.'
// of the file name that is not its first character, without an alternate stream suffix from ':' on. Names made
// of one or two dots have none; '\' and '/' both separate folders.
bool hasCueExtension(std::string_view path) noexcept;

enum class GamePageCheck {
    Passed,
    DiscRequired,        // no path, not a CUE name, or no such regular file
    LanguagePackMissing, // the chosen language's text pack is not installed
};

// Start's first check: commits the box, requires an existing regular CUE file (the path and the box take its
// absolute form), then the chosen language's text pack.
GamePageCheck validateGamePage(GamePage& page);

} // namespace cx::platform
