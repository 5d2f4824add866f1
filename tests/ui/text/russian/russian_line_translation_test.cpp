/*
 * Tests how an English line is matched against several Russian sources in a fixed order: exact
 * table, table patterns, mission pairs, folded tables, then message rules and labels. The tables
 * and mission pairs are built in memory, so no pack file is needed. Other tests cover lines split
 * into columns, compare the mission index with a plain scan of the missions, and check the
 * recogniser for the gas grenade message.
 */
#include "ui/text/russian/russian_line_translation.h"
#include "ui/text/text_encoding.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cx::game {
namespace {

// "Shared key" also stands in the mission pairs with another translation, so the result shows
// which source answered.
const RussianTextPair kLineGameplay[] = {
    {"Medkit", "Аптечка"},     {"9mm", "9 мм"},     {"Hostages %d", "Заложники %d"},
    {"Shared key", "Таблица"}, {"Ammo", "Патроны"}, {"Power", "Мощность"},
};
const RussianTextPair kLineUi[] = {
    {"Level Two", "Уровень два"},
    {"Full", "Полный"},
};

// Expected text is written as readable UTF-8 and converted here, since translations come out in
// the game's glyph bytes.
std::string glyphs(std::string_view utf8) {
    return utf8ToGameGlyphs(utf8);
}

// The index must be built before the pack is moved into the cache, because the parameter's
// contents cannot be relied on after the move.
MissionMenuCache menuOf(MissionMenuPack pack) {
    MissionMenuCache menu;
    menu.loaded = true;
    menu.index = indexMissionMenu(pack);
    menu.pack = std::move(pack);
    return menu;
}

// The order of the steps is the subject, and many rows would match more than one. "level two" fits
// both a mission pair and the folded UI table, and the pair wins. "Ammo:" folds to a known key as
// a whole, so its colon is lost, while "Ammo: 12" does not and is split at the label.
TEST(RussianLineTranslation, TakesTheFirstStepThatTranslatesTheLine) {
    const RussianTextTables tables(kLineGameplay, kLineUi);
    const MissionMenuCache menu = menuOf({
        {{"Shared key", "pack"}, {"Rescue %s", "cpacti %s"}, {"Hostages 3", "pack 3"}},
        {{"Level  two!", "pack level"}, {"Open gate", "gate"}},
    });
    // The menu is passed by address, so it has to outlive the sources.
    const RussianTextSources sources{tables, &menu};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Shared key", glyphs("Таблица")},        // the exact table before the mission pairs
        {"Hostages 3", glyphs("Заложники 3")},    // the table's patterns before the pairs
        {"Rescue the pilot", "cpacti THE PILOT"}, // a pair's pattern, captured in capitals
        {"open GATE", "gate"},                    // a pair's folded key
        {"Level  two!", "pack level"},            // the pairs before the folded tables
        {"level two", "pack level"},
        {"MEDKIT", glyphs("Аптечка")},   // the folded tables
        {"- Medkit", glyphs("Аптечка")}, // the dash folds away with the whole line
        {"- Medkit taken", "- " + glyphs("ПОЛУЧЕНО: Аптечка")},
        {"- - Rope maxed", "- - " + glyphs("ЗАПАС ПОЛОН")},
        {"- Hostages %d", "- " + glyphs("Заложники %d")}, // only the exact table knows the rest
        {"- -", "- -"},
        {"gas  GRENADE taken", glyphs(kRussianGasGrenadeTaken)},
        {"Press %x to contact HQ", glyphs(kRussianContactPrompt)},
        {"9mm bullets taken", glyphs("ПАТРОНЫ: 9 мм")},
        {"MEDKIT shells taken", glyphs("ПАТРОНЫ: Аптечка")},
        {"Rocket bullets taken", "Rocket bullets taken"}, // no item: falls through and stays
        {"Medkit taken", glyphs("ПОЛУЧЕНО: Аптечка")},
        {"Rope taken", "Rope taken"},
        {"Rope maxed", glyphs("ЗАПАС ПОЛОН")},
        {"Eliminate the guards", glyphs("ЛИКВИДИРОВАТЬ ЦЕЛЬ")},
        {"Find security pass", glyphs("НАЙТИ КЛЮЧ-КАРТУ ОХРАНЫ")},
        {"Ammo: 12", glyphs("Патроны") + ": 12"},
        {"Ammo:", glyphs("Патроны")}, // folded whole before any label
        {"Power Full", glyphs("Мощность") + " " + glyphs("Полный")},
        {"Slot 3", "Slot 3"}, // a label without a translation passes
        {"Ammo12", "Ammo12"},
        {"Untranslatable line", "Untranslatable line"},
        {"", ""},
    };
    for (const auto& [english, russian] : cases) {
        EXPECT_EQ(translateRussianLine(sources, english), russian) << english;
    }
    // Without the pack the pairs take no part.
    EXPECT_EQ(translateRussianLine(RussianTextSources{tables}, "Open gate"), "Open gate");
}

// A gap of two or more spaces separates columns and is kept at its width; a single space does not
// split, which is why "Medkit 9mm" is looked up as one unknown text.
TEST(RussianLineTranslation, ColumnsKeepTheirGapsAndALongDashRunTranslatesOnce) {
    const RussianTextTables tables(kLineGameplay, kLineUi);
    const RussianTextSources sources{tables};
    EXPECT_EQ(translateRussianColumns(sources, "Medkit    Ammo: 3"),
              glyphs("Аптечка") + "    " + glyphs("Патроны") + ": 3");
    EXPECT_EQ(translateRussianColumns(sources, "Medkit 9mm  "), "Medkit 9mm  ");
    EXPECT_EQ(translateRussianColumns(sources, "  9mm"), "  " + glyphs("9 мм"));
    // The wide gaps would make three columns here, so the message has to be recognised on the
    // whole line before any split.
    EXPECT_EQ(translateRussianColumns(sources, "GAS   grenade   TAKEN"), glyphs(kRussianGasGrenadeTaken));
    EXPECT_EQ(translateRussianColumns(sources, ""), "");

    std::string dashes;
    // Builds 80,000 characters of dashes. Recursing once per dash could exhaust the stack, and
    // retrying the remaining text at each would grow with the square of the length.
    for (int i = 0; i < 40000; ++i) {
        dashes += "- ";
    }
    EXPECT_EQ(translateRussianLine(sources, dashes + "Rope maxed"), dashes + glyphs("ЗАПАС ПОЛОН"));
    // Folding drops the dashes and leaves a known key, so they vanish from the result. "Rope
    // maxed" is no table key, so that line goes through the dash step and keeps its prefix.
    EXPECT_EQ(translateRussianLine(sources, dashes + "Medkit"), glyphs("Аптечка"));
    EXPECT_EQ(translateRussianLine(sources, dashes), dashes);
}

// The index has to give the same answer as trying the missions one by one, including which mission
// wins when several match.
TEST(RussianLineTranslation, TheIndexedMissionPairsAnswerAsEachMissionsScanInTurn) {
    // Keys are repeated across missions on purpose: "Open gate" stands in the first and, with
    // other case and spacing, in the second. "Rescue the pilot" fits a pattern before it meets its
    // equal key.
    const MissionMenuCache menu = menuOf({
        {{"Open gate", "first"}, {"Kills %d", "k%d"}},
        {{"Kills 5", "equal key later"}, {"Rescue %s", "r%s"}, {"Open  GATE", "second"}},
        {{"Rescue the pilot", "third"}, {"Disarm %d%s bomb%s", "d%d%s%s"}},
        {{"", "empty"}},
    });
    const std::vector<std::string> texts = {"Open gate", "Kills 5",        "kills 77", "Rescue the pilot",
                                            "Rescue",    "Disarm 2 bombs", "...",      "Nothing",
                                            "open-gate"};
    for (const std::string& text : texts) {
        std::optional<std::string> scanned;
        for (const MissionMenuPairs& pairs : *menu.pack) {
            // The assignment inside the condition is intended: it stores the answer and stops at
            // the first mission that has one.
            if ((scanned = lookupMissionMenuPairs(pairs, text))) {
                break;
            }
        }
        // The index expects a key already folded, whereas the scan takes the text as written.
        EXPECT_EQ(lookupAnyMissionMenuPairs(menu, foldTextKey(text)), scanned) << text;
    }
    // Within the second mission the equal key answers. Across all missions the first mission's
    // "Kills %d" comes earlier and turns 5 into "k5".
    EXPECT_EQ(lookupMissionMenuPairs((*menu.pack)[1], "Kills 5"), "equal key later");
    EXPECT_EQ(lookupAnyMissionMenuPairs(menu, foldTextKey("Kills 5")), "k5");
    EXPECT_FALSE(lookupMissionMenuPairs({}, "Open gate").has_value());
}

TEST(RussianLineTranslation, RecognisesTheGasGrenadeMessageInEverySpelling) {
    for (const std::string_view text :
         {"Gas Grenade taken", "GAS GRANADE TAKEN", "gasgrenades  were taken!", "Gas-Grenade (2) taken"}) {
        EXPECT_TRUE(isGasGrenadeTakenMessage(text)) << text;
    }
    // Each text lacks a needed part: the word taken, gas or grenade, or all of them.
    for (const std::string_view text : {"Gas Grenade", "Grenade taken", "Gas Mask taken", ""}) {
        EXPECT_FALSE(isGasGrenadeTakenMessage(text)) << text;
    }
}

} // namespace
} // namespace cx::game
