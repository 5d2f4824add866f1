#include "launcher/core/cue_browser.h"
#include "launcher/core/game_page.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace cx::platform {
namespace {

TEST(CueBrowser, ListsFoldersThenFilteredFilesAndCommitsTheChosenPath) {
    test::TempDir work;
    std::filesystem::create_directories(work / "discs/inner");
    std::filesystem::create_directories(work / "discs/b.cue");
    test::writeFile(work / "discs/GAME.CUE", "");
    test::writeFile(work / "discs/a.cue", "");
    test::writeFile(work / "discs/game.bin", "");

    CueBrowser browser;
    openCueBrowser(browser, (work / "discs/missing.cue").string());
    EXPECT_EQ(browser.folder, (work / "discs").lexically_normal());
    // A folder named like a CUE file is a folder.
    const std::vector<CueBrowserEntry> cueOnly = {
        {"..", true}, {"b.cue", true}, {"inner", true}, {"GAME.CUE", false}, {"a.cue", false}};
    EXPECT_EQ(browser.entries, cueOnly);
    browser.allFiles = true;
    listCueFolder(browser);
    EXPECT_EQ(browser.entries.size(), 6U);
    EXPECT_EQ(browser.entries[5], (CueBrowserEntry{"game.bin", false}));

    EXPECT_TRUE(activateCueEntry(browser, 2).empty());
    EXPECT_EQ(browser.folder, work / "discs/inner");
    EXPECT_EQ(browser.entries, (std::vector<CueBrowserEntry>{{"..", true}}));
    EXPECT_TRUE(activateCueEntry(browser, 0).empty());
    EXPECT_EQ(browser.folder, work / "discs");
    EXPECT_TRUE(activateCueEntry(browser, 99).empty());

    // The chosen file goes through the page as the box's text, so the selected label and Start's check follow.
    std::filesystem::path path;
    game::Language language = game::Language::English;
    GamePage page;
    page.attach(path, language);
    page.choosePath(activateCueEntry(browser, 3));
    EXPECT_EQ(path, work / "discs/GAME.CUE");
    EXPECT_EQ(page.selectedLabel(), "Selected: GAME.CUE");
    EXPECT_EQ(validateGamePage(page), GamePageCheck::Passed);

    // A folder path opens that folder; an unreadable one lists only the way up.
    openCueBrowser(browser, (work / "discs/inner").string());
    EXPECT_EQ(browser.folder, work / "discs/inner");
    browser.folder = work / "gone";
    listCueFolder(browser);
    EXPECT_EQ(browser.entries, (std::vector<CueBrowserEntry>{{"..", true}}));
}

} // namespace
} // namespace cx::platform
