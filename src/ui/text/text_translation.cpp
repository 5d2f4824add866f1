/*
 * Turns English game text into the active language and recognises HUD captions from their first
 * letters. Where the language decides the result, it is read anew on each call. Russian free text
 * is tried whole before it is taken line by line, while Russian objective lists go from exact
 * matches through the mission menu's pairs down to a fixed caption, so each entry gets some text.
 * classifyHudMessage stands apart: it works on the English alone and returns a canonical English
 * caption.
 */
#include "ui/text/text_translation.h"

#include "game/language/language.h"
#include "ui/text/portuguese/portuguese_text_pack.h"
#include "ui/text/russian/russian_line_translation.h"
#include "ui/text/russian/russian_text_tables.h"
#include "ui/text/text_encoding.h"

#include <array>

namespace cx::game {

namespace {

// Both fallbacks are UTF-8, while shown text uses the font's bytes, so they pass through
// utf8ToGameGlyphs before use.
constexpr std::string_view kObjectiveFallback = "ЦЕЛЬ МИССИИ";
constexpr std::string_view kParameterFallback = "УСЛОВИЕ МИССИИ";

constexpr std::string_view kGasGrenadeCaption = "Gas Grenade taken";
// Spelling and plural variants, written as foldTextKey's output with the spaces taken out; a key
// in any other form would not match.
constexpr std::array<std::string_view, 4> kGasGrenadeKeys = {"GASGRENADETAKEN", "GASGRANADETAKEN",
                                                             "GASGRENADESTAKEN", "GASGRANADESTAKEN"};
constexpr std::array<std::string_view, 8> kHudCaptions = {
    "Scope Pwr On",   "No Target Available",        "Mission Parameter Failed",
    "Mission Failed", "Playing on HARD difficulty", "Mission Objective Failed",
    "Sniper Rifle",   "Nightvision Rifle",
};

std::string translateRussianText(std::string_view text) {
    const RussianTextSources sources = builtInRussianSources();
    // The whole text comes first, so an entry that spans several lines is found before the text is
    // cut at its newlines.
    if (const std::optional<std::string_view> exact = sources.tables.lookup(text)) {
        return std::string(*exact);
    }
    if (std::optional<std::string> patterned = sources.tables.applyPatterns(text)) {
        return std::move(*patterned);
    }
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = text.find('\n', at);
        out += translateRussianColumns(sources,
                                       text.substr(at, end == std::string_view::npos ? text.npos : end - at));
        if (end == std::string_view::npos) {
            return out;
        }
        out.push_back('\n');
        at = end + 1;
    }
}

} // namespace

std::string translateGameText(std::string_view englishText) {
    switch (currentLanguage()) {
    case Language::Portuguese:
        return translatePortugueseText(englishText);
    case Language::Russian:
        return translateRussianText(englishText);
    default:
        return std::string(englishText);
    }
}

std::string_view translateCaption(std::string_view caption) {
    switch (currentLanguage()) {
    case Language::Portuguese:
        try {
            return lookupPortugueseText(caption).value_or(caption);
        } catch (...) {
            return caption;
        }
    case Language::Russian:
        return lookupRussianText(caption).value_or(caption);
    default:
        return caption;
    }
}

std::vector<std::string> translateRussianEntries(const std::optional<MissionMenuPack>& menu, int mission,
                                                 std::span<const std::string> texts, std::size_t baseIndex,
                                                 std::string_view fallbackCaption) {
    // A negative mission becomes a huge unsigned number, fails the size test and leaves own null;
    // the other missions' pairs are still searched.
    const auto number = static_cast<std::uint32_t>(mission);
    const MissionMenuPairs* own = menu && number < menu->size() ? &(*menu)[number] : nullptr;
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        if (const std::optional<std::string_view> exact = lookupRussianText(text)) {
            out.emplace_back(*exact);
            continue;
        }
        std::optional<std::string> found = applyRussianPatterns(text);
        // The mission's own pairs go before everyone's, so its wording wins where another mission
        // has the same English.
        if (!found && own != nullptr) {
            found = lookupMissionMenuPairs(*own, text);
        }
        for (std::size_t m = 0; !found && menu && m < menu->size(); ++m) {
            found = lookupMissionMenuPairs((*menu)[m], text);
        }
        if (!found) {
            found = lookupRussianFolded(text);
        }
        // Positions count the objectives first: with 3 objectives, the first parameter arrives
        // with baseIndex 3 and takes pair 3.
        if (!found && own != nullptr && baseIndex + i < own->size()) {
            // The pair at the entry's position translates it even when the English differs from the pack's.
            const std::string& positional = (*own)[baseIndex + i].second;
            // A positional text containing '%' gives way to the fallback caption, since no values
            // are filled in here.
            found =
                positional.find('%') == std::string::npos ? positional : utf8ToGameGlyphs(fallbackCaption);
        }
        out.push_back(found ? std::move(*found) : utf8ToGameGlyphs(fallbackCaption));
    }
    return out;
}

std::optional<TranslatedObjectives> translateObjectives(int mission, std::span<const std::string> objectives,
                                                        std::span<const std::string> parameters) {
    switch (currentLanguage()) {
    case Language::Portuguese:
        // One exception drops both lists, so the caller never receives a half-translated set.
        try {
            TranslatedObjectives translated;
            for (const std::string& text : objectives) {
                translated.objectives.push_back(translatePortugueseText(text));
            }
            for (const std::string& text : parameters) {
                translated.parameters.push_back(translatePortugueseText(text));
            }
            return translated;
        } catch (...) {
            return std::nullopt;
        }
    case Language::Russian: {
        // Checked before the menu is loaded: 32 entries pass, while 33 in either list refuse both.
        if (objectives.size() > kRussianObjectiveLimit || parameters.size() > kRussianObjectiveLimit) {
            return std::nullopt;
        }
        const std::optional<MissionMenuPack>& menu = loadRussianMissionMenu();
        TranslatedObjectives translated;
        translated.objectives = translateRussianEntries(menu, mission, objectives, 0, kObjectiveFallback);
        translated.parameters =
            translateRussianEntries(menu, mission, parameters, objectives.size(), kParameterFallback);
        return translated;
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::string_view> classifyHudMessage(std::string_view text) {
    const std::string folded = foldTextKey(text);
    if (folded.size() <= 3) {
        return std::nullopt;
    }
    std::string squeezed = folded;
    std::erase(squeezed, ' ');
    for (const std::string_view key : kGasGrenadeKeys) {
        // The first fitting key settles it: all four stand for one caption, so a beginning they
        // share is no ambiguity.
        if (squeezed.size() <= key.size() && key.substr(0, squeezed.size()) == squeezed) {
            return kGasGrenadeCaption;
        }
    }
    // Folded once, on the first call that gets this far, and in the order of kHudCaptions, so one
    // index serves both arrays.
    static const std::array<std::string, kHudCaptions.size()> kFoldedCaptions = [] {
        std::array<std::string, kHudCaptions.size()> folded;
        for (std::size_t i = 0; i < kHudCaptions.size(); ++i) {
            folded[i] = foldTextKey(kHudCaptions[i]);
        }
        return folded;
    }();
    std::optional<std::string_view> match;
    for (std::size_t i = 0; i < kHudCaptions.size(); ++i) {
        if (kFoldedCaptions[i].starts_with(folded)) {
            // A second match means the text is still ambiguous: "Mission" begins three captions
            // and so gives nothing.
            if (match) {
                return std::nullopt;
            }
            match = kHudCaptions[i];
        }
    }
    return match;
}

MissionLanguageServices missionLanguageServices() {
    MissionLanguageServices services;
    // The lambdas capture nothing, and translateGameText asks for the language at each call, so
    // services built before a switch still follow it.
    services.localizedBriefing = [](int mission) { return localizedBriefing(mission); };
    services.isPortugueseLanguage = [] { return isPortugueseLanguage(); };
    services.translateGameText = [](std::string_view text) { return translateGameText(text); };
    return services;
}

void clearLanguagePackCaches() {
    clearRussianMissionMenuCache();
}

} // namespace cx::game
