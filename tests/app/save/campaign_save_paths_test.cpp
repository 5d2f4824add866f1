/*
 * Checks where a campaign save is placed. A table of environments goes through
 * campaignSaveBaseDirectory one by one, and the save must lie under the folder expected for each,
 * while the legacy path stays beside the disc image. A second test covers the path helpers, which
 * are given their folders directly.
 */
#include "app/save/campaign_save_paths.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

#include <array>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace cx::game {
namespace {

namespace fs = std::filesystem;

TEST(CampaignSavePathsTest, TheSaveGoesToTheFirstUserDataFolderSetAndToTheTemporaryFolderOnlyLast) {
    using Value = std::optional<std::string>;
    // The temporary folder must exist to be taken.
    const test::TempDir folder;
    const std::string temporary = folder.path().string();
    struct Case {
        const char* name;
        std::array<Value, 5> environment; // LOCALAPPDATA, APPDATA, XDG_DATA_HOME, HOME, TMPDIR
        fs::path base;
    };
    // An empty value counts like one that is not set, and a relative XDG_DATA_HOME is passed over:
    // "xdg" leads to /home/u/.local/share.
    const std::vector<Case> cases = {
        {"LOCALAPPDATA first", {"/local", "/roaming", "/xdg", "/home/u", temporary}, "/local"},
        {"an empty LOCALAPPDATA", {"", "/roaming", "/xdg", "/home/u", temporary}, "/roaming"},
        {"XDG_DATA_HOME next", {std::nullopt, "", "/xdg", "/home/u", temporary}, "/xdg"},
        {"a relative XDG_DATA_HOME",
         {std::nullopt, std::nullopt, "xdg", "/home/u", temporary},
         "/home/u/.local/share"},
        {"the home folder", {std::nullopt, std::nullopt, "", "/home/u", temporary}, "/home/u/.local/share"},
        {"nothing but the temporary folder",
         {std::nullopt, std::nullopt, std::nullopt, "", temporary},
         temporary},
    };
    const std::array<const char*, 5> names = {"LOCALAPPDATA", "APPDATA", "XDG_DATA_HOME", "HOME", "TMPDIR"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedEnvironment environment;
        // All five variables are set for each case, so nothing from the shell that runs the tests
        // can decide a result.
        for (std::size_t i = 0; i < names.size(); ++i) {
            environment.set(names[i], c.environment[i]);
        }
        const CampaignSaveLocation location =
            campaignSaveBaseDirectory("/discs/Corvane (USA).cue", "QXUS-61738");
        if (c.base.empty()) {
            EXPECT_EQ(location, CampaignSaveLocation{});
            continue;
        }
        EXPECT_EQ(location.savePath, c.base / "CorvanePC" / "Saves" / "QXUS-61738.sav");
        // The legacy file has a fixed name in the disc image's folder; the image's own name plays
        // no part.
        EXPECT_EQ(location.legacyPath, fs::path("/discs/CorvanePC.sav"));
    }
}

TEST(CampaignSavePathsTest, SuffixesGoOnTheWholeFileName) {
    // Replacing the extension would give /a/b.bak.tmp and lose the .sav.
    EXPECT_EQ(appendPathSuffix("/a/b.sav", ".bak.tmp"), fs::path("/a/b.sav.bak.tmp"));
    // The slash in the id becomes an underscore, so the id stays one file name. Without a disc
    // path there is no legacy path.
    EXPECT_EQ(campaignSavePath("", "a/b", "/base"),
              (CampaignSaveLocation{"/base/CorvanePC/Saves/a_b.sav", fs::path()}));
}

} // namespace
} // namespace cx::game
