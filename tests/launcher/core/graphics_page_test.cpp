/*
 * Checks the launcher's Graphics page, from parsing typed text to storing the choices.
 * loadGraphicsPage fills a page from a settings record and ties it to that record; the tests then
 * edit the page and validateGraphicsPage writes the result back, so loading has to come first.
 * Some choices go to global flags instead of the record, which is why the tests that validate
 * share a fixture that resets them.
 */
#include "launcher/core/graphics_page.h"

#include "game/bridge/overlay_cheat_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace cx::platform {
namespace {

TEST(GraphicsPage, ParsesTheCustomResolution) {
    struct Case {
        std::string text;
        ParsedResolution result;
    };
    // Each side has its own inclusive range: 320 to 16384 for width and 240 to 16384 for height,
    // so 320x240 passes while 319x240 and 320x239 fail. The bytes \xC3\x97 are the UTF-8
    // multiplication sign, accepted like x or X. 2147483648 is one more than a signed 32-bit
    // integer holds and must be refused, not wrapped.
    const Case cases[] = {
        {" 1920 \xC3\x97 1080 ", {1920, 1080, true}},
        {"1920X1080", {1920, 1080, true}},
        {"1920x1080", {1920, 1080, true}},
        {"\t1280\nx 720", {1280, 720, true}},
        {"320x240", {320, 240, true}},
        {"16384x16384", {16384, 16384, true}},
        {"16385x1080", {}},
        {"1920x16385", {}},
        {"319x240", {}},
        {"320x239", {}},
        {"1920x1080x2", {}},
        {"x1080", {}},
        {"1920x", {}},
        {"1920*1080", {}},
        {"-1920x1080", {}},
        {"+1920x1080", {}},
        {"99999999999x1080", {}},
        {"2147483648x1080", {}},
        {"99999x1080", {}},
        {"", {}},
        {"1920\xC3" "x1080", {}}, // invalid UTF-8 keeps its bytes, which are no digits
        {"１９２０x1080", {}},     // full-width digits are not decimal digits here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseResolutionText(c.text), c.result) << c.text;
    }
}

TEST(GraphicsPage, ListsDisplayModesByPixelCountWithTheFixedAndCurrentOnes) {
    struct Case {
        std::vector<DisplayMode> raw;
        DisplayMode current;
        std::vector<DisplayMode> listed;
    };
    // 640x480 and the current mode are listed even when the raw list lacks them, and duplicates
    // are merged. The current mode escapes the minimum size, so 300x200 stays, while 319x600 and
    // 800x239 are dropped. Order follows the pixel count: 1366x768 has 1049088 pixels and comes
    // before 1280x1024 with 1310720, although it is wider.
    const Case cases[] = {
        {{{800, 600}}, {1280, 720}, {{640, 480}, {800, 600}, {1280, 720}}},
        {{{1280, 1024}, {1366, 768}, {1366, 768}}, {300, 200}, {{300, 200}, {640, 480}, {1366, 768}, {1280, 1024}}},
        // Too small, and sides that are negative read unsigned, are kept out or in as the desktop counts them.
        {{{319, 600}, {800, 239}, {1024, 768}}, {640, 480}, {{640, 480}, {1024, 768}}},
        // Equal pixel counts order by width.
        {{{1200, 800}, {800, 1200}}, {640, 480}, {{640, 480}, {800, 1200}, {1200, 800}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enumerateDisplayModes(c.raw, c.current), c.listed);
    }
    EXPECT_EQ(displayModeLabel({1366, 768}), "1366 x 768");
}

TEST(GraphicsPage, AddsAnUnlistedFrameLimitInOrder) {
    EXPECT_EQ(frameLimitList(60), (std::vector<std::int32_t>{0, 30, 60, 72, 90, 120, 144, 165, 240}));
    // A limit from the settings that is not a standard one is inserted in ascending order, so 75
    // lands at index 4, between 72 and 90. A listed value such as 60 is not added twice.
    EXPECT_EQ(frameLimitList(75), (std::vector<std::int32_t>{0, 30, 60, 72, 75, 90, 120, 144, 165, 240}));
    EXPECT_EQ(frameLimitList(1000).back(), 1000);
    GraphicsPage page;
    page.frameLimits = frameLimitList(75);
    // The entries are built from the page's own list, so an index means the same limit in both.
    // The value 0 gets words instead of a number.
    const GraphicsPageTexts texts = graphicsPageTexts(page, game::Language::Russian);
    EXPECT_EQ(texts.frameLimitEntries[0], "Без ограничения");
    EXPECT_EQ(texts.frameLimitEntries[4], "75 FPS");
    EXPECT_EQ(texts.aspectEntries[0], "По экрану (адаптивно)");
    // Texts outside the table show English under Russian.
    EXPECT_EQ(texts.showFps, "Show FPS (top-right corner)");
    EXPECT_EQ(graphicsPageTexts(page, game::Language::Portuguese).showFps, "Mostrar FPS (canto superior direito)");
}

// Saves the global flags before each test and restores them afterwards, also when an ASSERT ends
// the test early. infiniteAmmo goes back to false, the state the last test expects before its
// start.
class GraphicsPageStart : public testing::Test {
protected:
    void SetUp() override { flags_ = settingsFlags; }
    void TearDown() override {
        settingsFlags = flags_;
        game::overlayCheatSettings.infiniteAmmo = false;
    }
    SettingsFlags flags_;
};

TEST_F(GraphicsPageStart, MapsTheListsAndBoxesIntoTheRecord) {
    struct Case {
        int antialiasing;
        int aspect;
        bool smaa;
        std::int32_t msaa;
        std::int32_t aspectMode;
    };
    // The antialiasing index covers two settings: 0 is off, 1 is SMAA, and 2, 3 and 4 are MSAA
    // with 2, 4 and 8 samples, so choosing one clears the other. The aspect list runs opposite to
    // the stored mode: entry 0 stores 1 and entry 1 stores 0.
    const Case cases[] = {
        {0, 0, false, 0, 1}, {1, 1, true, 0, 0}, {2, 0, false, 2, 1}, {3, 1, false, 4, 0}, {4, 0, false, 8, 1},
        {-1, 0, false, 4, 1}, // no selection leaves both as they were
    };
    for (const Case& c : cases) {
        LauncherSettings settings;
        settings.SMAA = false;
        // MSAA 4 has to load as index 3, and it is also the value that must survive the case with
        // no selection.
        settings.MSAA = 4;
        settings.FrameLimit = 75;
        GraphicsPage page;
        const DisplayMode modes[] = {{1920, 1080}};
        loadGraphicsPage(page, settings, modes);
        EXPECT_EQ(page.antialiasing, 3);
        EXPECT_EQ(page.frameLimits[static_cast<std::size_t>(page.frameLimit)], 75);
        page.antialiasing = c.antialiasing;
        page.aspect = c.aspect;
        // frameLimit is an index into frameLimits, not a rate. Index 0 holds the value 0, which is
        // what the record gets.
        page.frameLimit = 0;
        ASSERT_TRUE(validateGraphicsPage(page));
        EXPECT_EQ(settings.SMAA, c.smaa) << c.antialiasing;
        EXPECT_EQ(settings.MSAA, c.msaa) << c.antialiasing;
        EXPECT_EQ(settings.aspectMode, c.aspectMode);
        EXPECT_EQ(settings.FrameLimit, 0);
    }
}

TEST_F(GraphicsPageStart, ClearsTrilinearAndAnisotropicWithoutBilinear) {
    LauncherSettings settings;
    settings.Bilinear = false;
    settings.Trilinear = false;
    settings.Anisotropic = true;
    GraphicsPage page;
    loadGraphicsPage(page, settings, {});
    // Anisotropic alone turns bilinear on, as the boxes show it.
    EXPECT_TRUE(page.bilinear);
    EXPECT_TRUE(page.anisotropic);
    page.bilinear = false;
    // Changing the box alone does not touch the others; the rule has to be applied after the edit.
    applyFilterRule(page);
    EXPECT_FALSE(page.trilinear);
    EXPECT_FALSE(page.anisotropic);
    // Even boxes left checked are stored off while bilinear is off.
    page.trilinear = true;
    page.anisotropic = true;
    // applyFilterRule is left out on purpose here: validation must enforce the rule by itself.
    ASSERT_TRUE(validateGraphicsPage(page));
    EXPECT_FALSE(settings.Bilinear);
    EXPECT_FALSE(settings.Trilinear);
    EXPECT_FALSE(settings.Anisotropic);
}

TEST_F(GraphicsPageStart, LeavesEverythingOnAnInvalidResolutionAndSetsTheFlagsOnStart) {
    LauncherSettings settings;
    GraphicsPage page;
    loadGraphicsPage(page, settings, {});
    EXPECT_EQ(page.resolutionText, "1280 x 720");
    page.resolutionText = "99999x1080";
    // Negating the present value makes the change visible whatever the flag was before the test.
    page.showFps = !settingsFlags.ShowFps;
    page.cheats[2] = true;
    page.cheats[7] = true;
    const LauncherSettings before = settings;
    // The resolution decides before anything is written, so a bad one leaves the record, the flags
    // and the cheats alone.
    EXPECT_FALSE(validateGraphicsPage(page));
    EXPECT_EQ(settings, before);
    EXPECT_EQ(settingsFlags, flags_);
    EXPECT_FALSE(game::overlayCheatSettings.infiniteAmmo);
    // The same page is tried again with only the text corrected; the FPS choice and both cheat
    // ticks were kept through the failure.
    page.resolutionText = "800x600";
    ASSERT_TRUE(validateGraphicsPage(page));
    EXPECT_EQ(settings.Width, 800);
    EXPECT_EQ(settings.Height, 600);
    EXPECT_NE(settingsFlags.ShowFps, flags_.ShowFps);
    // The ticked cheats end up in two different globals, one in settingsFlags and one in
    // overlayCheatSettings.
    EXPECT_TRUE(settingsFlags.StageSelect);
    EXPECT_TRUE(game::overlayCheatSettings.infiniteAmmo);
}

} // namespace
} // namespace cx::platform
