#include "app/window/x_display.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/machine/key_presses.h"
#include "support/machine/program_run.h"
#include "support/render/screenshot_bmp.h"
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <exception>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

// The real program's settings window on a private X server: `corvane` without --no-launcher shows it first; a
// user types the disc image's path and a resolution and presses Enter, and the game starts with what they
// chose; closing it starts nothing. Each step waits, within a bound, for what the window or the program shows.

namespace cx::test {
namespace {

using namespace std::chrono_literals;

const std::string kWindowTitle = "Corvane PC";
const std::string kStarted = "Disc verified.";

std::string fileText(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) {
        return {};
    }
    const std::vector<std::uint8_t> bytes = readFile(path);
    return {bytes.begin(), bytes.end()};
}

class LauncherProgram : public ::testing::Test {
protected:
    std::filesystem::path settingsFile() const { return home_.path() / "CorvanePC" / "launcher.ini"; }

    ProgramLaunch launch(std::vector<std::string> arguments) const {
        ProgramLaunch launch;
        launch.program = CX_CORVANE_PROGRAM;
        launch.arguments = std::move(arguments);
        launch.workingFolder = work_.path();
        launch.environment = environmentOnDisplay(home_.path(), display_.name());
        return launch;
    }

    void xdotool(const std::vector<std::string>& arguments) const { display_.xdotool(arguments, work_ / "xdotool.txt"); }

    // Presses F12 until the window's picture is saved: the window is open and drawing.
    std::string awaitScreenshot(Deadline end) const {
        return pressKeyUntil([this](const std::vector<std::string>& a) { xdotool(a); }, kWindowTitle, "F12",
                             [&] { return std::filesystem::exists(work_ / "SCREENSHOT.BMP"); }, end,
                             "the launcher saved no screenshot");
    }

    // Presses Enter until the program says the game started.
    std::string pressEnterUntilStarted(const StartedProgram& program, Deadline end) const {
        return pressKeyUntil([this](const std::vector<std::string>& a) { xdotool(a); }, kWindowTitle, "Return",
                             [&] { return fileText(program.outPath()).find(kStarted) != std::string::npos; }, end,
                             "the game never started");
    }

    // Waits for the program's end, ending it as a desktop does once the game has started.
    static ProgramRun endOnceStarted(StartedProgram& program) {
        bool sent = false;
        return program.awaitEnd(150s, [&] {
            if (!sent && fileText(program.outPath()).find(kStarted) != std::string::npos) {
                program.signal(SIGTERM);
                sent = true;
            }
        });
    }

    const XDisplay display_{1280, 1024};
    const TempDir discs_;
    const TempDir home_;
    const TempDir work_;
};

TEST_F(LauncherProgram, TypedDiscAndResolutionAreWrittenAndTheGameStarts) {
    const DiscImagePaths disc = buildRetailShapedDisc(discs_.path(), readFile(CX_GUEST_RETAIL_MISSION));
    StartedProgram program(launch({}));
    std::string failure;
    std::thread user([&] {
        const Deadline end = std::chrono::steady_clock::now() + 120s;
        failure = awaitScreenshot(end);
        if (!failure.empty()) {
            program.signal(SIGTERM);
            return;
        }
        try {
            // The path box of the Launch page, then the Settings page's resolution box; Enter leaves a box.
            const std::vector<std::string> window = {"search", "--name", "^" + kWindowTitle + "$", "windowfocus",
                                                     "--sync"};
            const auto at = [&](const std::vector<std::string>& action) {
                std::vector<std::string> call = window;
                call.insert(call.end(), action.begin(), action.end());
                xdotool(call);
            };
            at({"mousemove", "--window", "%1", "80", "196", "click", "1"});
            at({"type", "--delay", "20", disc.cue.string()});
            at({"key", "--delay", "50", "Return", "ctrl+Tab"});
            at({"mousemove", "--window", "%1", "80", "218", "click", "1"});
            at({"key", "ctrl+a"});
            at({"type", "--delay", "20", "1024x768"});
            at({"key", "Return"});
        } catch (const std::exception& error) {
            failure = error.what();
            program.signal(SIGTERM);
            return;
        }
        failure = pressEnterUntilStarted(program, end);
        if (!failure.empty()) {
            program.signal(SIGTERM);
        }
    });
    const ProgramRun run = endOnceStarted(program);
    user.join();
    ASSERT_EQ(failure, "") << run.out << run.err;
    EXPECT_NE(run.out.find(kStarted), std::string::npos) << run.out << run.err;

    // The picture holds the palette where the layout puts it: the selected Launch tab's border, the content
    // border, the banner's letters and the grid below the tabs.
    const std::optional<Rgba8Image> picture = readScreenshotBmp(readFile(work_ / "SCREENSHOT.BMP"));
    ASSERT_TRUE(picture.has_value());
    ASSERT_EQ(picture->width, 960);
    ASSERT_EQ(picture->height, 720);
    const auto colour = [&](int x, int y) {
        const Rgba8& p = picture->at(x, y);
        return (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
    };
    EXPECT_EQ(colour(100, 78), 0x5CFF54U);  // the selected tab's top border
    EXPECT_EQ(colour(24, 400), 0x34AA40U);  // the content's left border
    EXPECT_EQ(colour(935, 400), 0x34AA40U); // and its right one
    EXPECT_EQ(colour(2, 126), 0x0E2611U);   // the grid's first line
    EXPECT_EQ(colour(8, 126 + 32), 0x0E2611U);
    EXPECT_EQ(colour(8, 120), 0x030804U);   // nothing of the grid above it
    int banner = 0;
    for (int y = 16; y < 64; ++y) {
        for (int x = 28; x < 400; ++x) {
            banner += colour(x, y) == 0xECC45CU ? 1 : 0;
        }
    }
    EXPECT_GT(banner, 200) << "the banner's letters";

    const std::string settings = fileText(settingsFile());
    EXPECT_NE(settings.find("Image=" + disc.cue.string() + "\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Width=1024\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Height=768\n"), std::string::npos) << settings;
}

TEST_F(LauncherProgram, EndingTheLauncherStartsNothingAndWritesNothing) {
    StartedProgram program(launch({}));
    const std::string failure = awaitScreenshot(std::chrono::steady_clock::now() + 60s);
    // SIGTERM reaches SDL as its quit event, as the window's close box does.
    program.signal(SIGTERM);
    const ProgramRun run = program.awaitEnd(60s);
    ASSERT_EQ(failure, "") << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find(kStarted), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(settingsFile()));
}

TEST_F(LauncherProgram, AnUnwritableSettingsFileIsReportedAndTheGameStillStarts) {
    const DiscImagePaths disc = buildRetailShapedDisc(discs_.path(), readFile(CX_GUEST_RETAIL_MISSION));
    // A folder where the file should be: no write can replace it, whoever runs the test.
    std::filesystem::create_directories(settingsFile());
    StartedProgram program(launch({disc.cue.string()}));
    std::string failure;
    std::thread user([&] {
        // The first Enter starts and shows the warning, the next one dismisses it.
        failure = pressEnterUntilStarted(program, std::chrono::steady_clock::now() + 120s);
        if (!failure.empty()) {
            program.signal(SIGTERM);
        }
    });
    const ProgramRun run = endOnceStarted(program);
    user.join();
    ASSERT_EQ(failure, "") << run.out << run.err;
    EXPECT_NE(run.err.find("Settings not saved: The launcher settings could not be saved completely."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find(kStarted), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::is_directory(settingsFile()));
}

} // namespace
} // namespace cx::test
