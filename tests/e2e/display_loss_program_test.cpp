#include "app/window/x_display.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/machine/briefing_confirmation.h"
#include "support/machine/key_presses.h"
#include "support/machine/program_run.h"
#include "support/temp_dir.h"

#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// The real program when its X server goes away under it, as at a logout, where the desktop sends SIGTERM and
// the server ends in the same moment. Whichever the program notices first, it ends: with 1 for the lost
// display (its one line on the standard error stream), with 0 for the signal, and it never spins on the dead
// connection. Each run has a private X server of its own, plays the retail-shaped disc, and waits for the
// program's log to show the screen before the server or the program is ended.

namespace cx::test {
namespace {

using namespace std::chrono_literals;

const std::string kDisplayLost = "[Corvane] [X11] - Display connection lost\n";
const std::string kTitleTest = "Corvane PC - title test";
const std::string kSceneTest = "Corvane PC - scene test";

// What ends the run: the desktop's SIGTERM, the X server's end (SIGKILL), or both at once.
enum class Ending { SignalAndDisplayLost, SignalAlone, DisplayLostAlone };

// Where the program is when its run is ended.
enum class Screen { TitleMenu, DifficultyList, MissionBriefing, Gameplay };

const char* screenName(Screen screen) {
    switch (screen) {
    case Screen::TitleMenu:
        return "the title menu";
    case Screen::DifficultyList:
        return "the difficulty list";
    case Screen::MissionBriefing:
        return "the mission briefing";
    case Screen::Gameplay:
        return "gameplay";
    }
    return "";
}

const DiscImagePaths& disc() {
    static const TempDir folder;
    static const DiscImagePaths paths =
        buildRetailShapedDisc(folder.path(), readFile(CX_GUEST_RETAIL_MISSION));
    return paths;
}

// Brings the program to the screen on a display of its own, as a player at its keyboard would.
std::string reachScreen(Screen screen, const XDisplay& display, LogFollower& log, const std::string& window,
                        const std::filesystem::path& xdotoolLog, Deadline end) {
    const XdotoolCall xdotool = [&](const std::vector<std::string>& arguments) {
        display.xdotool(arguments, xdotoolLog);
    };
    switch (screen) {
    case Screen::TitleMenu:
        return log.awaitLine("Title menu screen: Main Menu\n", end) ? "" : "the title menu never showed";
    case Screen::DifficultyList:
        if (!log.awaitLine("Title menu screen: Main Menu\n", end)) {
            return "the title menu never showed";
        }
        // F (Interact) on NEW, where the cursor starts.
        return pressKeyUntil(
            xdotool, window, "f", [&] { return log.holds("Title menu screen: Difficulty\n"); }, end,
            "the difficulty list never showed");
    case Screen::MissionBriefing:
        return log.awaitLine("Mission briefing: retail transition and gameplay preload started\n", end)
                   ? ""
                   : "the briefing never showed";
    case Screen::Gameplay: {
        std::string failure = confirmBriefing(xdotool, log, window, end);
        if (failure.empty() && !log.awaitLine("Gameplay start: room=", end)) {
            failure = "gameplay never started";
        }
        return failure;
    }
    }
    return "no such screen";
}

// One run of the program brought to the screen and ended there. Returns what went wrong, empty when the
// program ended as it should.
std::string endOnce(Screen screen, Ending ending) {
    XDisplay display(1280, 720);
    const TempDir home;
    const TempDir work;
    const bool title = screen == Screen::TitleMenu || screen == Screen::DifficultyList;
    const std::string& window = title ? kTitleTest : kSceneTest;

    ProgramLaunch launch;
    launch.program = CX_CORVANE_PROGRAM;
    launch.arguments = {"--no-launcher", title ? "--title-test" : "--scene-test", disc().cue.string()};
    launch.workingFolder = work.path();
    launch.environment = environmentOnDisplay(home.path(), display.name());
    StartedProgram program(launch);
    LogFollower log(work.path() / (window + ".log"));
    const std::string reached =
        reachScreen(screen, display, log, window, work.path() / "xdotool.txt", Deadline::clock::now() + 90s);
    if (!reached.empty()) {
        program.signal(SIGKILL);
        const ProgramRun run = program.awaitEnd(30s);
        return reached + " (exit " + std::to_string(run.exitCode) + ", signal " +
               std::to_string(run.signalNumber) + ", standard error: " + run.err + "):\n" + log.text();
    }

    switch (ending) {
    case Ending::SignalAndDisplayLost:
        program.signal(SIGTERM);
        display.kill();
        break;
    case Ending::SignalAlone:
        program.signal(SIGTERM);
        break;
    case Ending::DisplayLostAlone:
        display.kill();
        break;
    }
    ProgramRun run;
    try {
        // Far more than an ending takes even under the sanitizers; a program that spins is killed here.
        run = program.awaitEnd(30s);
    } catch (const std::exception& error) {
        return std::string("it did not end: ") + error.what();
    }

    const std::string ended = "exit " + std::to_string(run.exitCode) + ", signal " +
                              std::to_string(run.signalNumber) + ", standard error:\n" + run.err;
    const bool lost = run.exitCode == 1 && run.err == kDisplayLost;
    const bool signalled = run.exitCode == 0 && run.err.empty();
    switch (ending) {
    case Ending::SignalAndDisplayLost:
        if (!lost && !signalled) {
            return "it ended wrongly: " + ended;
        }
        break;
    case Ending::SignalAlone:
        if (!signalled) {
            return "SIGTERM did not end it with 0: " + ended;
        }
        break;
    case Ending::DisplayLostAlone:
        if (!lost) {
            return "the lost display did not end it with 1: " + ended;
        }
        if (!log.holds(kDisplayLost)) {
            return "the log does not name the lost display:\n" + log.text();
        }
        break;
    }
    return {};
}

// A logout again and again on the same screen: the program once went on spinning on some of them, where its
// way out waited on the dead connection for an event the server would never send. Returns the first run that
// went wrong, empty when none did.
std::string endRepeatedly(Screen screen) {
    constexpr int kRuns = 20;
    for (int run = 1; run <= kRuns; ++run) {
        const std::string failure = endOnce(screen, Ending::SignalAndDisplayLost);
        if (!failure.empty()) {
            return "run " + std::to_string(run) + ": " + failure;
        }
    }
    return {};
}

TEST(DisplayLossProgram, ALogoutOnTheTitleMenuEndsTheProgramEveryTime) {
    EXPECT_EQ(endRepeatedly(Screen::TitleMenu), "");
}

TEST(DisplayLossProgram, ALogoutInTheDifficultyListEndsTheProgramEveryTime) {
    EXPECT_EQ(endRepeatedly(Screen::DifficultyList), "");
}

TEST(DisplayLossProgram, ALogoutInAMissionEndsTheProgram) {
    for (const Screen screen : {Screen::MissionBriefing, Screen::Gameplay}) {
        EXPECT_EQ(endOnce(screen, Ending::SignalAndDisplayLost), "") << screenName(screen);
    }
}

// Each cause alone, on a screen of each kind: the signal ends with 0, the lost display with 1.
TEST(DisplayLossProgram, TheSignalAloneEndsWithZeroAndTheLostDisplayAloneWithOne) {
    for (const Screen screen : {Screen::TitleMenu, Screen::DifficultyList, Screen::MissionBriefing}) {
        EXPECT_EQ(endOnce(screen, Ending::SignalAlone), "") << screenName(screen);
        EXPECT_EQ(endOnce(screen, Ending::DisplayLostAlone), "") << screenName(screen);
    }
}

} // namespace
} // namespace cx::test
