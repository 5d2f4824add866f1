// The real program in Portuguese and Russian on the retail-shaped disc, as a player starts it: with the packs
// the build puts beside it, and with a pack of the test's own whose strings.tsv translates the briefing's
// prompt, which the briefing page then shows in place of the English one.

#include "app/window/x_display.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/machine/briefing_confirmation.h"
#include "support/machine/key_presses.h"
#include "support/machine/program_run.h"
#include "support/render/screenshot_bmp.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cx::test {
namespace {

constexpr const char* kWindowTitle = "Corvane PC - scene test";
const std::string kBriefingStarted = "Mission briefing: retail transition and gameplay preload started\n";

// Where the briefing's prompt stands: its row of glyphs (guest rows 218 to 226 of 240, below the page's
// frame, where nothing else is drawn), as the columns its ink spans in a screenshot. The prompt pulses, so
// only a picture taken while it is bright counts.
struct PromptInk {
    int left = -1;
    int right = -1;
    int pixels = 0;
    int brightest = 0;
};

PromptInk promptInk(const Rgba8Image& image) {
    const double scale = image.height / 240.0;
    PromptInk ink;
    for (int y = static_cast<int>(218 * scale); y < static_cast<int>(226 * scale) && y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const Rgba8& pixel = image.at(x, y);
            const int level = std::max({pixel[0], pixel[1], pixel[2]});
            ink.brightest = std::max(ink.brightest, level);
            if (level >= 40) {
                ink.left = ink.left < 0 ? x : std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ++ink.pixels;
            }
        }
    }
    return ink;
}

struct LanguageRun {
    ProgramRun run;
    std::string failure; // empty when the player's part went through
    std::string log;
    std::optional<PromptInk> prompt; // when a screenshot was asked for
};

// Runs the scene test on the retail-shaped disc with the switches. With files, the program runs from a copy
// in a folder of its own that holds them (and none of the build's packs). Without promptShot the briefing is
// confirmed as a player does and the mission plays to its end; with it, F12 is pressed on the briefing page
// until its screenshot shows the prompt bright, and the program is then closed as a desktop closes it.
LanguageRun runInLanguage(const std::vector<std::string>& switches,
                          const std::map<std::string, std::string>& files, bool promptShot) {
    const XDisplay display(1920, 1080);
    const TempDir discs;
    const TempDir home;
    const TempDir work;
    const TempDir installed;
    const DiscImagePaths disc =
        buildMissionDisc(discs.path(), retailShapedMissionDisc(readFile(CX_GUEST_RETAIL_MISSION)));
    ProgramLaunch launch;
    launch.program = CX_CORVANE_PROGRAM;
    launch.arguments = {"--no-launcher"};
    launch.arguments.insert(launch.arguments.end(), switches.begin(), switches.end());
    launch.arguments.insert(launch.arguments.end(), {"--scene-test", disc.cue.string()});
    if (!files.empty()) {
        launch.program = installed.path() / "corvane";
        std::filesystem::copy_file(CX_CORVANE_PROGRAM, launch.program);
        for (const auto& [name, text] : files) {
            std::filesystem::create_directories((installed.path() / name).parent_path());
            writeFile(installed.path() / name, text);
        }
    }
    launch.workingFolder = work.path();
    launch.environment = environmentOnDisplay(home.path(), display.name());
    const std::filesystem::path logPath = work.path() / (std::string(kWindowTitle) + ".log");
    const std::filesystem::path screenshot = work.path() / "SCREENSHOT.BMP";
    const std::filesystem::path shotTaken = work.path() / "shot-taken.txt";
    if (promptShot) {
        launch.terminateWhen = ProgramLaunch::Terminate{shotTaken, "taken"};
    }

    LanguageRun result;
    std::thread player([&] {
        const XdotoolCall xdotool = [&](const std::vector<std::string>& arguments) {
            display.xdotool(arguments, work.path() / "xdotool.txt");
        };
        const Deadline end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        if (promptShot) {
            LogFollower log(logPath);
            if (!log.awaitLine(kBriefingStarted, end)) {
                result.failure = "the log never showed the briefing's start";
                return;
            }
            result.failure = pressKeyUntil(
                xdotool, kWindowTitle, "F12",
                [&] {
                    std::error_code missing;
                    if (!std::filesystem::is_regular_file(screenshot, missing)) {
                        return false;
                    }
                    const std::optional<Rgba8Image> image = readScreenshotBmp(readFile(screenshot));
                    if (!image) {
                        return false;
                    }
                    const PromptInk ink = promptInk(*image);
                    if (ink.brightest < 150 || ink.pixels < 40) {
                        return false;
                    }
                    result.prompt = ink;
                    return true;
                },
                end, "no screenshot showed the briefing's prompt");
            writeFile(shotTaken, std::string_view("taken"));
            return;
        }
        result.failure = confirmBriefing(xdotool, logPath, kWindowTitle, std::chrono::seconds(90));
    });
    // A program that outlives its limit throws here: the player is still joined before the failure is told.
    std::string ended;
    try {
        result.run = runProgramToEnd(launch);
    } catch (const std::exception& error) {
        ended = error.what();
    }
    player.join();
    if (!ended.empty()) {
        result.failure = ended;
    }
    const std::vector<std::uint8_t> bytes = readFile(logPath);
    result.log.assign(bytes.begin(), bytes.end());
    return result;
}

// Each language starts with the pack the build ships beside the program and plays the mission to its end.
void expectMissionPlayedIn(const char* language) {
    const LanguageRun scene = runInLanguage({language}, {}, false);
    EXPECT_EQ(scene.run.exitCode, 0) << language << "\n" << scene.run.err;
    EXPECT_EQ(scene.failure, "") << language;
    EXPECT_NE(scene.log.find("Gameplay end: result=completed guest-frame="), std::string::npos)
        << language << "\n"
        << scene.log;
}

TEST(LanguageProgram, PortugueseStartsWithTheShippedPack) {
    expectMissionPlayedIn("--language=pt");
}

TEST(LanguageProgram, RussianStartsWithTheShippedPack) {
    expectMissionPlayedIn("--language=ru");
}

// A pack of the user's whose strings.tsv translates the prompt: the briefing page shows the Portuguese
// prompt, which spans other columns than the English one does. The page ends its prompt at a fixed column,
// so the longer text starts further left. Both runs end on the briefing page, once the picture is taken.
TEST(LanguageProgram, ATranslatedBriefingPromptReplacesTheEnglishOneOnThePage) {
    const LanguageRun english = runInLanguage({}, {}, true);
    ASSERT_EQ(english.failure, "") << english.log;
    ASSERT_TRUE(english.prompt.has_value());

    const LanguageRun portuguese =
        runInLanguage({"--language=pt"},
                      {{"locales/pt-br/strings.tsv",
                        "# the test's own pack\nPress %x to continue\tPressione %x para seguir "
                        "com a missão agora mesmo\n"}},
                      true);
    ASSERT_EQ(portuguese.failure, "") << portuguese.log;
    ASSERT_TRUE(portuguese.prompt.has_value());
    EXPECT_LT(portuguese.prompt->left, english.prompt->left - 100);
    EXPECT_NEAR(portuguese.prompt->right, english.prompt->right, 8);
    EXPECT_GT(portuguese.prompt->pixels, english.prompt->pixels);
}

} // namespace
} // namespace cx::test
