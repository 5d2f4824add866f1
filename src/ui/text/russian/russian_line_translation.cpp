/*
 * Translates lines that the game puts together at run time into Russian, trying exact entries
 * first and looser rules later. A text in columns is cut at runs of two or more spaces, and each
 * piece goes through the line translation. That peels off leading dashes, tries the exact,
 * pattern, mission and folded lookups, and hands what is left to the fixed rules for pickups,
 * prompts and labelled values. The sources are passed in by reference, so the same steps run over
 * the built-in tables or over a caller's own; the short overloads fetch the built-in ones on every
 * call.
 */
#include "ui/text/russian/russian_line_translation.h"

#include "ui/text/text_encoding.h"

#include <array>

namespace cx::game {

namespace {

// These constants are UTF-8 and pass through utf8ToGameGlyphs before use, while texts from the
// tables are appended without conversion.
constexpr std::string_view kAmmunitionPrefix = "ПАТРОНЫ: ";
constexpr std::string_view kTakenPrefix = "ПОЛУЧЕНО: ";
constexpr std::string_view kMaxed = "ЗАПАС ПОЛОН";
constexpr std::string_view kEliminate = "ЛИКВИДИРОВАТЬ ЦЕЛЬ";
constexpr std::string_view kFindSecurityCard = "НАЙТИ КЛЮЧ-КАРТУ ОХРАНЫ";

// Labels the menus and the HUD put before a value, in the order they are tried.
constexpr std::array<std::string_view, 27> kValueLabels = {
    "Slot",          "Active",      "Completed", "Brightness",    "Ammo",       "Preset config",
    "Stick Layout",  "Invert Aim",  "Vibration", "Equipped",      "Selected",   "Power",
    "Accuracy",      "Fire Rate",   "Rate",      "Damage",        "Clip Size",  "Max Rounds",
    "Change Weapon", "Shoot",       "Kneel",     "Roll/Zoom Out", "Step Right", "Step Left",
    "Target Lock",   "Use/Zoom In", "Aim",
};

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr clamps the length, so a text shorter than the prefix compares unequal without a size
    // test.
    return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test must come first: the subtraction is unsigned and would wrap for a shorter
    // text.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string withoutSpaces(std::string folded) {
    std::erase(folded, ' ');
    return folded;
}

std::optional<std::string> lookupExactOrFolded(const RussianTextSources& sources, std::string_view text) {
    if (const std::optional<std::string_view> exact = sources.tables.lookup(text)) {
        return std::string(*exact);
    }
    return sources.tables.lookupFolded(text);
}

// Steps 2 to 4 over the folded line: the table patterns, the mission pairs and the folded tables.
std::optional<std::string> lookupFoldedSteps(const RussianTextSources& sources, std::string_view folded) {
    if (std::optional<std::string> patterned = sources.tables.applyPatternsToFolded(folded)) {
        return patterned;
    }
    // Sources may have no menu at all, or a menu whose file gave no pack; both skip this step.
    if (sources.menu != nullptr && sources.menu->pack) {
        if (std::optional<std::string> paired = lookupAnyMissionMenuPairs(*sources.menu, folded)) {
            return paired;
        }
    }
    return sources.tables.lookupFoldedKey(folded);
}

// "Ammo: 30" splits into the label "Ammo", the separator ": " and the rest "30". The label must
// have a translation of its own, while the rest is translated if known and otherwise kept.
std::optional<std::string> translateLabelWithValue(const RussianTextSources& sources, std::string_view text) {
    for (const std::string_view label : kValueLabels) {
        // A text equal to the label is refused too, which keeps the read of the separator below
        // within the text.
        if (text.size() <= label.size() || !startsWith(text, label)) {
            continue;
        }
        const char separator = text[label.size()];
        // Keeps a label from matching the start of a longer word, such as "Aim" in "Aiming".
        if (separator != ':' && separator != ' ') {
            continue;
        }
        const std::optional<std::string_view> translated = sources.tables.lookup(label);
        if (!translated) {
            continue;
        }
        // The minimum covers a text that ends at its colon: for "Ammo:" only one character
        // remains, so the separator is ":" and the rest is empty.
        const std::size_t separatorSize =
            std::min<std::size_t>(separator == ':' ? 2 : 1, text.size() - label.size());
        const std::string_view rest = text.substr(label.size() + separatorSize);
        const std::optional<std::string_view> value = sources.tables.lookup(rest);
        std::string out(*translated);
        out += text.substr(label.size(), separatorSize);
        out += value ? *value : rest;
        return out;
    }
    return std::nullopt;
}

// Steps 6 to 11, for a line that the whole-text steps did not know.
std::string translateComposedLine(const RussianTextSources& sources, std::string_view text) {
    // Must precede the " taken" rule, which would look the item up by its exact or folded name
    // instead of giving the fixed message.
    if (isGasGrenadeTakenMessage(text)) {
        return utf8ToGameGlyphs(kRussianGasGrenadeTaken);
    }
    const std::string folded = foldTextKey(text);
    // Whatever stands between the two words is dropped: every such prompt gives the same fixed
    // text.
    if (folded.size() > 6 && startsWith(folded, "PRESS ") && folded.find("CONTACT") != std::string::npos) {
        return utf8ToGameGlyphs(kRussianContactPrompt);
    }
    for (const std::string_view suffix :
         {" bullet taken", " bullets taken", " shell taken", " shells taken"}) {
        if (endsWith(text, suffix)) {
            if (std::optional<std::string> item =
                    lookupExactOrFolded(sources, text.substr(0, text.size() - suffix.size()))) {
                return utf8ToGameGlyphs(kAmmunitionPrefix) + *item;
            }
            // The suffixes exclude one another, so no other can match. An unknown item falls to
            // the " taken" rule, which looks it up with its noun: "Shotgun shells taken" is tried
            // as "Shotgun" here and as "Shotgun shells" there.
            break;
        }
    }
    if (text.size() >= 6) {
        constexpr std::string_view kTaken = " taken";
        if (endsWith(text, kTaken)) {
            if (std::optional<std::string> item =
                    lookupExactOrFolded(sources, text.substr(0, text.size() - kTaken.size()))) {
                return utf8ToGameGlyphs(kTakenPrefix) + *item;
            }
        }
        // This rule and the two below answer with one fixed sentence and drop the item or the
        // target that the line names.
        if (endsWith(text, " maxed")) {
            return utf8ToGameGlyphs(kMaxed);
        }
        if (startsWith(text, "Eliminate ")) {
            return utf8ToGameGlyphs(kEliminate);
        }
        if (startsWith(text, "Find security ")) {
            return utf8ToGameGlyphs(kFindSecurityCard);
        }
    }
    if (std::optional<std::string> labelled = translateLabelWithValue(sources, text)) {
        return std::move(*labelled);
    }
    return std::string(text);
}

} // namespace

std::optional<std::string> lookupMissionMenuPairs(std::span<const std::pair<std::string, std::string>> pairs,
                                                  std::string_view text) {
    const std::string folded = foldTextKey(text);
    // Two passes, so that an equal key anywhere in the mission wins over a pattern that stands
    // before it.
    for (const auto& [english, russian] : pairs) {
        if (foldTextKey(english) == folded) {
            return russian;
        }
    }
    for (const auto& [english, russian] : pairs) {
        if (std::optional<PatternCaptures> captures = matchFoldedPattern(foldTextKey(english), folded)) {
            return fillTextTemplate(russian, *captures);
        }
    }
    return std::nullopt;
}

// Expects text that is already folded, unlike lookupMissionMenuPairs, which folds its own
// argument.
std::optional<std::string> lookupAnyMissionMenuPairs(const MissionMenuCache& menu,
                                                     std::string_view foldedText) {
    if (!menu.pack) {
        return std::nullopt;
    }
    const MissionMenuPack& pack = *menu.pack;
    const auto exact = menu.index.folded.find(foldedText);
    // Without an equal key this is one past the last mission, so the loop below never stops early
    // and tries every candidate.
    const std::uint32_t exactMission =
        exact == menu.index.folded.end() ? static_cast<std::uint32_t>(pack.size()) : exact->second.mission;
    // A pattern of an earlier mission answers before an equal key of a later one; within one mission the
    // equal key comes first. The candidates are the keys that start as the text does and those that start
    // with a placeholder, both in pack order, merged.
    static const std::vector<std::uint32_t> kNone;
    const std::vector<std::uint32_t>& placeholderLed = menu.index.patternsByLead['%'];
    // An empty text has no first character, and a text starting with '%' would get the placeholder
    // list a second time.
    const std::vector<std::uint32_t>& textLed =
        foldedText.empty() || foldedText.front() == '%'
            ? kNone
            : menu.index.patternsByLead[static_cast<std::uint8_t>(foldedText.front())];
    std::size_t a = 0;
    std::size_t b = 0;
    while (a < placeholderLed.size() || b < textLed.size()) {
        // Both lists hold ascending pattern numbers, so taking the smaller head restores pack
        // order: {2, 7} and {4} are visited as 2, 4, 7.
        const bool takeA =
            b == textLed.size() || (a < placeholderLed.size() && placeholderLed[a] < textLed[b]);
        const MissionMenuIndex::Pattern& pattern =
            menu.index.patterns[takeA ? placeholderLed[a++] : textLed[b++]];
        // Pattern numbers rise with the mission, so from here on no pattern can come before the
        // equal key.
        if (pattern.place.mission >= exactMission) {
            break;
        }
        if (std::optional<PatternCaptures> captures = matchFoldedPattern(pattern.foldedKey, foldedText)) {
            // The index stores only positions, so it must have been built from this very pack.
            return fillTextTemplate(pack[pattern.place.mission][pattern.place.pair].second, *captures);
        }
    }
    if (exact == menu.index.folded.end()) {
        return std::nullopt;
    }
    return pack[exact->second.mission][exact->second.pair].second;
}

bool isGasGrenadeTakenMessage(std::string_view text) {
    // Spaces go after folding, so the words match run together or spaced apart.
    const std::string key = withoutSpaces(foldTextKey(text));
    return (startsWith(key, "GASGRENADE") || startsWith(key, "GASGRANADE")) &&
           key.find("TAKEN") != std::string::npos;
}

RussianTextSources builtInRussianSources() {
    // The pointer is to the global menu cache, whose contents a reload replaces; fetch the sources
    // anew instead of keeping them.
    return RussianTextSources{builtInRussianTables(), &loadIndexedRussianMissionMenu()};
}

std::string translateRussianLine(const RussianTextSources& sources, std::string_view text) {
    // A dash and a space before a line are kept and the rest translated, in a loop, so that a long run of
    // them cannot exhaust the stack. Folding drops the dash and the leading space, so the rest folds as the
    // whole line does: the folded steps are tried once, and each dash costs only an exact lookup.
    const std::string folded = foldTextKey(text);
    std::size_t dashes = 0;
    std::string_view rest = text;
    std::optional<std::string> found;
    while (true) {
        if (const std::optional<std::string_view> exact = sources.tables.lookup(rest)) {
            found.emplace(*exact);
            break;
        }
        if (dashes == 0 && (found = lookupFoldedSteps(sources, folded))) {
            break;
        }
        // Each round removes one "- ": "- - Medkit taken" leaves "Medkit taken" with dashes at 2
        // when no lookup answers earlier. The size test keeps rest[1] within the text.
        if (rest.size() > 1 && rest[0] == '-' && rest[1] == ' ') {
            ++dashes;
            rest.remove_prefix(2);
            continue;
        }
        break;
    }
    std::string out;
    out.reserve(dashes * 2 + (found ? found->size() : rest.size()));
    for (std::size_t i = 0; i < dashes; ++i) {
        out += "- ";
    }
    // The composed rules get the line without its dashes, because several of them test how it
    // begins.
    out += found ? *found : translateComposedLine(sources, rest);
    return out;
}

std::string translateRussianColumns(const RussianTextSources& sources, std::string_view text) {
    // Tested on the whole text first, since a double space inside this message would otherwise
    // split it into columns.
    if (isGasGrenadeTakenMessage(text)) {
        return utf8ToGameGlyphs(kRussianGasGrenadeTaken);
    }
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t gap = text.find("  ", at);
        out += translateRussianLine(sources,
                                    text.substr(at, gap == std::string_view::npos ? text.npos : gap - at));
        if (gap == std::string_view::npos) {
            break;
        }
        const std::size_t next = text.find_first_not_of(' ', gap);
        // The run of spaces is copied at its full length, so four spaces between columns stay
        // four. If it ends the text, it is still copied and the loop stops.
        out += text.substr(gap, next == std::string_view::npos ? text.npos : next - gap);
        at = next == std::string_view::npos ? text.size() : next;
    }
    return out;
}

std::string translateRussianLine(std::string_view text) {
    return translateRussianLine(builtInRussianSources(), text);
}

std::string translateRussianColumns(std::string_view text) {
    return translateRussianColumns(builtInRussianSources(), text);
}

} // namespace cx::game
