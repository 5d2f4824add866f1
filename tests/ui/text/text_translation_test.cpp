/*
 * Follows game texts from language packs on disk to their translated form, for English, Portuguese
 * and Russian. A test builds LanguagePacks, which sets the active language over a temporary
 * folder, writes its pack files and only then translates, because the pack caches load once. Whole
 * texts are tried first and then their lines; captions get a narrower search, and Russian
 * objectives fall back to a pair by position and at last to a general phrase. The last test uses
 * the shared caches from several threads.
 */
#include "support/active_language.h"
#include "support/temp_dir.h"
#include "support/writers/language_pack_writer.h"
#include "ui/text/russian/russian_text_tables.h"
#include "ui/text/text_encoding.h"
#include "ui/text/text_translation.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace cx::game {
namespace {

// A pack folder pair (locales/ru-zem and locales/pt-br) with the files the test writes, and a language.
class LanguagePacks {
public:
    // The language is set before the folders exist, so a pack can only be read after this
    // constructor and the writes that follow it.
    explicit LanguagePacks(Language language)
        : language_(language, folder_.path() / "locales" / "ru-zem") {
        std::filesystem::create_directories(folder_.path() / "locales" / "ru-zem");
        std::filesystem::create_directories(folder_.path() / "locales" / "pt-br");
    }
    void russian(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        test::writeFile(folder_.path() / "locales" / "ru-zem" / name, bytes);
    }
    void portuguese(std::string_view stringsTsv) const {
        test::writeFile(folder_.path() / "locales" / "pt-br" / "strings.tsv", stringsTsv);
    }

private:
    // Declared before language_ because members are built in this order and destroyed in reverse:
    // the language needs the folder's path and must end before the folder does.
    test::TempDir folder_;
    test::ActiveLanguage language_;
};

std::string russianGlyphs(std::string_view utf8) {
    return utf8ToGameGlyphs(utf8);
}

TEST(TextTranslation, EnglishPassesEveryTextUnchanged) {
    // Both packs hold Ammo, so an unchanged text shows that the language decides, not a missing
    // key.
    const LanguagePacks packs(Language::English);
    packs.portuguese("Ammo\tMunição\n");
    packs.russian("mission_menu.dat", test::writeMissionMenu({{{"Ammo", "x"}}}));
    // The length is given because the zero byte would end a plain literal: 4 letters, the zero,
    // 0xFF, the newline and 5 more make 12.
    const std::string binary("Ammo\0\xFF\n- - x", 12);
    for (const std::string& text :
         {std::string("Ammo"), std::string("Mission Failed"), binary, std::string()}) {
        EXPECT_EQ(translateGameText(text), text);
        EXPECT_EQ(translateCaption(text), text);
    }
    const std::vector<std::string> objectives = {"Ammo"};
    EXPECT_FALSE(translateObjectives(0, objectives, {}).has_value());
}

TEST(TextTranslation, PortugueseComesFromStringsTsv) {
    const LanguagePacks packs(Language::Portuguese);
    packs.portuguese("Ammo\tMunição\nPress %x to continue\tPressione %x\nBombs left %d\tRestam %d\n");
    const std::string municao = utf8ToPortugueseGameText("Munição");
    EXPECT_EQ(translateGameText("Ammo"), municao);
    EXPECT_EQ(translateGameText("Press %x to continue"), "Pressione %x");
    // The two-line text is no key, so its lines are looked up singly; the second fits Bombs left
    // %d, and its 4 goes into Restam %d.
    EXPECT_EQ(translateGameText("Ammo\nBombs left 4"), municao + "\nRestam 4");
    EXPECT_EQ(translateCaption("  ammo "), municao);             // captions take the normalised key too
    EXPECT_EQ(translateCaption("Bombs left 4"), "Bombs left 4"); // but no number template
    // An unknown objective stays in English, and parameters do use the number template that
    // captions go without.
    const std::vector<std::string> objectives = {"Ammo", "Other"};
    const std::vector<std::string> parameters = {"Bombs left 2"};
    EXPECT_EQ(translateObjectives(7, objectives, parameters),
              (TranslatedObjectives{{municao, "Other"}, {"Restam 2"}}));
    EXPECT_FALSE(localizedBriefing(0).has_value());
}

TEST(TextTranslation, RussianTranslatesWholeTextsThenLineByLine) {
    const LanguagePacks packs(Language::Russian);
    // No pack file is written in this test, so the answers come from the built-in tables.
    const std::string failed(*lookupRussianText("Mission Failed"));
    EXPECT_EQ(failed, russianGlyphs("Миссия провалена")); // a shipped row
    EXPECT_EQ(translateGameText("Mission Failed"), failed);
    EXPECT_EQ(translateGameText("Top line\nMission Failed\nBottom line"),
              "Top line\n" + failed + "\nBottom line");
    EXPECT_EQ(translateGameText("Mission Failed\n"), failed + "\n");
    EXPECT_EQ(translateGameText("\n\n"), "\n\n");
    EXPECT_EQ(translateCaption("Mission Failed"), failed);
    EXPECT_EQ(translateCaption("mission failed"), "mission failed"); // captions are exact keys only
    EXPECT_EQ(translateGameText("Objectives left 3"),
              russianGlyphs("Осталось задач: 3")); // a shipped pattern
}

TEST(TextTranslation, RussianObjectivesTakeTablesPairsPositionsAndFallbacks) {
    const LanguagePacks packs(Language::Russian);
    // The position in the outer list is the mission number, so missions 0, 1 and 2 have pairs
    // here.
    packs.russian("mission_menu.dat", test::writeMissionMenu({
                                          {{"Unused", "zero"}},
                                          {{"Reach the roof", "kpyia"},
                                           {"Kill %d guards", "y\xE3%d"},
                                           {"Has %d", "ign %d"},
                                           {"Stay hidden", ""}},
                                          {{"Defuse the bomb", "other mission"}},
                                      }));
    // In order: a pair of mission 1, one of its templates with 12 filled in, a pair found under
    // mission 2, a row of the built-in tables, and a text found nowhere. The last stands at
    // position 4, past the four pairs of mission 1, and so gets the general phrase.
    const std::vector<std::string> objectives = {"Reach the roof", "Kill 12 guards", "Defuse the bomb",
                                                 "Mission Failed", "Text no one knows"};
    const std::vector<std::string> parameters = {"Also unknown", "Unknown too"};
    const std::optional<TranslatedObjectives> translated = translateObjectives(1, objectives, parameters);
    ASSERT_TRUE(translated.has_value());
    // The literal is split after the hex escape because the digits of 12 would otherwise be read
    // as part of it.
    EXPECT_EQ(translated->objectives,
              (std::vector<std::string>{"kpyia",
                                        "y\xE3"
                                        "12",
                                        "other mission", russianGlyphs("Миссия провалена"),
                                        russianGlyphs("ЦЕЛЬ МИССИИ")}));
    // The parameters follow the objectives among the pairs: none is left at positions 5 and 6.
    EXPECT_EQ(translated->parameters,
              (std::vector<std::string>{russianGlyphs("УСЛОВИЕ МИССИИ"), russianGlyphs("УСЛОВИЕ МИССИИ")}));

    // The positional fallback: the pair at the entry's position, unless it holds a '%'; an empty one counts.
    const std::vector<std::string> unknown = {"u0", "u1", "u2", "u3", "u4"};
    // Positions 0 to 4 meet the first pair, two templates refused for their '%', the empty text,
    // and no pair at all.
    EXPECT_EQ(translateObjectives(1, unknown, {})->objectives,
              (std::vector<std::string>{"kpyia", russianGlyphs("ЦЕЛЬ МИССИИ"), russianGlyphs("ЦЕЛЬ МИССИИ"),
                                        "", russianGlyphs("ЦЕЛЬ МИССИИ")}));
    // With no objectives ahead of them, the parameters start at position 0.
    EXPECT_EQ(translateObjectives(1, {}, std::vector<std::string>{"p0", "p1"})->parameters,
              (std::vector<std::string>{"kpyia", russianGlyphs("УСЛОВИЕ МИССИИ")}));
    // A mission the pack does not have, or a negative number, gets no positions.
    EXPECT_EQ(translateObjectives(9, unknown, {})->objectives[0], russianGlyphs("ЦЕЛЬ МИССИИ"));
    EXPECT_EQ(translateObjectives(-1, unknown, {})->objectives[0], russianGlyphs("ЦЕЛЬ МИССИИ"));

    // A list may hold 32 entries; one more in either list refuses the whole call instead of
    // cutting the list short.
    EXPECT_TRUE(translateObjectives(1, std::vector<std::string>(32, "x"), {}).has_value());
    EXPECT_FALSE(translateObjectives(1, std::vector<std::string>(33, "x"), {}).has_value());
    EXPECT_FALSE(translateObjectives(1, {}, std::vector<std::string>(33, "x")).has_value());
}

TEST(TextTranslation, ClassifiesPartlyTypedHudMessages) {
    // After folding, a text must begin exactly one caption and have at least four characters. Scop
    // is long enough where Sco is not; Mission is long enough but ambiguous until the F follows. A
    // text running on past its caption fits none, while the misspelt granades is accepted and
    // gives the proper caption.
    const std::vector<std::pair<std::string_view, std::optional<std::string_view>>> cases = {
        {"Mission", std::nullopt}, // three captions begin with MISSION
        {"Mission F", "Mission Failed"},
        {"Mission Failed!!", "Mission Failed"},
        {"Gas Gren", "Gas Grenade taken"},
        {"gas granades ta", "Gas Grenade taken"},
        {"Sco", std::nullopt}, // three folded characters
        {"Scop", "Scope Pwr On"},
        {"Mission Obj", "Mission Objective Failed"},
        {"Mission Failed and more", std::nullopt},
        {"Nightvision Rifle", "Nightvision Rifle"},
        {"...", std::nullopt},
        {"Sniper", "Sniper Rifle"},
        {"Playing on hard", "Playing on HARD difficulty"},
    };
    for (const auto& [text, caption] : cases) {
        EXPECT_EQ(classifyHudMessage(text), caption) << text;
    }
}

// The mission-start worker builds packages (the briefing and its texts) while the main thread translates HUD
// texts: both load the pack caches, which must load once and then be read by all.
TEST(TextTranslation, ConcurrentPackageBuildersAndTheMainThreadShareTheCaches) {
    for (const Language language : {Language::Russian, Language::Portuguese}) {
        const LanguagePacks packs(language);
        packs.portuguese("Ammo\tMunição\n");
        packs.russian("mission_menu.dat", test::writeMissionMenu({{{"Reach the roof", "kpyia"}}}));
        packs.russian("briefings.dat", test::writeBriefings({{"a", "b", "c", "d", "e"}}));
        const MissionLanguageServices services = missionLanguageServices();
        // Atomic because both workers add to it; they only count, and the check waits for the main
        // thread.
        std::atomic<int> briefings{0};
        std::vector<std::thread> builders;
        for (int t = 0; t < 2; ++t) {
            builders.emplace_back([&] {
                for (int i = 0; i < 50; ++i) {
                    if (services.localizedBriefing(0)) {
                        briefings.fetch_add(1);
                    }
                    (void)services.translateGameText("Ammo\nReach the roof");
                }
            });
        }
        std::string last;
        for (int i = 0; i < 100; ++i) {
            last = translateGameText("Reach the roof");
            (void)translateCaption("Ammo");
        }
        // Joining must come before the count is read and before services and briefings, which the
        // workers hold by reference, go out of scope.
        for (std::thread& builder : builders) {
            builder.join();
        }
        // The Portuguese pack has only Ammo, so this text stays English; the Russian pair is found
        // without naming a mission.
        EXPECT_EQ(last, language == Language::Russian ? "kpyia" : "Reach the roof");
        // Two workers of 50 rounds make 100 briefings if no call misses one while the cache loads;
        // Portuguese has none to give.
        EXPECT_EQ(briefings.load(), language == Language::Russian ? 100 : 0);
    }
}

} // namespace
} // namespace cx::game
