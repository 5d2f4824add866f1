#include "app/hosts/host_setup.h"
#include "platform/hal/gl/hal_gl_fixture.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/render/gr_window.h"
#include "support/expect_error.h"

#include <SDL2/SDL.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using cx::platform::LauncherSettings;

constexpr const char* kTitle = "hosttest";
// The smallest window the set-up's window-mode controller allows; a smaller one would be enlarged, and SDL's
// offscreen driver does not enlarge the surface GL draws into with it.
constexpr int kWindowWidth = 320;
constexpr int kWindowHeight = 240;

// A host's settings for a small window (llvmpipe pays per pixel) that paces nothing, so frames come at once.
LauncherSettings smallSetupSettings() {
    LauncherSettings settings;
    settings.Width = kWindowWidth;
    settings.Height = kWindowHeight;
    settings.SMAA = false;
    settings.MSAA = 0;
    settings.VSync = false;
    settings.FrameLimit = 0;
    settings.controllerProtocol = 2;
    return settings;
}

using Rgb = std::array<std::uint8_t, 3>;
constexpr Rgb kRed = {255, 0, 0};
constexpr Rgb kBlack = {0, 0, 0};

// The middle pixel of the screenshot that the last presented frame left in the current directory.
std::optional<Rgb> screenshotCentre() {
    SDL_Surface* loaded = SDL_LoadBMP("SCREENSHOT.BMP");
    if (loaded == nullptr) {
        ADD_FAILURE() << "no screenshot: " << SDL_GetError();
        return std::nullopt;
    }
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + surface->h / 2 * surface->pitch;
    const Rgb centre = {row[3 * (surface->w / 2)], row[3 * (surface->w / 2) + 1],
                        row[3 * (surface->w / 2) + 2]};
    SDL_FreeSurface(surface);
    std::remove("SCREENSHOT.BMP");
    return centre;
}

using RunHostSetupGl = cx::test::HalGlTest;

TEST_F(RunHostSetupGl, BringsThePlatformLayerUpFromTheSettingsAndLeavesNoFrameBegun) {
    Hal_RenderSettings.palTiming = true;
    Hal_RenderSettings.interruptTimer = true;
    LauncherSettings settings = smallSetupSettings();
    settings.FrameLimit = 5000;
    Hal_PadSystem().keyboardMap.fill(99);
    cx::platform::runHostSetup(kTitle, settings);

    SDL_Window* window = GR_Window().window;
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), kTitle);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_EQ(width, kWindowWidth);
    EXPECT_EQ(height, kWindowHeight);

    Hal_Log_Flush();
    const std::string log = readText(folderPath_ / (std::string(kTitle) + ".log"));
    EXPECT_NE(log.find("[Corvane] Initialising renderer 2.8\n"), std::string::npos) << log;

    // Graphics before the layer came up (no interrupt thread), the back end, pacing, and the display reset.
    EXPECT_FALSE(Hal_RenderSettings.interruptTimer);
    EXPECT_FALSE(Hal_RenderSettings.displayReadback);
    EXPECT_STREQ(SDL_GetHint("SDL_DIRECTINPUT_ENABLED"), "1");
    EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI"), "0");
    EXPECT_EQ(Hal_RenderSettings.frameLimit, 1000);
    EXPECT_FALSE(Hal_RenderSettings.palTiming);
    EXPECT_FALSE(Hal_FrameLayer().frameBegun);
    // The layer put the default keyboard pad back, then the game's keys replaced some of it.
    const Hal_PadKeyboardMap& keys = Hal_PadSystem().keyboardMap;
    EXPECT_EQ(keys[static_cast<std::size_t>(Hal_PadControl::Cross)], 6); // C
    EXPECT_EQ(keys[static_cast<std::size_t>(Hal_PadControl::Up)], 26);   // W
    EXPECT_EQ(keys[static_cast<std::size_t>(Hal_PadControl::Select)], 0);

    // The layer runs frames now.
    ASSERT_TRUE(Hal_BeginFrame());
    Hal_EndFrame();
}

TEST_F(RunHostSetupGl, HandsTheBuiltInDensityAtlasToTheVolumetricPassOnlyWhenVolumetricEffectsAreOn) {
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        LauncherSettings settings = smallSetupSettings();
        settings.VolumetricEffects = on;
        cx::platform::runHostSetup(kTitle, settings);
        EXPECT_EQ(Hal_RenderSettings.volumetricEffects, on);
        Hal_Log_Flush();
        const std::string log = readText(folderPath_ / (std::string(kTitle) + ".log"));
        const bool enabled =
            log.find("[Corvane] *Volumetric effects: authored four-slice density atlas enabled\n") !=
            std::string::npos;
        EXPECT_EQ(enabled, on) << log;
        EXPECT_EQ(log.find("Volumetric density atlas is unavailable"), std::string::npos) << log;
        Hal_Shutdown();
    }
}

TEST_F(RunHostSetupGl, ResettingTheDisplayWithAClearPresentsTheBegunFrameBlack) {
    cx::platform::runHostSetup(kTitle, smallSetupSettings());
    int presented = 0;
    Hal_FrameLayer().overlayCallback = [&presented] { ++presented; };

    struct Case {
        const char* name;
        bool beginFirst;
        bool clear;
        int presented;   // by the reset
        bool begunAfter; // a frame is still begun after the reset
        Rgb picture;     // what the frame shows once presented
    };
    const Case cases[] = {
        {"clear", true, true, 1, false, kBlack},
        {"no clear", true, false, 0, true, kRed},
        {"clear without a begun frame", false, true, 0, false, kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presented = 0;
        Hal_RenderSettings.palTiming = true;
        if (c.beginFirst) {
            ASSERT_TRUE(Hal_BeginFrame());
            // What a frame drew before the reset.
            glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            Hal_FrameLayer().screenshotRequested = true;
        }
        cx::platform::resetDesktopDisplay(384, 240, c.clear);
        EXPECT_EQ(presented, c.presented);
        EXPECT_EQ(Hal_FrameLayer().frameBegun, c.begunAfter);
        EXPECT_FALSE(Hal_RenderSettings.palTiming);
        if (c.begunAfter) {
            Hal_EndFrame();
        }
        if (c.beginFirst) {
            EXPECT_EQ(screenshotCentre(), c.picture);
        }
    }
}

// Without a video driver that gives GL the host cannot run: the set-up says so instead of going on without a
// window. SDL stays initialised on the failed driver afterwards, so this runs in a child process.
TEST_F(RunHostSetupGl, WithoutOpenGlTheSetUpThrowsAnIoError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto setUpWithoutGl = [] {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::dup2(STDERR_FILENO, STDOUT_FILENO); // the log's console copy goes where the death test reads
        const std::optional<cx::test::ThrownError> thrown =
            cx::test::thrownError([] { cx::platform::runHostSetup(kTitle, smallSetupSettings()); });
        std::ostringstream text;
        if (thrown) {
            text << "threw " << *thrown;
        }
        std::fflush(nullptr); // the log's lines first
        std::fprintf(stderr, "%s\n", text.str().c_str());
        std::_Exit(thrown ? 0 : 1);
    };
    EXPECT_EXIT(setUpWithoutGl(), ::testing::ExitedWithCode(0),
                "\\[Corvane\\] \\[Hal_Initialise\\] - Failed to Intialise Window\n"
                "(.|\n)*threw kind 1 \"Cannot initialise the platform layer\"");
}

} // namespace
