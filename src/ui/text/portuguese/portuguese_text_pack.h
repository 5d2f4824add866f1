#pragma once

// The Portuguese (Brazil) pack: strings.tsv maps the game's English texts to Portuguese. It is read once per
// pack, its UTF-8 converted to the font's bytes, and answers whole texts, texts with numbers, and the pickup
// messages the game composes from an item name and a fixed phrase.

#include "ui/text/text_encoding.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace cx::game {

using TextKeyMap = std::unordered_map<std::string, std::string, TextKeyHash, std::equal_to<>>;

struct PortugueseTextTable {
    std::uint64_t generation = 0; // languagePackGeneration() when it was loaded
    bool loaded = false;
    TextKeyMap exact;      // Latin-1 key bytes -> game text
    TextKeyMap normalized; // normalizeTextKey of the key -> game text
};

// The table of the pack in force, loaded under a lock on first use and again after the language or the pack
// folder changed. A missing or unreadable file gives an empty table, which is not read again.
const PortugueseTextTable& loadPortugueseTextPack();

// Fills a table from strings.tsv bytes: one entry a line, key TAB translation, '#' lines and lines without a
// TAB skipped, the first of several equal keys kept.
void parsePortugueseTextPack(std::string_view bytes, PortugueseTextTable& table);

// The stored translation of the text (exact key, then normalised key). The view lives as long as the pack.
std::optional<std::string_view> lookupPortugueseText(std::string_view text);

// A text with numbers through its "%d" template: the numbers are copied into the translation as written.
std::optional<std::string> lookupPortugueseNumberTemplate(std::string_view text);

// One line: whole text, number template, pickup and ammunition messages, columns; nothing when none applies.
std::optional<std::string> translatePortugueseLine(std::string_view text);

// Always a result: the whole text, else line by line, else the text unchanged.
std::string translatePortugueseText(std::string_view text);

} // namespace cx::game
