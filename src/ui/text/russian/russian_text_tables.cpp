/*
 * Turns the built-in rows into searchable tables once, then answers lookups by exact bytes, by
 * folded key or by pattern. A text is compared with an index or with the pattern keys, and the
 * matching row's converted glyphs come back, with the captures filled in for a pattern. The
 * constructor completes the rows before the indexes, which refer to rows by position and to their
 * strings by view. Nothing changes the tables after construction, so the const lookups can be
 * called in any order.
 */
#include "ui/text/russian/russian_text_tables.h"

#include "ui/text/text_encoding.h"

#include <algorithm>

namespace cx::game {

namespace {

// The rows of src/ui/text/data/russian_gameplay.tsv and russian_ui.tsv, made into arrays by the build.
#include "ui/text/russian_text_rows.inc"

} // namespace

// Walks both strings once from left to right: the literal up to the next '%' must match, then the
// placeholder takes its share. "KILL %D TANKS" on "KILL 12 TANKS" passes "KILL ", captures "12"
// and ends with " TANKS" equal to what is left.
std::optional<PatternCaptures> matchFoldedPattern(std::string_view pattern, std::string_view text) {
    if (pattern.empty() || pattern.find('%') == std::string_view::npos) {
        return std::nullopt;
    }
    PatternCaptures captures;
    std::size_t at = 0;      // in text
    std::size_t pending = 0; // in pattern
    while (true) {
        const std::size_t mark = pattern.find('%', pending);
        if (mark == std::string_view::npos) {
            if (pattern.substr(pending) != text.substr(at)) {
                return std::nullopt;
            }
            return captures;
        }
        // Folding has made %d and %s capitals. A '%' before another character or at the very end
        // rejects the key whole.
        if (mark + 1 >= pattern.size() || (pattern[mark + 1] != 'D' && pattern[mark + 1] != 'S')) {
            return std::nullopt;
        }
        const std::string_view literal = pattern.substr(pending, mark - pending);
        if (text.substr(at, literal.size()) != literal) {
            return std::nullopt;
        }
        at += literal.size();
        pending = mark + 2;
        if (pattern[mark + 1] == 'D') {
            // Takes the longest run of digits and gives none back, so "%D5" does not match "15".
            // The digits stay text, so no value can overflow.
            std::size_t end = at;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                ++end;
            }
            if (end == at) {
                return std::nullopt;
            }
            captures.numbers.emplace_back(text.substr(at, end - at));
            at = end;
            continue;
        }
        const std::size_t nextMark = pattern.find('%', pending);
        const std::string_view next =
            pattern.substr(pending, nextMark == std::string_view::npos ? pattern.npos : nextMark - pending);
        if (!next.empty()) {
            // A %S ends at the first place where the following literal occurs and is not widened
            // later; the literal itself is checked on the next round. "%S AT %D" on "BASE AT 7"
            // captures "BASE" and then "7".
            const std::size_t found = text.find(next, at);
            if (found == std::string_view::npos) {
                return std::nullopt;
            }
            captures.strings.emplace_back(text.substr(at, found - at));
            at = found;
        } else if (nextMark == std::string_view::npos) {
            captures.strings.emplace_back(text.substr(at));
            at = text.size();
        } else {
            // Another placeholder follows directly, so nothing marks where this one ends: it
            // captures an empty string and leaves the text to the next.
            captures.strings.emplace_back();
        }
    }
}

std::optional<PatternCaptures> matchTextPattern(std::string_view key, std::string_view text) {
    return matchFoldedPattern(foldTextKey(key), foldTextKey(text));
}

std::string fillTextTemplate(std::string_view templateText, const PatternCaptures& captures) {
    std::string out;
    out.reserve(templateText.size());
    std::size_t number = 0;
    std::size_t string = 0;
    for (std::size_t i = 0; i < templateText.size(); ++i) {
        const char next = i + 1 < templateText.size() ? templateText[i + 1] : '\0';
        // The template is not folded, so its placeholders are small letters here. One with no
        // capture left, or of another kind such as %x, is copied as written.
        if (templateText[i] == '%' && next == 'd' && number < captures.numbers.size()) {
            out += captures.numbers[number++];
            ++i;
        } else if (templateText[i] == '%' && next == 's' && string < captures.strings.size()) {
            out += captures.strings[string++];
            ++i;
        } else {
            out.push_back(templateText[i]);
        }
    }
    return out;
}

RussianTextTables::RussianTextTables(std::span<const RussianTextPair> gameplay,
                                     std::span<const RussianTextPair> ui) {
    rows_.reserve(gameplay.size() + ui.size());
    for (const auto& [table, isGameplay] : {std::pair(gameplay, true), std::pair(ui, false)}) {
        for (const RussianTextPair& pair : table) {
            rows_.push_back(Row{.english = pair.english,
                                .glyphs = utf8ToGameGlyphs(pair.russian),
                                .folded = foldTextKey(pair.english),
                                .gameplay = isGameplay,
                                .pattern = pair.english.find('%') != std::string_view::npos});
        }
    }
    // Built after the rows stopped moving: the folded index holds views of their strings. The first row of a
    // key wins, as a scan in search order would find it.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        // Pattern keys go in here too, so a text that holds the placeholder itself finds its row.
        // UI rows with '%' get no other index.
        exact_.try_emplace(row.english, i);
        longestKey_ = std::max(longestKey_, row.english.size());
        if (!row.pattern) {
            folded_.try_emplace(row.folded, i);
        } else if (row.gameplay) {
            patterns_.push_back(i);
        }
    }
}

std::optional<std::string_view> RussianTextTables::lookup(std::string_view text) const {
    if (text.size() > longestKey_) {
        return std::nullopt;
    }
    const auto found = exact_.find(text);
    if (found == exact_.end()) {
        return std::nullopt;
    }
    return std::string_view(rows_[found->second].glyphs);
}

std::optional<std::string> RussianTextTables::lookupFoldedKey(std::string_view foldedText) const {
    // Texts of punctuation alone all fold to an empty key, so answering it would give them one
    // unrelated row's text.
    if (foldedText.empty()) {
        return std::nullopt;
    }
    const auto found = folded_.find(foldedText);
    if (found == folded_.end()) {
        return std::nullopt;
    }
    return rows_[found->second].glyphs;
}

std::optional<std::string> RussianTextTables::lookupFolded(std::string_view text) const {
    return lookupFoldedKey(foldTextKey(text));
}

std::optional<std::string> RussianTextTables::applyPatternsToFolded(std::string_view foldedText) const {
    // The list keeps row order, so when two keys fit a text, the earlier row decides.
    for (const std::size_t index : patterns_) {
        if (std::optional<PatternCaptures> captures = matchFoldedPattern(rows_[index].folded, foldedText)) {
            return fillTextTemplate(rows_[index].glyphs, *captures);
        }
    }
    return std::nullopt;
}

std::optional<std::string> RussianTextTables::applyPatterns(std::string_view text) const {
    if (patterns_.empty()) {
        return std::nullopt;
    }
    return applyPatternsToFolded(foldTextKey(text));
}

const RussianTextTables& builtInRussianTables() {
    static const RussianTextTables tables(kRussianGameplayRows, kRussianUiRows);
    return tables;
}

std::optional<std::string_view> lookupRussianText(std::string_view text) {
    return builtInRussianTables().lookup(text);
}

std::optional<std::string> lookupRussianFolded(std::string_view text) {
    return builtInRussianTables().lookupFolded(text);
}

std::optional<std::string> applyRussianPatterns(std::string_view text) {
    return builtInRussianTables().applyPatterns(text);
}

} // namespace cx::game
