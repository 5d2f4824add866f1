/*
 * Checks the launcher's Game page from the typed path to the decision whether a launch may go
 * ahead. The page holds no path or language of its own: attach binds it to variables owned by the
 * test, so what the page changes shows up there. The fixture tests need real files and the
 * process-wide language pack folder, so they work in a temporary folder and put that setting back.
 * The last test runs the whole launcher model, where this page's check comes before the one on
 * graphics.
 */
#include "launcher/core/game_page.h"
#include "launcher/core/launcher_model.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace cx::platform {
namespace {

TEST(GamePage, SelectedLabelShowsTheFileNameAfterEitherSeparator) {
    struct Case {
        std::string path;
        std::string label;
    };
    // Slash, backslash and a drive colon all end the folder part on every platform, so
    // "C:GAME.CUE" gives GAME.CUE. These paths need not exist, since the label works on the text
    // alone.
    const Case cases[] = {
        {"", "No CUE file selected."},
        {"/games/corvane/GAME.CUE", "Selected: GAME.CUE"},
        {"C:\\Games\\GAME.CUE", "Selected: GAME.CUE"},
        {"C:GAME.CUE", "Selected: GAME.CUE"},
        {"mixed\\folders/game.cue", "Selected: game.cue"},
        {"game.cue", "Selected: game.cue"},
        // A path ending in a separator shows whole.
        {"/games/corvane/", "Selected: /games/corvane/"},
    };
    std::filesystem::path path;
    game::Language language = game::Language::English;
    GamePage page;
    page.attach(path, language);
    for (const Case& c : cases) {
        page.editText = c.path;
        EXPECT_EQ(page.selectedLabel(), c.label) << c.path;
    }
    // The change goes through the bound reference into the local variable, and the next label is
    // built in the new language without attaching again.
    page.setLanguage(game::Language::Russian);
    EXPECT_EQ(language, game::Language::Russian);
    page.editText = "";
    EXPECT_EQ(page.selectedLabel(), "CUE-файл не выбран.");
    page.editText = "x/a.cue";
    EXPECT_EQ(page.selectedLabel(), "Выбран файл: a.cue");
}

TEST(GamePage, AcceptsOnlyTheCueExtensionInAnyCase) {
    struct Case {
        std::string path;
        bool cue;
    };
    // The last dot of the file name decides, so "a.b.cue" passes and "game.cue.bin" does not. A
    // name that is nothing but ".cue" has no extension, and "C:.cue" counts as such a name once
    // the drive is taken off. A trailing separator leaves no name to test.
    const Case cases[] = {
        {"game.cue", true},        {"GAME.CUE", true},        {"C:\\Games\\GAME.CUE", true},
        {"a.cue:s", true},         {"dir.d/game.Cue", true},  {"a.b.cue", true},
        {".cue", false},           {"dir/.cue", false},       {"..", false},
        {".", false},              {"games/", false},         {"games\\", false},
        {"game.bin", false},       {"game.cue.bin", false},   {"game.cuex", false},
        {"game.cu", false},        {"", false},               {"game", false},
        {"folder.cue/", false},    {"C:.cue", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hasCueExtension(c.path), c.cue) << c.path;
    }
}

// Gives each test its own disc folder and a page bound to the fixture's variables. page_ is
// declared after path_ and language_, so it is destroyed while the variables it is bound to still
// exist.
class GamePageCheckTest : public testing::Test {
protected:
    void SetUp() override {
        previousFolder_ = game::languagePackFolder();
        // The folder is only named here, not created, so the Russian and Portuguese packs are
        // missing until a test makes them.
        game::setLanguagePackFolder(work_ / "locales/ru-zem");
        // A folder with the right extension separates "exists" from "is a file".
        std::filesystem::create_directories(work_ / "discs/folder.cue");
        test::writeFile(work_ / "discs/game.cue", "FILE \"game.bin\" BINARY\n");
        test::writeFile(work_ / "discs/game.bin", "");
        page_.attach(path_, language_);
    }
    // The setting outlives the fixture; without this, later tests would look for packs in a
    // deleted temporary folder.
    void TearDown() override { game::setLanguagePackFolder(previousFolder_); }

    // Sets the inputs as the user would leave them and validates. The path goes in as text only,
    // and validation has to carry it over to path_.
    GamePageCheck check(const std::string& text, game::Language language) {
        page_.editText = text;
        language_ = language;
        return validateGamePage(page_);
    }

    test::TempDir work_;
    std::filesystem::path previousFolder_;
    std::filesystem::path path_;
    game::Language language_ = game::Language::English;
    GamePage page_;
};

TEST_F(GamePageCheckTest, RequiresAnExistingCueFileAndTheChosenLanguagesPack) {
    const std::string discs = (work_ / "discs").string();
    struct Case {
        std::string path;
        game::Language language;
        GamePageCheck result;
    };
    // English passes with no pack folder present, while the same disc fails for the other two
    // languages.
    const Case cases[] = {
        {"", game::Language::English, GamePageCheck::DiscRequired},
        {discs + "/folder.cue", game::Language::English, GamePageCheck::DiscRequired},
        {discs + "/missing.cue", game::Language::English, GamePageCheck::DiscRequired},
        {discs + "/game.bin", game::Language::English, GamePageCheck::DiscRequired},
        {discs + "/game.cue", game::Language::English, GamePageCheck::Passed},
        {discs + "/game.cue", game::Language::Russian, GamePageCheck::LanguagePackMissing},
        {discs + "/game.cue", game::Language::Portuguese, GamePageCheck::LanguagePackMissing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check(c.path, c.language), c.result) << c.path << " " << static_cast<int>(c.language);
        // The typed text is always the model's path.
        EXPECT_EQ(path_.string(), page_.editText);
    }
    // The Portuguese pack is found in pt-br, next to the configured ru-zem folder. Empty files are
    // enough for both packs to pass.
    std::filesystem::create_directories(work_ / "locales/ru-zem");
    std::filesystem::create_directories(work_ / "locales/pt-br");
    test::writeFile(work_ / "locales/ru-zem/manifest.txt", "");
    EXPECT_EQ(check(discs + "/game.cue", game::Language::Russian), GamePageCheck::Passed);
    test::writeFile(work_ / "locales/pt-br/strings.tsv", "");
    EXPECT_EQ(check(discs + "/game.cue", game::Language::Portuguese), GamePageCheck::Passed);
}

TEST_F(GamePageCheckTest, MakesARelativePathAbsolute) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work_.path());
    const GamePageCheck result = check("discs/../discs/game.cue", game::Language::English);
    // The working directory belongs to the whole process, so it is restored before any expectation
    // is checked and before the temporary folder goes away. The result was taken while the
    // relative path could still be resolved.
    std::filesystem::current_path(before);
    EXPECT_EQ(result, GamePageCheck::Passed);
    // The path becomes absolute and its ".." is folded away, and the text box is rewritten to
    // match.
    EXPECT_EQ(path_, (work_ / "discs/game.cue").lexically_normal());
    EXPECT_EQ(page_.editText, path_.string());
}

TEST_F(GamePageCheckTest, StartChecksTheLaunchPageFirstAndShowsTheFailingPage) {
    LauncherModel model;
    LauncherSettings settings;
    const DisplayMode modes[] = {{1920, 1080}};
    loadLauncherModel(model, settings, game::defaultKeyboardMouseBindings(), game::Language::English,
                      work_ / "discs/missing.cue", modes);
    // Both pages are wrong at this point: the disc is missing and 99999 is over the width limit.
    // Only the disc is reported, and the model switches from Graphics to Game to show it.
    model.page = LauncherPage::Graphics;
    model.graphicsPage.resolutionText = "99999x1080";
    EXPECT_EQ(startLauncher(model), LauncherStart::DiscRequired);
    EXPECT_EQ(model.page, LauncherPage::Game);
    model.gamePage.editText = (work_ / "discs/game.cue").string();
    EXPECT_EQ(startLauncher(model), LauncherStart::InvalidResolution);
    EXPECT_EQ(model.page, LauncherPage::Graphics);
    // A refused start leaves the settings as they were loaded, even though the Game page had
    // already passed.
    EXPECT_EQ(model.settings, settings);
    EXPECT_FALSE(model.startRequested);
    model.graphicsPage.resolutionText = "1024 x 768";
    EXPECT_EQ(startLauncher(model), LauncherStart::Started);
    EXPECT_TRUE(model.startRequested);
    EXPECT_EQ(model.settings.Width, 1024);
    EXPECT_EQ(model.settings.Height, 768);
}

} // namespace
} // namespace cx::platform
