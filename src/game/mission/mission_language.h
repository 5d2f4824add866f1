#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cx::game {

// A briefing from a language pack: the five texts in the slot order of MissionBriefing.
struct LocalizedBriefing {
    std::string location;
    std::string title;
    std::string timestamp;
    std::string lineBefore;    // the text block shown first
    std::string lineTwoBefore; // the text block shown second

    bool operator==(const LocalizedBriefing&) const = default;
};

// The language-pack services that the mission package builder uses, injected so that the disc layer does not
// depend on the language packs. An empty function behaves as English: no localized briefing, not
// Portuguese, text unchanged; a default-constructed record is therefore English.
struct MissionLanguageServices {
    // The briefing of a 0-based mission index in the active language, when the pack has its own.
    std::function<std::optional<LocalizedBriefing>(int missionIndex)> localizedBriefing;
    // True when the active language is Brazilian Portuguese.
    std::function<bool()> isPortugueseLanguage;
    // The text in the active language, or the text unchanged.
    std::function<std::string(std::string_view englishText)> translateGameText;
};

} // namespace cx::game
