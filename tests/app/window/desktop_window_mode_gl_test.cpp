#include "app/overlay/overlay_menu.h"
#include "app/window/desktop_window_mode.h"
#include "platform/hal/gl/hal_gl_fixture.h"

#include <SDL2/SDL.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using cx::platform::takeMouseWheelDelta;
using cx::platform::detail::DesktopWindowMode;

// The controller on the platform layer's window, with synthetic events queued as SDL queues the real ones:
// through the event filter, which decides whether they enter the queue. launcher.ini goes to the test's
// folder.
class WindowModeGl : public cx::test::HalGlTest {
protected:
    void SetUp() override {
        HalGlTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ::setenv("LOCALAPPDATA", folderPath_.c_str(), 1);
        takeMouseWheelDelta();
    }

    void TearDown() override {
        SDL_SetEventFilter(nullptr, nullptr);
        HalGlTest::TearDown();
    }

    static bool fullscreen() { return (SDL_GetWindowFlags(GR_Window().window) & SDL_WINDOW_FULLSCREEN) != 0; }

    // Whether the filters let the event into SDL's queue.
    static bool queued(SDL_Event event) { return SDL_PushEvent(&event) == 1; }

    static SDL_Event key(SDL_Scancode scancode, bool down, Uint16 modifiers = KMOD_NONE,
                         bool repeat = false) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = modifiers;
        return event;
    }

    static SDL_Event wheel(Sint32 y) {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.y = y;
        return event;
    }

    // "Window mode: borderless fullscreen (WxH)" with the size of the window's display.
    static std::string fullscreenLine() {
        SDL_Rect display{};
        SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(GR_Window().window), &display);
        return "Window mode: borderless fullscreen (" + std::to_string(display.w) + "x" +
               std::to_string(display.h) + ")\n";
    }

    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++found;
        }
        return found;
    }
};

// A window larger than its display is fitted to it at once, and leaving fullscreen (asked for by the settings
// at start) puts it back at the fitted place and size, which the platform layer's sizes follow.
TEST_F(WindowModeGl, FitsTheWindowStartsFullscreenAndComesBackToTheFittedBounds) {
    ASSERT_TRUE(initialise(4000, 3000));
    SDL_Window* window = GR_Window().window;
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &usable), 0) << SDL_GetError();
    const std::optional<SDL_Rect> fitted = cx::platform::detail::fittedWindowBounds(usable, 4000, 3000);
    ASSERT_TRUE(fitted);

    DesktopWindowMode mode(true);
    EXPECT_TRUE(fullscreen());
    int minimumWidth = 0;
    int minimumHeight = 0;
    SDL_GetWindowMinimumSize(window, &minimumWidth, &minimumHeight);
    EXPECT_EQ(minimumWidth, 320);
    EXPECT_EQ(minimumHeight, 240);

    EXPECT_FALSE(queued(key(SDL_SCANCODE_F11, true)));
    ASSERT_FALSE(fullscreen());
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_EQ(x, fitted->x);
    EXPECT_EQ(y, fitted->y);
    EXPECT_EQ(width, fitted->w);
    EXPECT_EQ(height, fitted->h);
    EXPECT_EQ(Hal_FrameLayer().windowWidth, fitted->w);
    EXPECT_EQ(Hal_FrameLayer().windowHeight, fitted->h);
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GL_GetDrawableSize(window, &drawableWidth, &drawableHeight);
    EXPECT_EQ(GR_Window().drawableWidth, drawableWidth);
    EXPECT_EQ(GR_Window().drawableHeight, drawableHeight);
    EXPECT_EQ(GR_Window().swapInterval, 0); // the next frame applies VSync again

    const std::string log = logText();
    EXPECT_EQ(count(log, fullscreenLine()), 1u) << log;
    EXPECT_EQ(count(log, "Window mode: windowed (" + std::to_string(fitted->w) + "x" +
                             std::to_string(fitted->h) + ")\n"),
              1u)
        << log;
}

// F11 switches once per press however long it is held; Alt+Enter (either Alt, either Enter) switches too.
// Neither their presses, repeats nor releases reach the queue, and Alt+Enter marks Alt as held; Enter without
// Alt and other keys pass untouched.
TEST_F(WindowModeGl, FElevenAndAltEnterSwitchOncePerPressAndNeverReachTheGame) {
    ASSERT_TRUE(initialise());
    DesktopWindowMode mode(false);
    struct Step {
        const char* what;
        SDL_Event event;
        bool queued;
        bool fullscreenAfter;
    };
    const Step steps[] = {
        {"F11 down", key(SDL_SCANCODE_F11, true), false, true},
        {"F11 held", key(SDL_SCANCODE_F11, true, KMOD_NONE, true), false, true},
        {"F11 held longer", key(SDL_SCANCODE_F11, true, KMOD_NONE, true), false, true},
        {"F11 up", key(SDL_SCANCODE_F11, false), false, true},
        {"Enter down", key(SDL_SCANCODE_RETURN, true), true, true},
        {"Enter up", key(SDL_SCANCODE_RETURN, false), true, true},
        {"keypad Enter down", key(SDL_SCANCODE_KP_ENTER, true), true, true},
        {"left Alt+Enter down", key(SDL_SCANCODE_RETURN, true, KMOD_LALT), false, false},
        {"left Alt+Enter held", key(SDL_SCANCODE_RETURN, true, KMOD_LALT, true), false, false},
        {"left Alt+Enter up", key(SDL_SCANCODE_RETURN, false, KMOD_LALT), false, false},
        {"right Alt+keypad Enter down", key(SDL_SCANCODE_KP_ENTER, true, KMOD_RALT), false, true},
        {"right Alt+keypad Enter up", key(SDL_SCANCODE_KP_ENTER, false, KMOD_RALT), false, true},
        {"Ctrl+F11 down", key(SDL_SCANCODE_F11, true, KMOD_LCTRL), false, false},
        {"Ctrl+F11 up", key(SDL_SCANCODE_F11, false, KMOD_LCTRL), false, false},
        {"Alt+F10 down", key(SDL_SCANCODE_F10, true, KMOD_LALT), true, false},
    };
    for (const Step& step : steps) {
        Hal_FrameLayer().rightAlt = false;
        const bool altEnter = step.event.key.keysym.scancode != SDL_SCANCODE_F11 && !step.queued;
        EXPECT_EQ(queued(step.event), step.queued) << step.what;
        EXPECT_EQ(fullscreen(), step.fullscreenAfter) << step.what;
        EXPECT_EQ(Hal_FrameLayer().rightAlt, altEnter) << step.what;
    }
    const std::string log = logText();
    EXPECT_EQ(count(log, fullscreenLine()), 2u) << log;
    EXPECT_EQ(count(log, "Window mode: windowed (320x240)\n"), 2u) << log;
}

// The key hook reports every key to the hook it found, and a left Alt (right Alt arrives folded to it) marks
// Alt as held while either Alt key is down in SDL's modifier state.
TEST_F(WindowModeGl, TheKeyHookPassesKeysOnAndFollowsEitherAlt) {
    ASSERT_TRUE(initialise());
    std::vector<std::pair<int, bool>> hooked;
    Hal_FrameLayer().keyCallback = [&hooked](int scancode, bool pressed) {
        hooked.emplace_back(scancode, pressed);
    };
    DesktopWindowMode mode(false);
    struct Step {
        int scancode;
        bool pressed;
        SDL_Keymod modifiers;
        bool altHeld;
    };
    const Step steps[] = {
        {SDL_SCANCODE_LALT, true, KMOD_RALT, true},  {SDL_SCANCODE_A, true, KMOD_NONE, true},
        {SDL_SCANCODE_LALT, false, KMOD_LALT, true}, {SDL_SCANCODE_LALT, false, KMOD_NONE, false},
        {SDL_SCANCODE_LALT, true, KMOD_LALT, true},
    };
    std::vector<std::pair<int, bool>> expected;
    for (const Step& step : steps) {
        SDL_SetModState(step.modifiers);
        Hal_FrameLayer().keyCallback(step.scancode, step.pressed);
        expected.emplace_back(step.scancode, step.pressed);
        EXPECT_EQ(Hal_FrameLayer().rightAlt, step.altHeld) << step.scancode << " with " << step.modifiers;
    }
    EXPECT_EQ(hooked, expected);
    SDL_SetModState(KMOD_NONE);
}

// Wheel movement that reaches the game adds up until it is taken.
TEST_F(WindowModeGl, CountsTheWheelUntilItIsTaken) {
    ASSERT_TRUE(initialise());
    DesktopWindowMode mode(false);
    EXPECT_TRUE(queued(wheel(3)));
    EXPECT_TRUE(queued(wheel(-5)));
    EXPECT_TRUE(queued(wheel(1)));
    EXPECT_EQ(takeMouseWheelDelta(), -1);
    EXPECT_EQ(takeMouseWheelDelta(), 0);
}

// The open overlay takes the keyboard and the mouse, wheel included, but not the window's own keys: F11 still
// switches, and F12 still reaches the platform layer's screenshot.
TEST_F(WindowModeGl, UnderTheOpenOverlayOnlyTheWindowsKeysGetThrough) {
    ASSERT_TRUE(initialise());
    DesktopWindowMode mode(false);
    cx::platform::OverlayMenu& overlay = cx::platform::OverlayMenu::instance();
    overlay.initialize(cx::platform::LauncherSettings{});
    EXPECT_FALSE(queued(key(SDL_SCANCODE_F1, true)));
    ASSERT_TRUE(overlay.visible());
    struct Step {
        const char* what;
        SDL_Event event;
        bool queued;
    };
    const Step steps[] = {
        {"F12 down", key(SDL_SCANCODE_F12, true), true},
        {"F12 up", key(SDL_SCANCODE_F12, false), true},
        {"A down", key(SDL_SCANCODE_A, true), false},
        {"Enter down", key(SDL_SCANCODE_RETURN, true), false},
        {"wheel", wheel(4), false},
        {"F11 down", key(SDL_SCANCODE_F11, true), false},
        {"F11 up", key(SDL_SCANCODE_F11, false), false},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(queued(step.event), step.queued) << step.what;
    }
    EXPECT_TRUE(fullscreen());
    EXPECT_EQ(takeMouseWheelDelta(), 0);
    overlay.setVisible(false);
}

// Each controller chains to the filter and key hook it found and gives them back when it ends, so two
// controllers ended in reverse order leave the first filter and hook in place; the overlay's Fullscreen item
// follows the controller that is active, and does nothing once none is.
TEST_F(WindowModeGl, ControllersEndedInReverseOrderGiveBackWhatTheyFound) {
    ASSERT_TRUE(initialise());
    struct FirstFilter {
        int calls = 0;
        bool dropAll = false;
    } first;
    const SDL_EventFilter firstFilter = [](void* data, SDL_Event*) {
        auto* state = static_cast<FirstFilter*>(data);
        ++state->calls;
        return state->dropAll ? 0 : 1;
    };
    SDL_SetEventFilter(firstFilter, &first);
    std::vector<int> hookedKeys;
    Hal_FrameLayer().keyCallback = [&hookedKeys](int scancode, bool) { hookedKeys.push_back(scancode); };
    const auto installedFilter = [] {
        std::pair<SDL_EventFilter, void*> filter{nullptr, nullptr};
        SDL_GetEventFilter(&filter.first, &filter.second);
        return filter;
    };

    auto outer = std::make_unique<DesktopWindowMode>(false);
    auto inner = std::make_unique<DesktopWindowMode>(false);
    EXPECT_EQ(installedFilter(),
              std::make_pair(SDL_EventFilter{&DesktopWindowMode::onEvent}, static_cast<void*>(inner.get())));
    // An event the first filter drops is dropped before either controller acts on it.
    const int callsBefore = first.calls;
    first.dropAll = true;
    EXPECT_FALSE(queued(key(SDL_SCANCODE_F11, true)));
    EXPECT_FALSE(fullscreen());
    first.dropAll = false;
    EXPECT_TRUE(queued(key(SDL_SCANCODE_A, true)));
    EXPECT_EQ(first.calls, callsBefore + 2);
    Hal_FrameLayer().keyCallback(SDL_SCANCODE_A, true);
    EXPECT_EQ(hookedKeys, std::vector<int>{SDL_SCANCODE_A});

    inner.reset();
    EXPECT_EQ(installedFilter(),
              std::make_pair(SDL_EventFilter{&DesktopWindowMode::onEvent}, static_cast<void*>(outer.get())));
    Hal_FrameLayer().keyCallback(SDL_SCANCODE_B, true);
    EXPECT_EQ(hookedKeys, (std::vector<int>{SDL_SCANCODE_A, SDL_SCANCODE_B}));
    cx::platform::OverlayMenu::instance().toggleFullscreen();
    EXPECT_TRUE(fullscreen());
    cx::platform::OverlayMenu::instance().toggleFullscreen();
    EXPECT_FALSE(fullscreen());

    outer.reset();
    EXPECT_EQ(installedFilter(), std::make_pair(firstFilter, static_cast<void*>(&first)));
    Hal_FrameLayer().keyCallback(SDL_SCANCODE_C, true);
    EXPECT_EQ(hookedKeys, (std::vector<int>{SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C}));
    cx::platform::OverlayMenu::instance().toggleFullscreen();
    EXPECT_FALSE(fullscreen());
}

// Without the platform layer's window the controller says so and takes nothing over.
TEST_F(WindowModeGl, WithoutAWindowWarnsAndStaysOutOfTheWay) {
    Hal_Log_Initialise(kApplication);
    bool hookCalled = false;
    Hal_FrameLayer().keyCallback = [&hookCalled](int, bool) { hookCalled = true; };
    {
        DesktopWindowMode mode(true);
        SDL_EventFilter filter = nullptr;
        void* data = nullptr;
        EXPECT_EQ(SDL_GetEventFilter(&filter, &data), SDL_FALSE);
        Hal_FrameLayer().keyCallback(SDL_SCANCODE_A, true);
        EXPECT_TRUE(hookCalled);
    }
    EXPECT_NE(logText().find("Window mode controller disabled: SDL window is unavailable\n"),
              std::string::npos)
        << logText();
}

} // namespace
