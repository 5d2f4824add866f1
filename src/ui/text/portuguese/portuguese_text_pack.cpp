/*
 * Translates the game's English texts to Portuguese from a tab-separated file kept in one global
 * table. A line is tried as a whole entry, as a number template, as a pickup message and finally
 * column by column; a text of several lines is first tried whole and then line by line. Each
 * lookup goes through the loader, which takes the mutex and refills the table when the pack
 * generation has changed. Lookup results are views into that table, so a reload ends their life,
 * while the translate functions return strings of their own.
 */
#include "ui/text/portuguese/portuguese_text_pack.h"

#include "game/language/language.h"
#include "ui/text/text_encoding.h"

#include <array>
#include <mutex>
#include <vector>

namespace cx::game {

namespace {

// The mission-start worker builds its briefing while the main thread may already translate.
std::mutex gPortugueseMutex;
PortugueseTextTable gPortugueseTable;

constexpr std::string_view kPackFileName = "strings.tsv";
constexpr std::string_view kColumnGap = "   ";

// Only A..Z are folded; other bytes, accented letters among them, must match exactly.
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(tail[i]) != lower(suffix[i])) {
            return false;
        }
    }
    return true;
}

// An item without an entry keeps its English name inside the Portuguese phrase.
std::string translatedOrSelf(std::string_view text) {
    const std::optional<std::string_view> found = lookupPortugueseText(text);
    return std::string(found ? *found : text);
}

// The ammunition suffixes must come before the plain " taken", which they also end with. If "9mm"
// has no entry, "9mm bullets taken" becomes "Munição 9mm obtida"; tested in the other order it
// would become "Obtido: 9mm bullets".
std::optional<std::string> translateComposedMessage(std::string_view text) {
    // Ammunition pickups name the calibre or the shell before the phrase.
    for (const std::string_view suffix :
         {" bullets taken", " bullet taken", " shells taken", " shell taken"}) {
        if (endsWithIgnoringCase(text, suffix)) {
            // Literals with accented letters are UTF-8 in the source and need converting to the
            // font's bytes; the plain ASCII ones are appended as they are.
            return utf8ToPortugueseGameText("Munição ") +
                   translatedOrSelf(text.substr(0, text.size() - suffix.size())) + " obtida";
        }
    }
    if (text.size() >= 6) {
        constexpr std::string_view kTaken = " taken";
        constexpr std::string_view kMaxed = " maxed";
        if (endsWithIgnoringCase(text, kTaken)) {
            return "Obtido: " + translatedOrSelf(text.substr(0, text.size() - kTaken.size()));
        }
        if (endsWithIgnoringCase(text, kMaxed)) {
            return translatedOrSelf(text.substr(0, text.size() - kMaxed.size())) +
                   utf8ToPortugueseGameText(": no máximo");
        }
    }
    return std::nullopt;
}

// Weapon screens and score lines put their columns three spaces apart; each column translates on its own.
std::optional<std::string> translateColumns(std::string_view text) {
    if (text.size() < kColumnGap.size() || text.find(kColumnGap) == std::string_view::npos) {
        return std::nullopt;
    }
    std::string out;
    bool translated = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t gap = text.find(kColumnGap, at);
        // A text that begins with the gap gives an empty first piece, and the gap itself is then
        // written below.
        const std::string_view piece = text.substr(at, gap == std::string_view::npos ? text.npos : gap - at);
        if (const std::optional<std::string_view> found = lookupPortugueseText(piece)) {
            out += *found;
            translated = true;
        } else if (std::optional<std::string> numbered = lookupPortugueseNumberTemplate(piece)) {
            out += *numbered;
            translated = true;
        } else {
            out += piece;
        }
        if (gap == std::string_view::npos) {
            break;
        }
        // Any longer run of spaces shrinks to exactly three, because the search after it skips the
        // whole run: five spaces between two columns come out as three. A run at the end of the
        // text is also written as three.
        out += kColumnGap;
        at = text.find_first_not_of(' ', gap);
        if (at == std::string_view::npos) {
            break;
        }
    }
    // With no column known, the result is nothing rather than the rebuilt text, so the caller
    // keeps the original with its own spacing.
    if (!translated) {
        return std::nullopt;
    }
    return out;
}

} // namespace

void parsePortugueseTextPack(std::string_view bytes, PortugueseTextTable& table) {
    std::size_t lineStart = 0;
    while (lineStart < bytes.size()) {
        std::size_t lineEnd = bytes.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) {
            // The last line needs no line break; lineStart then passes the end and the loop stops.
            lineEnd = bytes.size();
        }
        std::string_view line = bytes.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            continue;
        }
        // Whatever follows a second TAB is ignored, so further columns do not reach the
        // translation.
        const std::string_view rest = line.substr(tab + 1);
        // Fields are unescaped only after the split, so a TAB that unescaping might produce cannot
        // act as a separator.
        std::string key = utf8ToLatin1Key(unescapePackField(line.substr(0, tab)));
        const std::string translation = unescapePackField(rest.substr(0, rest.find('\t')));
        // An entry with an empty translation is not stored, so its text stays English and a later
        // line with the same key can still supply one.
        if (key.empty() || translation.empty()) {
            continue;
        }
        std::string gameText = utf8ToPortugueseGameText(translation);
        std::string normalized = normalizeTextKey(key);
        // A key of white space alone would normalise to nothing and answer every blank text.
        if (!normalized.empty()) {
            // gameText is copied here and moved only into the exact map below; swapping the two
            // insertions would store an emptied string. Different keys may normalise alike, and
            // then the first line wins.
            table.normalized.try_emplace(std::move(normalized), gameText);
        }
        table.exact.try_emplace(std::move(key), std::move(gameText));
    }
}

const PortugueseTextTable& loadPortugueseTextPack() {
    const std::lock_guard lock(gPortugueseMutex);
    // Read before the file, so a generation that changes during the load no longer matches and the
    // next call loads again.
    const std::uint64_t generation = languagePackGeneration();
    if (gPortugueseTable.loaded && gPortugueseTable.generation == generation) {
        return gPortugueseTable;
    }
    gPortugueseTable = PortugueseTextTable{};
    gPortugueseTable.generation = generation;
    gPortugueseTable.loaded = true;
    // Read through the pack reader: bounded in size, and only from the Portuguese folder.
    if (const std::optional<std::vector<std::uint8_t>> bytes = readLanguagePackFile(kPackFileName)) {
        // The parser copies what it stores, so the file buffer may go once it returns.
        parsePortugueseTextPack(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                gPortugueseTable);
    }
    return gPortugueseTable;
}

std::optional<std::string_view> lookupPortugueseText(std::string_view text) {
    const PortugueseTextTable& table = loadPortugueseTextPack();
    if (const auto found = table.exact.find(text); found != table.exact.end()) {
        return std::string_view(found->second);
    }
    // Skips normalising the text when there is nothing to compare it with, as with a missing pack.
    if (table.normalized.empty()) {
        return std::nullopt;
    }
    if (const auto found = table.normalized.find(normalizeTextKey(text)); found != table.normalized.end()) {
        return std::string_view(found->second);
    }
    return std::nullopt;
}

// "Wave 12 of 30" becomes the key "Wave %d of %d" with the numbers "12" and "30". The digits are
// kept as text, so leading zeros survive and no length overflows.
std::optional<std::string> lookupPortugueseNumberTemplate(std::string_view text) {
    std::string key;
    key.reserve(text.size());
    std::vector<std::string_view> numbers;
    for (std::size_t i = 0; i < text.size();) {
        // Signs and decimal points are not part of a number: "-3.5" gives "-%d.%d".
        if (text[i] >= '0' && text[i] <= '9') {
            std::size_t end = i;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                ++end;
            }
            numbers.push_back(text.substr(i, end - i));
            key += "%d";
            i = end;
        } else {
            key.push_back(text[i++]);
        }
    }
    if (numbers.empty()) {
        return std::nullopt;
    }
    const std::optional<std::string_view> translation = lookupPortugueseText(key);
    if (!translation) {
        return std::nullopt;
    }
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < translation->size(); ++i) {
        // Numbers fill the placeholders from left to right, so a translation cannot change their
        // order. A placeholder beyond the last number stays as "%d", and numbers beyond the last
        // placeholder are dropped.
        if ((*translation)[i] == '%' && i + 1 < translation->size() && (*translation)[i + 1] == 'd' &&
            next < numbers.size()) {
            out += numbers[next++];
            ++i;
        } else {
            out.push_back((*translation)[i]);
        }
    }
    return out;
}

// The order lets an entry for a complete message override the wording that the later steps would
// compose.
std::optional<std::string> translatePortugueseLine(std::string_view text) {
    if (const std::optional<std::string_view> found = lookupPortugueseText(text)) {
        return std::string(*found);
    }
    if (std::optional<std::string> numbered = lookupPortugueseNumberTemplate(text)) {
        return numbered;
    }
    if (std::optional<std::string> composed = translateComposedMessage(text)) {
        return composed;
    }
    return translateColumns(text);
}

std::string translatePortugueseText(std::string_view text) {
    // Tried before splitting, so an entry whose key contains line breaks can translate the block
    // as a unit.
    if (std::optional<std::string> whole = translatePortugueseLine(text)) {
        return std::move(*whole);
    }
    if (text.find('\n') == std::string_view::npos) {
        return std::string(text);
    }
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line = text.substr(at, end == std::string_view::npos ? text.npos : end - at);
        std::optional<std::string> translated = translatePortugueseLine(line);
        out += translated ? std::string_view(*translated) : line;
        if (end == std::string_view::npos) {
            break;
        }
        out.push_back('\n');
        // After a final line break the next round sees an empty line and stops, so the number of
        // line breaks stays the same.
        at = end + 1;
    }
    return out;
}

} // namespace cx::game
