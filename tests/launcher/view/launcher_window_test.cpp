/*
 * Drives a real launcher window through its public calls and checks the pixels it draws, the
 * popups it shows and the way it ends. The fixture owns a model and a window built on it; tests
 * change the model directly, call refreshFromModel where the window must take over the change,
 * send key events and draw frames before reading results. The start callback counts its calls and
 * returns a value the test chooses, which stands for whether the settings were written. Without a
 * GL display the tests are skipped.
 */
#include "launcher/view/launcher_window.h"

#include "launcher/core/launcher_texts.h"
#include "platform/hal/gl/gl_display.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <imgui.h>


// The benchmarks' counter of every operator new (bench/allocation_counter.cpp, linked in); its header brings the
// benchmark library, which this program does not use.
namespace cx::bench {
std::uint64_t allocationCount() noexcept;
} // namespace cx::bench

// Mesa's LLVM, loaded with the GL driver, binds its operator new before this program's counting one, and its
// deletes reach the counter's free: a pairing that only the sanitizer's mismatch check minds, and nothing of
// ours. Every other check stays on.
extern "C" const char* __asan_default_options() {
    // The sanitizer's runtime looks this function up by its unmangled name and reads its options
    // from the returned string.
    return "alloc_dealloc_mismatch=0";
}

namespace cx::platform {
namespace {

std::uint32_t colourAt(const LauncherPicture& picture, int x, int y) {
    // Three bytes per pixel, rows packed without padding. In a picture 960 wide, pixel (4, 1)
    // starts at (960 + 4) * 3 = 2892. The caller keeps x and y inside the picture.
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                            static_cast<std::size_t>(x)) * 3;
    // The result is 0xRRGGBB with the top byte zero, the form in which it is compared with the
    // palette constants.
    return (static_cast<std::uint32_t>(picture.rgb[at]) << 16) |
           (static_cast<std::uint32_t>(picture.rgb[at + 1]) << 8) | picture.rgb[at + 2];
}

int countColour(const LauncherPicture& picture, const LauncherRect& area, std::uint32_t colour) {
    int count = 0;
    // The right and bottom edges are exclusive, so an area of zero width or height counts nothing.
    for (int y = area.y; y < area.bottom(); ++y) {
        for (int x = area.x; x < area.right(); ++x) {
            count += colourAt(picture, x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

SDL_Event keyDown(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
    // Fields not set below stay zero.
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    return event;
}

class LauncherWindowTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // A skip in SetUp keeps the test body from running, but TearDown still runs, so it has to
        // cope with a window that was never made.
        if (test::ensureGlDisplay(why).empty()) {
            GTEST_SKIP() << "no GL display: " << why;
        }
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        // The flags are global to the program; TearDown puts this copy back so that one test's
        // settings do not reach the next.
        flags_ = settingsFlags;
        test::writeFile(work_ / "game.cue", "FILE \"game.bin\" BINARY\n");
        const DisplayMode modes[] = {{800, 600}};
        // The model starts with a disc image path that does not exist, so Play fails until a test
        // enters the game.cue written above.
        loadLauncherModel(model_, LauncherSettings{}, game::defaultKeyboardMouseBindings(), game::Language::English,
                          work_ / "missing.cue", modes);
        // The callback reads writes_ at the moment of the call, so a test can make the save fail
        // after the window is built.
        window_ = std::make_unique<LauncherWindow>(model_, [this] {
            ++starts_;
            return writes_;
        });
    }
    void TearDown() override {
        // The window goes first, while the video subsystem it draws with is still running.
        window_.reset();
        settingsFlags = flags_;
        // SetUp may have stopped before the subsystem was started, and only a started one is to be
        // quit.
        if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        }
    }

    // A few frames let ImGui settle (popups open a frame after they are asked for); the last one is read.
    LauncherPicture frames(int count = 3) {
        LauncherPicture picture;
        for (int i = 0; i < count - 1; ++i) {
            window_->drawFrame();
        }
        // Only this last frame is read back. With the default count, two frames are drawn before
        // it; a count of 1 draws just this one.
        window_->drawFrame(&picture);
        return picture;
    }

    void press(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
        // The event goes straight to the window and not through SDL's queue, so stray system
        // events cannot come between. The two frames that follow let its effect show before the
        // test looks.
        window_->handleEvent(keyDown(key, modifiers));
        frames(2);
    }

    test::TempDir work_;
    SettingsFlags flags_;
    LauncherModel model_;
    std::unique_ptr<LauncherWindow> window_;
    int starts_ = 0;
    bool writes_ = true;
};

TEST_F(LauncherWindowTest, DrawsThePaletteWhereTheLayoutPutsIt) {
    const LauncherPicture picture = frames();
    ASSERT_EQ(picture.width, 960);
    ASSERT_EQ(picture.height, 720);
    const LauncherLayout layout = layoutLauncher(960, 720);
    // The content panel has a left border two pixels wide: columns 0 and 1 are the accent, column
    // 2 is already the panel.
    EXPECT_EQ(colourAt(picture, layout.content.x, 400), launcher_palette::kAccent);
    EXPECT_EQ(colourAt(picture, layout.content.x + 1, 400), launcher_palette::kAccent);
    EXPECT_EQ(colourAt(picture, layout.content.x + 2, 400), launcher_palette::kPanel);
    // At 960 wide, tab 0 covers x 24 to 245 and tab 1 starts at 254, so x 100 and 300 fall on
    // their top edges. The brighter edge marks the page being shown.
    EXPECT_EQ(colourAt(picture, 100, layout.tabs[0].y), launcher_palette::kBright);
    EXPECT_EQ(colourAt(picture, 300, layout.tabs[1].y), launcher_palette::kAccent);
    EXPECT_EQ(colourAt(picture, layout.close.x, layout.close.y + 20), launcher_palette::kCloseBorder);
    EXPECT_EQ(colourAt(picture, layout.play.x, layout.play.y + 20), launcher_palette::kBright);
    // Horizontal grid lines are 32 pixels apart from 126 on. Column 4 is left of the content and
    // off the vertical line at 0.
    for (const int y : {126, 158, 190}) {
        EXPECT_EQ(colourAt(picture, 4, y), launcher_palette::kGrid) << y;
    }
    EXPECT_EQ(colourAt(picture, 4, 125), launcher_palette::kWindow);
    // Row 300 lies between the horizontal lines at 286 and 318, so this colour comes from the
    // vertical line at x 0.
    EXPECT_EQ(colourAt(picture, 0, 300), launcher_palette::kGrid);
    EXPECT_EQ(colourAt(picture, 32, 20), launcher_palette::kWindow); // no grid above its first line
    EXPECT_GT(countColour(picture, launcherBannerRect(960), launcher_palette::kBanner), 200);
}

TEST_F(LauncherWindowTest, RussianCaptionsAreDrawnWithTheirOwnGlyphs) {
    const LauncherPicture english = frames();
    model_.gamePage.setLanguage(game::Language::Russian);
    // The window takes the new language from the model here; the model alone is changed by the
    // line before.
    window_->refreshFromModel();
    const LauncherPicture russian = frames();
    // Every letter of the captions has a glyph of its own, not the fallback.
    for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        for (const ImWchar letter : {0x0417, 0x0430, 0x044F, 0x00D7, 0x00EA}) {
            // The lookup without fallback returns null for a missing glyph, where the ordinary one
            // would hide the gap behind a substitute.
            EXPECT_NE(font->FindGlyphNoFallback(letter), nullptr) << letter;
        }
    }
    const LauncherRect tab = layoutLauncher(960, 720).tabs[1];
    // Leaves out a two pixel rim, so that a difference between the languages comes from the
    // caption and not from the tab's border.
    const auto tabPixels = [&](const LauncherPicture& picture) {
        std::vector<std::uint32_t> pixels;
        for (int y = tab.y + 2; y < tab.bottom() - 2; ++y) {
            for (int x = tab.x + 2; x < tab.right() - 2; ++x) {
                pixels.push_back(colourAt(picture, x, y));
            }
        }
        return pixels;
    };
    EXPECT_NE(tabPixels(english), tabPixels(russian)) << "the Settings tab reads \"Графика\"";
    EXPECT_GT(countColour(russian, {tab.x + 2, tab.y + 2, tab.width - 4, tab.height - 4}, launcher_palette::kPanel),
              0);
}

// Play checks the disc image before the resolution, shows the page that holds the first failure
// and opens its popup; the start callback runs only after both pass. The steps below repair one
// failure at a time to reach the next.
TEST_F(LauncherWindowTest, PlayStaysOnTheFailingPageWithItsPopup) {
    // The Russian pack is installed: only the disc image and the resolution can fail.
    const std::filesystem::path previousPacks = game::languagePackFolder();
    std::filesystem::create_directories(work_ / "locales/ru-zem");
    test::writeFile(work_ / "locales/ru-zem/manifest.txt", "");
    game::setLanguagePackFolder(work_ / "locales/ru-zem");
    frames();
    model_.gamePage.setLanguage(game::Language::Russian);
    window_->refreshFromModel();
    // Ctrl+Tab goes to Settings; Play with a missing disc image comes back to Launch.
    press(SDLK_TAB, KMOD_LCTRL);
    EXPECT_EQ(model_.page, LauncherPage::Graphics);
    // Both inputs are wrong now; the disc image popup below shows which of them is reported first.
    model_.graphicsPage.resolutionText = "99999x1080";
    press(SDLK_RETURN);
    EXPECT_EQ(model_.page, LauncherPage::Game);
    EXPECT_EQ(window_->popupCaption(), "Требуется образ диска");
    // While the popup shows, Enter dismisses it and does not play again.
    press(SDLK_RETURN);
    EXPECT_EQ(window_->popupCaption(), "");
    EXPECT_EQ(starts_, 0);

    model_.gamePage.editText = (work_ / "game.cue").string();
    window_->refreshFromModel();
    press(SDLK_RETURN);
    EXPECT_EQ(model_.page, LauncherPage::Graphics);
    EXPECT_EQ(window_->popupCaption(), "Некорректное разрешение");
    EXPECT_FALSE(window_->finished());
    press(SDLK_ESCAPE);
    EXPECT_FALSE(window_->closed()) << "Escape in a popup only dismisses it";

    // Spaces around the x are accepted: the width read from this text is 1024, as checked at the
    // end.
    model_.graphicsPage.resolutionText = "1024 x 768";
    writes_ = false;
    press(SDLK_RETURN);
    // The callback ran once even though it reported a failed save; the failure only delays the end
    // until the warning is dismissed.
    EXPECT_EQ(starts_, 1);
    EXPECT_EQ(window_->popupCaption(), "Настройки не сохранены");
    EXPECT_FALSE(window_->finished()) << "the save warning shows before the window ends";
    press(SDLK_RETURN);
    // Finished means that Play went through, closed that the user left without playing, so exactly
    // one of them holds here.
    EXPECT_TRUE(window_->finished());
    EXPECT_FALSE(window_->closed());
    EXPECT_EQ(model_.settings.Width, 1024);
    game::setLanguagePackFolder(previousPacks);
}

TEST_F(LauncherWindowTest, EscapeClosesWithoutStarting) {
    frames();
    // With no popup open, the same key that dismissed one in the test above closes the launcher.
    press(SDLK_ESCAPE);
    EXPECT_TRUE(window_->closed());
    EXPECT_EQ(starts_, 0);
    EXPECT_FALSE(model_.startRequested);
}

TEST_F(LauncherWindowTest, AShownLauncherAllocatesNothingPerFrameOfItsOwn) {
    for (const LauncherPage page : {LauncherPage::Game, LauncherPage::Graphics}) {
        model_.page = page;
        // These frames let one-time allocations for the page happen before the counter is read.
        frames(4);
        const std::uint64_t before = bench::allocationCount();
        for (int i = 0; i < 5; ++i) {
            // Draws without asking for a picture, so the reading back of pixels stays out of the
            // count.
            window_->drawFrame();
        }
        EXPECT_EQ(bench::allocationCount() - before, 0U) << static_cast<int>(page);
    }
}

} // namespace
} // namespace cx::platform
