#pragma once

// The entry points every shown text passes through: free text, short captions, a mission's objective lists,
// and the recognition of HUD messages that are only partly typed out. English passes unchanged; Portuguese
// comes from strings.tsv, Russian from the built-in tables, the line rules and the pack's mission files.
// Texts in and out are game text (the font's bytes), never UTF-8.

#include "ui/text/russian/russian_pack_files.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cx::game {

// The text in the active language; the English text where no rule applies.
std::string translateGameText(std::string_view englishText);

// A fixed caption in the active language, without patterns or line splitting. The view points into a table
// that lives until the process ends, or into the caption itself: the caller keeps the caption alive while it
// uses the result, so it never passes a temporary.
std::string_view translateCaption(std::string_view caption);

struct TranslatedObjectives {
    std::vector<std::string> objectives;
    std::vector<std::string> parameters;

    bool operator==(const TranslatedObjectives&) const = default;
};

// A mission's objective and parameter texts in the active language; nothing (keep the English lists) in
// English, or in Russian when either list holds more than 32 entries.
std::optional<TranslatedObjectives> translateObjectives(int mission, std::span<const std::string> objectives,
                                                        std::span<const std::string> parameters);

// Russian for the texts of one list, entry i taking position baseIndex + i among the mission's pairs: the
// tables, the patterns, the mission's pairs, every mission's pairs, the folded tables, the pair at that
// position, else the fallback caption (UTF-8).
std::vector<std::string> translateRussianEntries(const std::optional<MissionMenuPack>& menu, int mission,
                                                 std::span<const std::string> texts, std::size_t baseIndex,
                                                 std::string_view fallbackCaption);

// The canonical English caption of a partly typed HUD message ("Mission F" is "Mission Failed"), or nothing
// when the text is too short or could begin more than one caption.
std::optional<std::string_view> classifyHudMessage(std::string_view text);

// The language services of the mission package builder: the pack's briefing, the Portuguese test and
// translateGameText.
MissionLanguageServices missionLanguageServices();

// Forgets the loaded pack contents, so that the next use reads the pack in force: main calls it when it sets
// the pack folder and when the language changes.
void clearLanguagePackCaches();

inline constexpr std::size_t kRussianObjectiveLimit = 32;

} // namespace cx::game
