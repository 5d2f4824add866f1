#include "app/overlay/overlay_menu.h"
#include "game/language/language.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "support/scoped_environment.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <epoxy/gl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <imgui.h>
#include <string>
#include <string_view>
#include <vector>

// The overlay on the platform layer's window: the events it takes from the game, and what it draws over the
// presented picture.

namespace {

using cx::platform::OverlayMenu;

std::uint64_t gTicks = 0;
std::uint64_t testTicks() {
    return gTicks;
}

SDL_Event keyEvent(SDL_Scancode scancode, bool down, bool repeat = false) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scancode;
    return event;
}

SDL_Event eventOfType(SDL_EventType type) {
    SDL_Event event{};
    event.type = type;
    return event;
}

struct Rgba {
    std::uint8_t r, g, b, a;
};

class OverlayMenuGl : public cx::test::HalGlTest {
protected:
    // Wide enough for the whole bar at the smallest font.
    static constexpr int kWindowWidth = 640;
    static constexpr int kWindowHeight = 360;

    void SetUp() override {
        HalGlTest::SetUp();
        gTicks = 5000;
        cx::platform::detail::setOverlayClock(&testTicks);
        ASSERT_TRUE(initialise(kWindowWidth, kWindowHeight));
        menu().initialize(cx::platform::LauncherSettings{});
        menu().setVisible(false);
        menu().setSaveStatesAvailable(false);
        menu().showNotice("");
        menu().takeSaveStateRequest();
        menu().takeLoadStateRequest();
    }

    void TearDown() override {
        menu().setVisible(false);
        cx::platform::detail::setOverlayClock(nullptr);
        HalGlTest::TearDown();
    }

    static OverlayMenu& menu() { return OverlayMenu::instance(); }

    // The window's picture, top row first.
    static std::vector<Rgba> readWindow() {
        std::vector<Rgba> pixels(static_cast<std::size_t>(kWindowWidth * kWindowHeight));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWindowWidth, kWindowHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        std::vector<Rgba> topDown(pixels.size());
        for (int y = 0; y < kWindowHeight; ++y) {
            std::copy_n(pixels.begin() + (kWindowHeight - 1 - y) * kWindowWidth, kWindowWidth,
                        topDown.begin() + y * kWindowWidth);
        }
        return topDown;
    }

    // Clears the window to a colour no part of the overlay has, then calls the platform layer's end-of-frame
    // hook as Hal_EndFrame does; twice, since a UI window may take one frame to find its size.
    static std::vector<Rgba> drawOverPlainPicture() {
        for (int frame = 0; frame < 2; ++frame) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(0, 0, kWindowWidth, kWindowHeight);
            glDisable(GL_SCISSOR_TEST);
            glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            if (Hal_FrameLayer().overlayCallback) {
                Hal_FrameLayer().overlayCallback();
            }
        }
        return readWindow();
    }

    static bool isPlain(const Rgba& pixel) { return pixel.r == 0 && pixel.g == 0 && pixel.b == 255; }

    static long drawnPixels(const std::vector<Rgba>& picture) {
        return std::count_if(picture.begin(), picture.end(), [](const Rgba& pixel) { return !isPlain(pixel); });
    }

    // The warning's red, which no other part of the overlay has (the title's gold is far greener).
    static long warningPixels(const std::vector<Rgba>& picture) {
        return std::count_if(picture.begin(), picture.end(), [](const Rgba& pixel) {
            return pixel.r > 200 && pixel.g < 150 && pixel.b < 140;
        });
    }

    // The last of the top rows that the open bar covers whole; -1 when there is none.
    static int barBottom(const std::vector<Rgba>& picture) {
        int row = -1;
        while (row + 1 < kWindowHeight && std::none_of(picture.begin() + (row + 1) * kWindowWidth,
                                                       picture.begin() + (row + 2) * kWindowWidth, isPlain)) {
            ++row;
        }
        return row;
    }

    // The rectangle around what is drawn from the row on; right is -1 when nothing is.
    struct Box {
        int left = kWindowWidth;
        int top = kWindowHeight;
        int right = -1;
        int bottom = -1;
    };
    static Box drawnBox(const std::vector<Rgba>& picture, int firstRow) {
        Box box;
        for (int y = std::max(firstRow, 0); y < kWindowHeight; ++y) {
            for (int x = 0; x < kWindowWidth; ++x) {
                if (!isPlain(picture[static_cast<std::size_t>(y * kWindowWidth + x)])) {
                    box = Box{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                              std::max(box.bottom, y)};
                }
            }
        }
        return box;
    }

    static std::size_t occurrences(std::string_view text, std::string_view part) {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }
};

TEST_F(OverlayMenuGl, TheOverlayTakesItsKeysAndWhileOpenTheMouseButNotTheController) {
    struct Step {
        const char* what;
        SDL_Event event;
        bool consumed;
        bool openAfter;
    };
    SDL_Event wheel = eventOfType(SDL_MOUSEWHEEL);
    wheel.wheel.y = 1;
    SDL_Event windowEvent = eventOfType(SDL_WINDOWEVENT);
    windowEvent.window.event = SDL_WINDOWEVENT_RESIZED;
    windowEvent.window.data1 = kWindowWidth;
    windowEvent.window.data2 = kWindowHeight;
    const Step steps[] = {
        {"closed: a click goes to the game", eventOfType(SDL_MOUSEBUTTONDOWN), false, false},
        {"closed: a key goes to the game", keyEvent(SDL_SCANCODE_W, true), false, false},
        {"F1 opens", keyEvent(SDL_SCANCODE_F1, true), true, true},
        {"its repeat does nothing", keyEvent(SDL_SCANCODE_F1, true, true), true, true},
        {"its release does nothing", keyEvent(SDL_SCANCODE_F1, false), true, true},
        {"open: a click is the menu's", eventOfType(SDL_MOUSEBUTTONDOWN), true, true},
        {"open: a release too", eventOfType(SDL_MOUSEBUTTONUP), true, true},
        {"open: motion too", eventOfType(SDL_MOUSEMOTION), true, true},
        {"open: the wheel too", wheel, true, true},
        {"open: keys too", keyEvent(SDL_SCANCODE_W, true), true, true},
        {"open: text too", eventOfType(SDL_TEXTINPUT), true, true},
        {"open: a controller button goes on", eventOfType(SDL_CONTROLLERBUTTONDOWN), false, true},
        {"open: a window event goes on", windowEvent, false, true},
        {"open: the screenshot key goes on", keyEvent(SDL_SCANCODE_F12, true), false, true},
        {"open: and its release", keyEvent(SDL_SCANCODE_F12, false), false, true},
        {"Esc closes", keyEvent(SDL_SCANCODE_ESCAPE, true), true, false},
        {"closed: Esc goes to the game", keyEvent(SDL_SCANCODE_ESCAPE, false), false, false},
        {"F1 opens again", keyEvent(SDL_SCANCODE_F1, true), true, true},
        {"Esc's repeat is taken but does not close", keyEvent(SDL_SCANCODE_ESCAPE, true, true), true, true},
        {"F1 closes", keyEvent(SDL_SCANCODE_F1, true), true, false},
        {"closed: the wheel goes to the game", wheel, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(menu().handleKeyEvent(step.event), step.consumed);
        EXPECT_EQ(menu().visible(), step.openAfter);
        // Every part of the program that reads the open flag sees the same.
        EXPECT_EQ(cx::platform::overlayOpenFlag(), step.openAfter ? 1 : 0);
        EXPECT_EQ(Hal_FrameLayer().overlayCapturesInput, step.openAfter);
    }
}

TEST_F(OverlayMenuGl, QuickSaveAndLoadWorkOnlyDuringAMission) {
    // Outside a mission: the keys are taken, nothing is asked for, and a notice says why for 2.5 s.
    for (const SDL_Scancode key : {SDL_SCANCODE_F5, SDL_SCANCODE_F8}) {
        SCOPED_TRACE(key);
        gTicks = 5000;
        EXPECT_TRUE(menu().handleKeyEvent(keyEvent(key, true)));
        EXPECT_TRUE(menu().handleKeyEvent(keyEvent(key, false)));
        EXPECT_FALSE(menu().takeSaveStateRequest());
        EXPECT_FALSE(menu().takeLoadStateRequest());
        EXPECT_EQ(menu().activeNotice(), "Save states work during a mission");
        gTicks = 7499;
        EXPECT_EQ(menu().activeNotice(), "Save states work during a mission");
        gTicks = 7500;
        EXPECT_EQ(menu().activeNotice(), "");
    }

    // During a mission: a fresh press asks once and closes the open overlay; a repeat asks nothing.
    menu().setSaveStatesAvailable(true);
    menu().setVisible(true);
    EXPECT_TRUE(menu().handleKeyEvent(keyEvent(SDL_SCANCODE_F5, true)));
    EXPECT_FALSE(menu().visible());
    EXPECT_EQ(cx::platform::overlayOpenFlag(), 0);
    EXPECT_TRUE(menu().handleKeyEvent(keyEvent(SDL_SCANCODE_F8, true, true)));
    EXPECT_TRUE(menu().takeSaveStateRequest());
    EXPECT_FALSE(menu().takeSaveStateRequest());
    EXPECT_FALSE(menu().takeLoadStateRequest());
    EXPECT_TRUE(menu().handleKeyEvent(keyEvent(SDL_SCANCODE_F8, true)));
    EXPECT_TRUE(menu().takeLoadStateRequest());
    EXPECT_EQ(menu().activeNotice(), "");
}

TEST_F(OverlayMenuGl, TheOpenMenuDrawsItsBarAtTheTopAndNothingElse) {
    const std::vector<Rgba> open = [] {
        menu().setVisible(true);
        return drawOverPlainPicture();
    }();
    // The bar spans the top rows; below it the picture is as it was.
    int goldPixels = 0;
    int lastBarRow = -1;
    for (int y = 0; y < kWindowHeight; ++y) {
        int plainInRow = 0;
        for (int x = 0; x < kWindowWidth; ++x) {
            const Rgba& pixel = open[static_cast<std::size_t>(y * kWindowWidth + x)];
            plainInRow += isPlain(pixel) ? 1 : 0;
            // The title's gold, blended with the bar at the glyphs' edges.
            if (pixel.r > 180 && pixel.g > 140 && pixel.b < 90 && pixel.r > pixel.g) {
                ++goldPixels;
            }
        }
        if (plainInRow == 0) {
            lastBarRow = y;
        } else {
            EXPECT_EQ(plainInRow, kWindowWidth) << "row " << y << " is partly drawn";
        }
    }
    EXPECT_GT(goldPixels, 10);
    // A bar of one line of text: about 15 pixels of font (22 at 1080 rows, scaled down to its 0.7 floor),
    // the frame padding and a border line.
    EXPECT_GE(lastBarRow, 14);
    EXPECT_LT(lastBarRow, 40);
    // Its end, right of the hint, is the bar's own dark grey down to the border line under it.
    for (int y = 0; y < lastBarRow; ++y) {
        const Rgba& end = open[static_cast<std::size_t>(y * kWindowWidth + kWindowWidth - 2)];
        EXPECT_TRUE(end.r < 80 && end.r == end.g && end.b - end.r < 8)
            << "row " << y << ": " << int(end.r) << "," << int(end.g) << "," << int(end.b);
    }

    // Closed, with no notice, it draws nothing at all.
    menu().setVisible(false);
    EXPECT_EQ(drawnPixels(drawOverPlainPicture()), 0);
}

// The platform layer started again gets a new window and GL context: the overlay makes its UI anew for them,
// and a draw hook that was there before it keeps being called.
TEST_F(OverlayMenuGl, ANewWindowGetsItsOwnUiAfterTheHookThatWasThere) {
    Hal_Shutdown();
    int earlierHookCalls = 0;
    ASSERT_TRUE(initialise(kWindowWidth, kWindowHeight));
    Hal_FrameLayer().overlayCallback = [&earlierHookCalls] { ++earlierHookCalls; };
    menu().initialize(cx::platform::LauncherSettings{});
    menu().initialize(cx::platform::LauncherSettings{}); // a second call adds no second hook

    menu().setVisible(true);
    const std::vector<Rgba> open = drawOverPlainPicture();
    EXPECT_EQ(earlierHookCalls, 2);
    EXPECT_FALSE(isPlain(open[static_cast<std::size_t>(4 * kWindowWidth + kWindowWidth - 2)]));
    EXPECT_TRUE(isPlain(open.back()));
}

TEST_F(OverlayMenuGl, ANoticeShowsUnderTheClosedMenuUntilItExpires) {
    menu().showNotice("Settings could not be saved");
    const std::vector<Rgba> shown = drawOverPlainPicture();
    // Near the top, centred, and away from the sides.
    EXPECT_GT(drawnPixels(shown), 100);
    for (int y = 0; y < kWindowHeight; ++y) {
        for (int x = 0; x < kWindowWidth; ++x) {
            if (!isPlain(shown[static_cast<std::size_t>(y * kWindowWidth + x)])) {
                EXPECT_LT(y, kWindowHeight / 2) << x << "," << y;
                EXPECT_GT(x, 8) << x << "," << y;
                EXPECT_LT(x, kWindowWidth - 8) << x << "," << y;
            }
        }
    }

    gTicks += cx::platform::kOverlayNoticeMilliseconds;
    EXPECT_EQ(drawnPixels(drawOverPlainPicture()), 0);
}

// A write of launcher.ini that fails (its folder is a plain file, which stops root too) is logged once and
// leaves "Settings not saved" under the open menu's bar, at its right end, until a write succeeds.
TEST_F(OverlayMenuGl, AFailedWriteShowsSettingsNotSavedUnderTheOpenBarUntilAWriteSucceeds) {
    const cx::test::TempDir home;
    cx::test::ScopedEnvironment environment;
    environment.set("LOCALAPPDATA", home.path().string());
    const std::string warning =
        "Settings not saved: cannot write " + (home / "CorvanePC" / "launcher.ini").string() + ": ";
    menu().setVisible(true);
    ASSERT_EQ(warningPixels(drawOverPlainPicture()), 0) << "nothing was written yet";

    cx::test::writeFile(home / "CorvanePC", "not a folder");
    menu().toggleVsync();
    menu().toggleBilinear();
    EXPECT_EQ(occurrences(logText(), warning), 2u) << logText();
    // The notices of the two writes run out; the line stays.
    gTicks += cx::platform::kOverlayNoticeMilliseconds;

    struct Case {
        cx::game::Language language;
        const char* line;
    };
    const Case cases[] = {
        {cx::game::Language::English, "Settings not saved"},
        {cx::game::Language::Portuguese, "Configurações não salvas"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const cx::game::Language previous = cx::game::exchangeLanguage(c.language);
        const std::vector<Rgba> shown = drawOverPlainPicture();
        cx::game::exchangeLanguage(previous);
        const int barEnd = barBottom(shown);
        const Box box = drawnBox(shown, barEnd + 1);
        ASSERT_GE(box.right, 0) << "nothing drawn under the bar";
        EXPECT_GT(warningPixels(shown), 20);
        // One line of the caption in its padded window, at the right end just under the bar.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float width = ImGui::CalcTextSize(c.line).x + 2.0f * style.WindowPadding.x;
        EXPECT_NEAR(box.right - box.left + 1, width, 3.0f);
        EXPECT_NEAR(box.bottom - box.top + 1, ImGui::GetFontSize() + 2.0f * style.WindowPadding.y, 3.0f);
        EXPECT_NEAR(box.right, kWindowWidth - 1 - style.ItemSpacing.x, 2.0f);
        EXPECT_LT(box.top - barEnd, 2.0f * style.ItemSpacing.x);
    }

    // Closed, the line is not drawn: it belongs to the menu.
    menu().setVisible(false);
    EXPECT_EQ(drawnPixels(drawOverPlainPicture()), 0);

    // A write that succeeds takes it away, and logs nothing.
    std::filesystem::remove(home / "CorvanePC");
    menu().toggleVsync();
    menu().setVisible(true);
    const std::vector<Rgba> saved = drawOverPlainPicture();
    EXPECT_EQ(warningPixels(saved), 0);
    EXPECT_LT(drawnBox(saved, barBottom(saved) + 1).right, 0) << "something is drawn under the bar";
    EXPECT_EQ(occurrences(logText(), warning), 2u) << logText();
}

TEST_F(OverlayMenuGl, TheFullscreenItemSwitchesThroughTheInstalledToggleAndStoresTheModeAskedFor) {
    const cx::test::TempDir home;
    const char* previous = std::getenv("LOCALAPPDATA");
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("LOCALAPPDATA", home.path().c_str(), 1);
    const std::filesystem::path ini = home / "CorvanePC" / "launcher.ini";

    // Without a toggle the item does nothing and writes nothing.
    menu().setFullscreenToggle(nullptr);
    menu().toggleFullscreen();
    EXPECT_FALSE(std::filesystem::exists(ini));

    int switches = 0;
    menu().setFullscreenToggle([&switches] { ++switches; });
    menu().toggleFullscreen();
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(readText(ini), "[Graphics]\nFullscreen=1\n");
    menu().setFullscreenToggle(nullptr);

    if (previous != nullptr) {
        ::setenv("LOCALAPPDATA", saved.c_str(), 1);
    } else {
        ::unsetenv("LOCALAPPDATA");
    }
}

// "Quit game" asks SDL to quit; the next event pump ends the process with code 0 and a closed log.
TEST_F(OverlayMenuGl, QuitGameEndsTheProcessThroughTheEventPump) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto quit = [] {
        menu().setVisible(true);
        menu().quitGame();
        Hal_BeginFrame();
        std::_Exit(3); // not reached
    };
    EXPECT_EXIT(quit(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(logText().ends_with("---- LOG CLOSED ----\n")) << logText();
}

} // namespace
