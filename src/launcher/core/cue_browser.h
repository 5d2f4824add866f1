#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace cx::platform {

// The CUE picker's folder listing: an in-window browser over the file system, since a desktop's own dialog is
// not something every platform has. Two filters: CUE files, or all files.
struct CueBrowserEntry {
    std::string name; // UTF-8, as listed
    bool folder = false;
    friend bool operator==(const CueBrowserEntry&, const CueBrowserEntry&) = default;
};

struct CueBrowser {
    std::filesystem::path folder;
    bool allFiles = false; // the "All files (*.*)" filter, else "*.cue"
    std::vector<CueBrowserEntry> entries;
};

inline constexpr std::size_t kCueBrowserEntryLimit = 4096; // a folder lists at most this many entries

// Opens the browser where the path box points: the folder of its file, the folder itself, else the current one.
void openCueBrowser(CueBrowser& browser, const std::string& editText);
// Lists the folder again: ".." first unless at the root, then folders, then the files the filter lets through,
// each group by name; unreadable entries are skipped and the list ends at the limit.
void listCueFolder(CueBrowser& browser);
// Enters a folder entry (".." goes up) and returns nothing, or returns the chosen file's absolute path.
std::filesystem::path activateCueEntry(CueBrowser& browser, std::size_t index);

} // namespace cx::platform
