// The program's own window under a private X server of full-HD size, driven by keys as a user drives it: the
// platform test switches to borderless fullscreen and back with F11, and F1 opens the overlay over the
// picture that F12 saves.

#include "support/disc/retail_shaped_disc.h"
#include "support/machine/program_run.h"
#include "support/temp_dir.h"
#include "x_display.h"

#include <SDL2/SDL.h>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace cx::test {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr const char* kTitle = "Corvane PC - platform test";
// The picture of the 1280 x 720 window in the screenshot, three bytes a pixel, without the file's header.
constexpr std::uintmax_t kScreenshotPixelBytes = 1280 * 720 * 3;

// What the file holds so far; empty while it does not exist.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Asks again every 20 ms until the condition holds; false when it still does not after the limit.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The picture as 24-bit RGB, or nullptr with SDL's reason.
SDL_Surface* loadRgb(const std::filesystem::path& path) {
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (loaded == nullptr) {
        return nullptr;
    }
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(loaded);
    return rgb;
}

struct Rgb {
    int r;
    int g;
    int b;
};

Rgb pixel(const SDL_Surface& surface, int x, int y) {
    const auto* p = static_cast<const std::uint8_t*>(surface.pixels) + y * surface.pitch + 3 * x;
    return {p[0], p[1], p[2]};
}

TEST(CorvaneWindow, FElevenSwitchesThePlatformTestsWindowAndFOneShowsTheOverlayInItsScreenshot) {
    const XDisplay display(kScreenWidth, kScreenHeight);
    const TempDir discFolder;
    const DiscImagePaths disc = buildRetailShapedDisc(discFolder.path(), readFile(CX_GUEST_RETAIL_MISSION));
    const TempDir home;
    const TempDir work;
    const std::filesystem::path log = work / (std::string(kTitle) + ".log");
    const std::filesystem::path screenshot = work / "SCREENSHOT.BMP";
    const std::filesystem::path driven = work / "driven.txt";
    const std::filesystem::path toolLog = work / "xdotool.txt";

    ProgramLaunch launch;
    launch.program = CX_CORVANE_PROGRAM;
    launch.arguments = {"--no-launcher", "--platform-test", disc.cue.string()};
    launch.workingFolder = work.path();
    launch.environment = {
        {"LOCALAPPDATA", home.path().string()},
        {"HOME", home.path().string()},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"CX_ERROR_BOXES", "0"},
        {"DISPLAY", display.name()},
        {"SDL_VIDEODRIVER", "x11"},
    };
    // The program is closed once the keys are played, whatever came of them.
    launch.terminateWhen = ProgramLaunch::Terminate{driven, "done"};

    // Played while the program runs; each step waits for what the last one should have caused.
    std::vector<std::string> failures;
    std::thread player([&] {
        const auto key = [&](const char* name) {
            // No window manager gives the focus: the window takes it before each key.
            display.xdotool(
                {"search", "--sync", "--name", std::string("^") + kTitle + "$", "windowfocus", "key", name},
                toolLog);
        };
        const auto expect = [&](const std::string& line) {
            if (!waitUntil([&] { return readText(log).find(line) != std::string::npos; })) {
                failures.push_back("the log never showed \"" + line + "\"");
                return false;
            }
            return true;
        };
        try {
            // The log reaches its file when the first frame begins: the window is up then.
            if (expect("[Corvane] Initialising renderer")) {
                key("F11");
                if (expect("Window mode: borderless fullscreen (1920x1080)\n")) {
                    key("F11");
                    if (expect("Window mode: windowed (1280x720)\n")) {
                        // The overlay opens as F1 is queued, before F12 is even sent.
                        key("F1");
                        key("F12");
                        // The program is closed once the whole picture is written.
                        const auto whole = [&] {
                            std::error_code error;
                            return std::filesystem::file_size(screenshot, error) >= kScreenshotPixelBytes &&
                                   !error;
                        };
                        if (!waitUntil(whole)) {
                            failures.push_back("no screenshot");
                        }
                    }
                }
            }
        } catch (const std::exception& error) {
            failures.push_back(error.what());
        }
        writeFile(driven, std::string_view("done"));
    });
    const ProgramRun result = runProgramToEnd(launch);
    player.join();

    EXPECT_EQ(result.exitCode, 0) << result.err;
    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure << "\n" << readText(log);
    }
    SDL_Surface* picture = loadRgb(screenshot);
    ASSERT_NE(picture, nullptr) << SDL_GetError();
    EXPECT_EQ(picture->w, 1280);
    EXPECT_EQ(picture->h, 720);
    // The platform test draws nothing, so the frame below the bar stays black; the bar at the top holds the
    // gold of the overlay's title.
    bool gold = false;
    int barPixels = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < picture->w; ++x) {
            const Rgb p = pixel(*picture, x, y);
            barPixels += (p.r | p.g | p.b) != 0 ? 1 : 0;
            gold = gold || (p.r > 200 && p.g > 150 && p.g < 230 && p.b < 110);
        }
    }
    EXPECT_TRUE(gold);
    EXPECT_GT(barPixels, picture->w * 10) << "the bar is missing";
    for (int x = 0; x < picture->w; x += 7) {
        const Rgb p = pixel(*picture, x, picture->h / 2);
        ASSERT_EQ(p.r | p.g | p.b, 0) << "at " << x;
    }
    SDL_FreeSurface(picture);

    const std::string closed = "---- LOG CLOSED ----\n";
    EXPECT_TRUE(readText(log).ends_with(closed)) << readText(log);
}

} // namespace
} // namespace cx::test
