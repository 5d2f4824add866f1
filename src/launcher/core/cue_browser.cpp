// The CUE picker's listing, kept apart from the window so that its rules can be tested on real folders.

#include "launcher/core/cue_browser.h"

#include "launcher/core/game_page.h"

#include <algorithm>
#include <system_error>

namespace cx::platform {

// Keeps one folder's listing in a CueBrowser. Opening picks a starting folder from the typed text,
// listing rebuilds the entries from that folder, and activating an entry either moves the folder
// and lists again or hands back a file path. The folder is made absolute on opening where that
// succeeds, and both going up and the returned path build on it.
void openCueBrowser(CueBrowser& browser, const std::string& editText) {
    std::error_code error;
    std::filesystem::path start = std::filesystem::path(editText);
    // Text that is not an existing folder gives its parent: "/games/a.cue" starts in "/games",
    // while a bare "a.cue" has an empty parent and falls through to the current folder.
    if (!editText.empty() && !std::filesystem::is_directory(start, error)) {
        start = start.parent_path();
    }
    if (start.empty() || !std::filesystem::is_directory(start, error)) {
        start = std::filesystem::current_path(error);
    }
    const std::filesystem::path absolute = std::filesystem::absolute(start, error);
    browser.folder = error ? start : absolute.lexically_normal();
    listCueFolder(browser);
}

void listCueFolder(CueBrowser& browser) {
    browser.entries.clear();
    std::vector<CueBrowserEntry> folders;
    std::vector<CueBrowserEntry> files;
    std::error_code error;
    std::filesystem::directory_iterator it(browser.folder, std::filesystem::directory_options::skip_permission_denied,
                                           error);
    std::size_t seen = 0;
    // The limit counts entries visited, filtered ones included, and applies before sorting, so
    // what a larger folder shows depends on the directory's own order.
    for (; !error && it != std::filesystem::directory_iterator() && seen < kCueBrowserEntryLimit;
         it.increment(error), ++seen) {
        std::error_code statusError;
        const bool isFolder = it->is_directory(statusError);
        std::string name = it->path().filename().string();
        if (isFolder) {
            folders.push_back({std::move(name), true});
        } else if (browser.allFiles || hasCueExtension(name)) {
            files.push_back({std::move(name), false});
        }
    }
    const auto byName = [](const CueBrowserEntry& a, const CueBrowserEntry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    if (browser.folder.has_relative_path()) {
        browser.entries.push_back({"..", true});
    }
    browser.entries.insert(browser.entries.end(), folders.begin(), folders.end());
    browser.entries.insert(browser.entries.end(), files.begin(), files.end());
}

std::filesystem::path activateCueEntry(CueBrowser& browser, std::size_t index) {
    if (index >= browser.entries.size()) {
        return {};
    }
    // A copy, because listCueFolder clears the entries a reference would point into.
    const CueBrowserEntry entry = browser.entries[index];
    if (!entry.folder) {
        return browser.folder / entry.name;
    }
    browser.folder = entry.name == ".." ? browser.folder.parent_path() : browser.folder / entry.name;
    listCueFolder(browser);
    return {};
}

} // namespace cx::platform
