#pragma once

// The Russian tables built into the program and the rules over them. Two tables of (English, Russian) rows,
// searched in order (the gameplay table, then the UI table), turned once into game text with their keys
// folded and indexed, so that a text no row knows costs a few hash probes rather than a scan of every key.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cx::game {

// One row: the exact English bytes the game or the menus produce, and the Russian text in UTF-8 (which may
// hold %d, %s and the button placeholders %x and %t).
struct RussianTextPair {
    std::string_view english;
    std::string_view russian;
};

// What a pattern key captured: the numbers of its %d (digits as written) and the texts of its %s, in order.
struct PatternCaptures {
    std::vector<std::string> numbers;
    std::vector<std::string> strings;

    bool operator==(const PatternCaptures&) const = default;
};

// Matches a pattern key (with %d and %s) against a text, both folded first (so captured texts are capitals
// without punctuation). Nothing when the key has no placeholder or the text does not fit it.
std::optional<PatternCaptures> matchTextPattern(std::string_view key, std::string_view text);
// The same over keys and texts that are folded already.
std::optional<PatternCaptures> matchFoldedPattern(std::string_view foldedKey, std::string_view foldedText);

// The template with each "%d" and "%s" replaced by the next capture of its kind while any remain.
std::string fillTextTemplate(std::string_view templateText, const PatternCaptures& captures);

class RussianTextTables {
public:
    // The rows must outlive the tables; their Russian sides are converted to game text here.
    RussianTextTables(std::span<const RussianTextPair> gameplay, std::span<const RussianTextPair> ui);

    // The first row whose key equals the text byte for byte.
    std::optional<std::string_view> lookup(std::string_view text) const;
    // The first row without '%' in its key whose folded key equals the folded text.
    std::optional<std::string> lookupFolded(std::string_view text) const;
    // The same for a text folded already.
    std::optional<std::string> lookupFoldedKey(std::string_view foldedText) const;
    // The first gameplay row with a placeholder in its key that matches the text, its template filled.
    std::optional<std::string> applyPatterns(std::string_view text) const;
    std::optional<std::string> applyPatternsToFolded(std::string_view foldedText) const;

    // The rows in search order, for the checks that compare the indexes with plain scans.
    struct Row {
        std::string_view english;
        std::string glyphs; // the Russian text in game text bytes
        std::string folded; // foldTextKey of the key
        bool gameplay = false;
        bool pattern = false; // the key holds '%'
    };
    const std::vector<Row>& rows() const { return rows_; }

private:
    std::vector<Row> rows_;
    std::size_t longestKey_ = 0; // a longer text needs no hashing to miss
    std::unordered_map<std::string_view, std::size_t> exact_;
    std::unordered_map<std::string_view, std::size_t> folded_; // views of rows_[i].folded
    std::vector<std::size_t> patterns_;                        // gameplay rows with a placeholder, in order
};

// The program's own tables (src/ui/text/data), built on first use.
const RussianTextTables& builtInRussianTables();

std::optional<std::string_view> lookupRussianText(std::string_view text);
std::optional<std::string> lookupRussianFolded(std::string_view text);
std::optional<std::string> applyRussianPatterns(std::string_view text);

} // namespace cx::game
