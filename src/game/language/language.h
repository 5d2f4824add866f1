#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace cx::game {

// The language every on-screen text is shown in. Chosen once at start: English shows the game's own texts,
// Russian and Portuguese (Brazil) read their text packs from the folder "locales" beside the executable.
enum class Language : std::uint8_t {
    English = 0,
    Russian = 1,
    Portuguese = 2,
};

// The active language: one process-wide atomic byte, English until main stores the chosen one. Any thread
// may read it.
Language currentLanguage() noexcept;

// Stores the chosen language and returns the one before it, in one atomic exchange. Only main calls it, once
// the language pack has been checked.
Language exchangeLanguage(Language language) noexcept;

bool isPortugueseLanguage() noexcept;

// A number that changes whenever the language or the pack folder does. The caches of pack contents keep the
// number they were loaded under and load again when it differs.
std::uint64_t languagePackGeneration() noexcept;

// The Russian pack folder: main sets it once at start, before any other thread runs, to the executable's
// folder joined with "locales" and "ru-zem". Empty (the initial value) means no pack is available.
void setLanguagePackFolder(std::filesystem::path folder);
const std::filesystem::path& languagePackFolder() noexcept;

// The Portuguese pack folder: the sibling "pt-br" of the Russian one (empty when that is empty).
std::filesystem::path portuguesePackFolder();

// Whether the pack of a language is installed: always for English; for Portuguese when "strings.tsv" in its
// folder is a regular file; for Russian when "manifest.txt" is. Opens no file and never throws.
bool isLanguagePackPresent(Language language) noexcept;

// The whole content of a file of the active language's pack, by a name relative to the pack folder with '/'
// between folders ("fonts/FONTA.TIM"). Nothing for English, without a pack folder, for a missing or unreadable
// file, above 16 MiB, or for a name that would leave the pack folder (absolute, or with a ".." component).
// Never throws.
std::optional<std::vector<std::uint8_t>> readLanguagePackFile(std::string_view relativeName) noexcept;

inline constexpr std::uint64_t kLanguagePackFileLimit = 0x1000000; // 16 MiB, accepted

} // namespace cx::game
