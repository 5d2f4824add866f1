#pragma once

// Russian for the lines the game composes at run time: pickups, counters, prompts, labels with values. A
// fixed chain of steps over the built-in tables and rules, the pack's mission pairs and a few fixed messages;
// a line that no step translates comes back unchanged.

#include "ui/text/russian/russian_pack_files.h"
#include "ui/text/russian/russian_text_tables.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cx::game {

// One mission's pairs: first the pair whose folded English equals the folded text (its Russian as stored),
// then the first pattern pair that matches (its Russian filled with the captures).
std::optional<std::string> lookupMissionMenuPairs(std::span<const std::pair<std::string, std::string>> pairs,
                                                  std::string_view text);

// "Gas Grenade taken" in any spacing, case and spelling the game uses.
bool isGasGrenadeTakenMessage(std::string_view text);

// The tables and mission pairs a translation reads: the built-in ones and the loaded pack by default, others
// in tests. A null menu is a pack without mission pairs.
struct RussianTextSources {
    const RussianTextTables& tables;
    const MissionMenuCache* menu = nullptr;
};
RussianTextSources builtInRussianSources();

std::string translateRussianLine(std::string_view text);
std::string translateRussianColumns(std::string_view text);
std::string translateRussianLine(const RussianTextSources& sources, std::string_view text);
std::string translateRussianColumns(const RussianTextSources& sources, std::string_view text);

// The mission pairs of every mission in file order, the first mission that answers winning: through the
// index, equal to lookupMissionMenuPairs on each mission in turn.
std::optional<std::string> lookupAnyMissionMenuPairs(const MissionMenuCache& menu,
                                                     std::string_view foldedText);

// The fixed texts of the line rules, in UTF-8.
inline constexpr std::string_view kRussianGasGrenadeTaken = "ПОЛУЧЕНО: ГАЗОВАЯ ГРАНАТА";
inline constexpr std::string_view kRussianContactPrompt = "НАЖМИТЕ %x ДЛЯ СВЯЗИ";

} // namespace cx::game
