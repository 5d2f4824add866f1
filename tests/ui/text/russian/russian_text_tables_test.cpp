/*
 * Checks the Russian table search in its three forms (exact bytes, folded keys, placeholder
 * patterns) and the two pattern functions beneath it. A small hand-made pair of tables pins the
 * row order, gameplay before interface text. The row-by-row scans then serve as the reference:
 * texts derived from the rows of the shipped and the hand-made tables go through both index and
 * scan, and the answers must agree. Expected Russian is converted first, since the tables answer
 * in the game font's bytes.
 */
#include "ui/text/russian/russian_text_tables.h"
#include "ui/text/text_encoding.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

// A small table pair of the test's own, so that the search order shows without the shipped rows.
const RussianTextPair kGameplay[] = {
    {"Ammo", "Патроны"},
    {"Ammo", "Второй"},
    {"Disarm %d%s bomb%s", "Обезвредить %d%s бомб%s"},
    {"Hostages %d", "Заложники %d"},
    {"Medkit", "Аптечка"},
};
// Three rows are here to lose: Ammo repeats a gameplay key, medkit! folds to the same MEDKIT as a
// gameplay row, and Rescued %d is a pattern outside the gameplay rows, where patterns do not
// apply.
const RussianTextPair kUi[] = {
    {"Ammo", "Интерфейс"},         {"Options", "Настройки"}, {"Rescued %d", "Спасено %d"},
    {"medkit!", "Другая аптечка"}, {"Pause Menu", "Пауза"},
};

// The plain scans the indexes must answer alike: every row in order, keys folded on every call.
std::optional<std::string> scanExact(const RussianTextTables& tables, std::string_view text) {
    for (const RussianTextTables::Row& row : tables.rows()) {
        if (row.english == text) {
            return row.glyphs;
        }
    }
    return std::nullopt;
}

std::optional<std::string> scanFolded(const RussianTextTables& tables, std::string_view text) {
    const std::string folded = foldTextKey(text);
    // Without this exit a text of punctuation alone, such as "...", would equal any row whose key
    // also folds to nothing.
    if (folded.empty()) {
        return std::nullopt;
    }
    for (const RussianTextTables::Row& row : tables.rows()) {
        if (row.english.find('%') == std::string_view::npos && foldTextKey(row.english) == folded) {
            return row.glyphs;
        }
    }
    return std::nullopt;
}

std::optional<std::string> scanPatterns(const RussianTextTables& tables, std::string_view text) {
    for (const RussianTextTables::Row& row : tables.rows()) {
        if (!row.gameplay || row.english.empty() || row.english.find('%') == std::string_view::npos) {
            continue;
        }
        // The first row that matches decides, so where patterns overlap the row order is part of
        // the answer.
        if (std::optional<PatternCaptures> captures = matchTextPattern(row.english, text)) {
            return fillTextTemplate(row.glyphs, *captures);
        }
    }
    return std::nullopt;
}

std::optional<std::string> asString(std::optional<std::string_view> view) {
    return view ? std::optional<std::string>(std::string(*view)) : std::nullopt;
}

TEST(RussianTextTables, SearchTheGameplayRowsFirstAndTheFirstEqualKeyWins) {
    const RussianTextTables tables(kGameplay, kUi);
    EXPECT_EQ(tables.lookup("Ammo"), utf8ToGameGlyphs("Патроны"));
    EXPECT_EQ(tables.lookup("Options"), utf8ToGameGlyphs("Настройки"));
    EXPECT_FALSE(tables.lookup("ammo").has_value()); // exact bytes only
    EXPECT_FALSE(tables.lookup("").has_value());
    // Folded: case, spacing and punctuation forgiven; keys with placeholders take no part.
    EXPECT_EQ(tables.lookupFolded("  AMMO!! "), utf8ToGameGlyphs("Патроны"));
    EXPECT_EQ(tables.lookupFolded("MEDKIT"), utf8ToGameGlyphs("Аптечка"));
    EXPECT_EQ(tables.lookupFolded("pause-menu"), std::nullopt); // folds to PAUSEMENU
    EXPECT_EQ(tables.lookupFolded("pause  menu."), utf8ToGameGlyphs("Пауза"));
    EXPECT_FALSE(tables.lookupFolded("Hostages %d").has_value());
    EXPECT_FALSE(tables.lookupFolded("...").has_value());
    // Patterns: gameplay rows only, captures from the folded text.
    EXPECT_EQ(tables.applyPatterns("Disarm 5 bombs"), utf8ToGameGlyphs("Обезвредить 5 бомбS"));
    EXPECT_EQ(tables.applyPatterns("Hostages: 12"), utf8ToGameGlyphs("Заложники 12"));
    EXPECT_FALSE(tables.applyPatterns("Rescued 3").has_value());
    EXPECT_FALSE(tables.applyPatterns("Hostages none").has_value());
}

TEST(RussianTextTables, IndexedLookupsAnswerAsThePlainScansOnEveryRow) {
    const RussianTextTables own(kGameplay, kUi);
    for (const RussianTextTables* tables : {&builtInRussianTables(), &own}) {
        // An empty table would give no texts, and the loops below would pass without checking
        // anything.
        ASSERT_FALSE(tables->rows().empty());
        std::vector<std::string> texts;
        for (const RussianTextTables::Row& row : tables->rows()) {
            const std::string english(row.english);
            std::string lower = english;
            for (char& c : lower) {
                // tolower is undefined for negative values other than EOF, so bytes above 0x7F
                // must go through unsigned char.
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            std::string filled = english;
            // Searching again from the start ends because each replacement takes one '%' away and
            // adds none. Disarm %d%s bomb%s becomes Disarm 42s bombs after both loops.
            for (std::size_t at = filled.find("%d"); at != std::string::npos; at = filled.find("%d")) {
                filled.replace(at, 2, "42");
            }
            for (std::size_t at = filled.find("%s"); at != std::string::npos; at = filled.find("%s")) {
                filled.replace(at, 2, "s");
            }
            // The key itself, its lower case and a padded form with punctuation for the folded
            // search, the filled key for the patterns, and a near miss with one letter too many.
            texts.insert(texts.end(), {english, lower, " " + english + "!", filled, english + "x"});
        }
        for (const std::string& text : texts) {
            // Each text runs through all three lookups, even those it was not built for, so a
            // false hit shows as well as a missed row.
            EXPECT_EQ(asString(tables->lookup(text)), scanExact(*tables, text)) << text;
            EXPECT_EQ(tables->lookupFolded(text), scanFolded(*tables, text)) << text;
            EXPECT_EQ(tables->applyPatterns(text), scanPatterns(*tables, text)) << text;
        }
    }
}

TEST(RussianTextTables, PatternsCaptureNumbersAndTextsOfTheFoldedText) {
    struct Case {
        std::string_view key;
        std::string_view text;
        std::optional<PatternCaptures> captures;
    };
    // In the first case the text folds to DISARM 5 BOMBS: %d takes 5, the first %s takes nothing
    // because the literal after it follows at once, and the last takes the S. Captures are in
    // upper case because they are cut from the folded text.
    const std::vector<Case> cases = {
        {"Disarm %d%s bomb%s", "Disarm 5 bombs", PatternCaptures{{"5"}, {"", "S"}}},
        {"Disarm %d%s bomb%s", "Disarm 1 bomb", PatternCaptures{{"1"}, {"", ""}}},
        {"Rescue %s", "Rescue the two agents!", PatternCaptures{{}, {"THE TWO AGENTS"}}},
        {"Rescue %s", "Rescue", std::nullopt}, // the literal's space is folded away with nothing after it
        {"Rescue%s", "Rescue", PatternCaptures{{}, {""}}}, // %s at the end captures nothing at all
        // The colon folds away: the numbers run together and the second placeholder finds no digit.
        {"Time %d:%d", "Time 04:09", std::nullopt},
        {"Time %d %d", "Time 04 09", PatternCaptures{{"04", "09"}, {}}},
        {"Kills %d", "Kills", std::nullopt},
        {"Kills %d", "Kills x", std::nullopt},
        {"Kills %d left", "Kills 3", std::nullopt},
        {"Kills %d", "Kills 3 more", std::nullopt},
        {"Kills %x", "Kills 3", std::nullopt},
        {"Kills %", "Kills 3", std::nullopt},
        {"Kills", "Kills", std::nullopt}, // no placeholder
        {"", "", std::nullopt},
        {"%s of %s", "one of two", PatternCaptures{{}, {"ONE", "TWO"}}},
        {"Find %s card", "Find the card", PatternCaptures{{}, {"THE"}}},
        {"Find %s card", "Find the key", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchTextPattern(c.key, c.text), c.captures) << c.key << " / " << c.text;
    }
    // Numbers and texts are used up in order, each kind from its own list. The third %d and the
    // second %s find nothing left and stay as written, as do the unknown %q and the lone '%' at
    // the end.
    const PatternCaptures captures{{"5", "6"}, {"X"}};
    EXPECT_EQ(fillTextTemplate("%d-%s-%d-%d-%s-%q-%", captures), "5-X-6-%d-%s-%q-%");
    EXPECT_EQ(fillTextTemplate("%D%S", captures), "%D%S"); // placeholders of the template are small letters
}

} // namespace
} // namespace cx::game
