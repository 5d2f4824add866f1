// The real program, run as a user runs it: arguments, environment and files in, exit code, the texts on its
// streams and the files it writes out. launcher.ini is looked for in a temporary folder (LOCALAPPDATA), error
// boxes are off (CX_ERROR_BOXES=0), and the discs are written at test time.

#include "app/entry/command_line.h"
#include "app/window/x_display.h"
#include "platform/hal/gl/gl_display.h"
#include "support/disc/mission_disc_builder.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/machine/briefing_confirmation.h"
#include "support/machine/program_run.h"
#include "support/temp_dir.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>

namespace cx::test {
namespace {

const std::string kDiscRequired =
    "No game image was selected. Choose the CUE file from the original Corvane USA v1.1 disc image.\n";
// The refusal names the running file: the tests run the program as "corvane".
const std::string kRestricted =
    "Mission and inventory overrides require an empty corvane_cheats file beside corvane.\n";
const std::string kUnsupported = "Unsupported disc build: Use Corvane USA v1.1 (QXUS-61738) in BIN/CUE format.\n";
const std::string kPortugueseMissing =
    "O pacote de texto PT-BR (locales\\pt-br\\strings.tsv) nao foi encontrado.\n";

std::string usage() {
    std::ostringstream text;
    platform::printUsage(text);
    return text.str();
}

struct Discs {
    TempDir folder;
    DiscImagePaths retail;
    DiscImagePaths retailMode1;
    DiscImagePaths otherVolume;
};

const Discs& discs() {
    static const Discs* made = [] {
        auto* discs = new Discs;
        const std::vector<std::uint8_t> program = readFile(CX_GUEST_RETAIL_MISSION);
        discs->retail = buildRetailShapedDisc(discs->folder.path(), program);
        discs->retailMode1 =
            buildRetailShapedDisc(discs->folder.path(), program, DiscTrackMode::Mode1_2352, "corvane-mode1");
        MissionDiscContent other = retailShapedMissionDisc(program);
        other.volumeId = "CXOTHER";
        discs->otherVolume =
            buildMissionDisc(discs->folder.path(), other, DiscTrackMode::Mode2_2352, "other");
        return discs;
    }();
    return *made;
}

class CorvaneProgram : public ::testing::Test {
protected:
    ProgramRun run(std::vector<std::string> arguments, std::filesystem::path program = CX_CORVANE_PROGRAM) {
        ProgramLaunch launch;
        launch.program = std::move(program);
        launch.arguments = std::move(arguments);
        launch.workingFolder = work_.path();
        launch.environment = environment_;
        launch.terminateWhen = terminateWhen_;
        return runProgramToEnd(launch);
    }

    // Runs the scene test on the disc under a private X server, confirming its briefing as a player would;
    // what went wrong in confirming is left in confirmation (empty when it was confirmed).
    ProgramRun runSceneTest(const DiscImagePaths& disc, std::string& confirmation) {
        const XDisplay display(1920, 1080);
        environment_["DISPLAY"] = display.name();
        environment_["SDL_VIDEODRIVER"] = "x11";
        // The GL driver that SDL unloads at exit keeps allocations for the life of the process, which the
        // leak checker can no longer attribute.
        environment_["ASAN_OPTIONS"] = "detect_leaks=0";
        std::thread player([&] {
            confirmation = confirmBriefing(
                [&](const std::vector<std::string>& arguments) {
                    display.xdotool(arguments, work_.path() / "xdotool.txt");
                },
                sceneTestLog(), "Corvane PC - scene test", std::chrono::seconds(90));
        });
        ProgramRun result = run({"--no-launcher", "--scene-test", disc.cue.string()});
        player.join();
        return result;
    }

    std::filesystem::path sceneTestLog() const { return work_.path() / "Corvane PC - scene test.log"; }

    // A copy of the program in a folder of its own, without the language packs the build puts beside it.
    std::filesystem::path programWithoutPacks() {
        const std::filesystem::path copy = alone_.path() / "corvane";
        if (!std::filesystem::exists(copy)) {
            std::filesystem::copy_file(CX_CORVANE_PROGRAM, copy);
        }
        return copy;
    }

    void writeLauncherIni(std::string_view text) {
        std::filesystem::create_directories(home_.path() / "CorvanePC");
        writeFile(home_.path() / "CorvanePC" / "launcher.ini", text);
    }

    TempDir home_;
    TempDir work_;
    TempDir alone_;
    std::map<std::string, std::optional<std::string>> environment_{
        {"LOCALAPPDATA", home_.path().string()},
        {"HOME", home_.path().string()},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"CX_ERROR_BOXES", "0"},
    };
    std::optional<ProgramLaunch::Terminate> terminateWhen_;
};

TEST_F(CorvaneProgram, RefusedRequestsEndWithSixtyFourAndTheirText) {
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
        bool withoutPacks = false;
    };
    const Case cases[] = {
        {{"--no-launcher"}, kDiscRequired},
        {{"--mission=21", "game.cue"}, "Mission must be a retail number from 1 to 20.\n" + usage()},
        {{"--mission=2", "game.cue"}, kRestricted},
        {{"--language=pt", "--no-launcher", "game.cue"}, kPortugueseMissing, true},
        {{"--locale=pt-br", "game.cue"}, usage()},
    };
    for (const Case& c : cases) {
        const ProgramRun result = c.withoutPacks ? run(c.arguments, programWithoutPacks()) : run(c.arguments);
        EXPECT_EQ(result.exitCode, 64) << c.arguments.front() << "\n" << result.err;
        EXPECT_EQ(result.err, c.err) << c.arguments.front();
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(CorvaneProgram, ReadsTheLanguageOfItsSettingsFile) {
    writeLauncherIni("[Game]\nLocale=2\n");
    const ProgramRun result = run({"--no-launcher", "game.cue"}, programWithoutPacks());
    EXPECT_EQ(result.exitCode, 64);
    EXPECT_EQ(result.err, kPortugueseMissing);
    // With the packs the build ships, the language starts and the program goes on to the disc.
    const ProgramRun shipped = run({"--no-launcher", "game.cue"});
    EXPECT_EQ(shipped.err, "corvane: Cannot open CUE file: game.cue\n");
}

TEST_F(CorvaneProgram, HelpPrintsTheUsageOnTheStandardOutputAndEndsWithZero) {
    for (const char* help : {"--help", "-h"}) {
        const ProgramRun asked = run({help});
        EXPECT_EQ(asked.exitCode, 0) << help << "\n" << asked.err;
        EXPECT_EQ(asked.out, usage()) << help;
        EXPECT_EQ(asked.err, "") << help;
    }
    // Help wins over the rest of a valid command line: nothing is opened.
    const ProgramRun withDisc = run({"--no-launcher", "--scene-test", "missing.cue", "--help"});
    EXPECT_EQ(withDisc.exitCode, 0) << withDisc.err;
    EXPECT_EQ(withDisc.out, usage());
    // A wrong option still keeps the error stream and 64.
    const ProgramRun wrong = run({"--bogus"});
    EXPECT_EQ(wrong.exitCode, 64);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, usage());
}

TEST_F(CorvaneProgram, DiscsThatCannotBePlayedEndWithTheirCode) {
    const ProgramRun missing = run({"--no-launcher", (work_.path() / "missing.cue").string()});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              "corvane: Cannot open CUE file: " + (work_.path() / "missing.cue").string() + "\n");

    const ProgramRun other = run({"--no-launcher", "--platform-test", discs().otherVolume.cue.string()});
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_EQ(other.err, kUnsupported);

    // The disc is recognised, but a mission cannot be served from a MODE1 copy.
    const ProgramRun mode1 = run({"--no-launcher", "--scene-test", discs().retailMode1.cue.string()});
    EXPECT_EQ(mode1.exitCode, 1);
    EXPECT_EQ(mode1.err.rfind("corvane: ", 0), 0u) << mode1.err;
    EXPECT_EQ(mode1.out, "Disc verified. Starting native scene test at mission 1: Subway [SUBWAY].\n");
}

// run.sh from another folder: the program runs in the caller's folder, so a relative disc path is found and
// the logs land there, not in the checkout. The checkout is a copy of the two scripts with the built program
// where the release build puts it, and a cmake on the PATH that has nothing left to build.
TEST_F(CorvaneProgram, RunScriptRunsTheProgramInTheCallersFolder) {
    const TempDir checkout;
    std::filesystem::create_directories(checkout / "tools");
    std::filesystem::create_directories(checkout / "build" / "release");
    std::filesystem::copy_file(CX_RUN_SCRIPT, checkout / "run.sh");
    std::filesystem::copy_file(CX_SETUP_SCRIPT, checkout / "tools" / "setup.sh");
    std::filesystem::create_symlink(CX_CORVANE_PROGRAM, checkout / "build" / "release" / "corvane");
    const TempDir tools;
    writeFile(tools / "cmake", std::string_view("#!/bin/sh\nexit 0\n"));
    std::filesystem::permissions(tools / "cmake", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    environment_["PATH"] = tools.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");

    std::filesystem::create_directories(work_.path() / "discs");
    std::filesystem::copy_file(discs().otherVolume.cue, work_.path() / "discs" / "other.cue");
    std::filesystem::copy_file(discs().otherVolume.bin, work_.path() / "discs" / discs().otherVolume.bin.filename());

    // The sheet was opened and its disc read: another build's is refused with its own code.
    const ProgramRun result = run({(checkout / "run.sh").string(), "--no-launcher", "discs/other.cue"}, "/bin/bash");
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_EQ(result.err, kUnsupported);
    for (const auto& entry : std::filesystem::directory_iterator(checkout.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind("Corvane PC", 0), std::string::npos) << entry.path();
    }
}

TEST_F(CorvaneProgram, WithoutADisplayTheLauncherFailsWithOne) {
    // Closing the window ends with 0; a window that cannot be made is a failure, and says so.
    writeLauncherIni("[Game]\nImage=" + discs().otherVolume.cue.string() + "\n");
    environment_["DISPLAY"] = std::nullopt;
    environment_["WAYLAND_DISPLAY"] = std::nullopt;
    environment_["SDL_VIDEODRIVER"] = "x11";
    const ProgramRun result = run({});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "The launcher window could not be created.\n");
}

TEST_F(CorvaneProgram, TheCheatsMarkerBesideTheProgramOpensTheOverrides) {
    const TempDir installed;
    const std::filesystem::path program = installed / "corvane";
    std::filesystem::copy_file(CX_CORVANE_PROGRAM, program);
    writeFile(installed / "corvane_cheats", std::string_view());

    // Past the gate: the missing disc image is what stops it now.
    const std::filesystem::path missing = work_.path() / "missing.cue";
    const ProgramRun allowed = run({"--no-launcher", "--mission=1", missing.string()}, program);
    EXPECT_EQ(allowed.exitCode, 1) << allowed.err;
    EXPECT_EQ(allowed.err, "corvane: Cannot open CUE file: " + missing.string() + "\n");

    const ProgramRun platform =
        run({"--no-launcher", "--mission=1", "--platform-test", missing.string()}, program);
    EXPECT_EQ(platform.exitCode, 64);
    EXPECT_EQ(platform.err, "Mission selection requires --game, --title-test or --scene-test.\n" + usage());
}

TEST_F(CorvaneProgram, WithoutOpenGlThePlatformTestEndsWithOne) {
    environment_["SDL_VIDEODRIVER"] = "dummy";
    const ProgramRun result = run({"--no-launcher", "--platform-test", discs().retail.cue.string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("corvane: Cannot initialise the platform layer\n"), std::string::npos)
        << result.err;
}

class CorvaneProgramOnGl : public CorvaneProgram {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_FALSE(ensureGlDisplay(why).empty()) << "no OpenGL 3.3 core context: " << why;
    }
};

TEST_F(CorvaneProgramOnGl, ThePlatformTestRunsUntilItIsClosedAndLeavesItsLog) {
    const std::string started = "Disc verified. Starting Desktop platform test; close the window to exit.\n";
    // The log's first lines reach its file when the first frame begins: the window is up then.
    const std::filesystem::path logPath = work_.path() / "Corvane PC - platform test.log";
    terminateWhen_ = ProgramLaunch::Terminate{logPath, "[Corvane] Initialising renderer"};
    const ProgramRun result = run({"--no-launcher", "--platform-test", discs().retail.cue.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The log's lines follow on the console.
    EXPECT_EQ(result.out.rfind(started, 0), 0u) << result.out;

    const std::vector<std::uint8_t> bytes = readFile(logPath);
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find("[Corvane] Initialising renderer"), std::string::npos) << log;
    const std::string closed = "---- LOG CLOSED ----\n";
    ASSERT_GE(log.size(), closed.size());
    EXPECT_EQ(log.substr(log.size() - closed.size()), closed);
}

// With no display named SDL goes on with a driver that shows nothing, where the game would run unseen until
// killed: the program ends with 1 and says why, and an empty SDL_VIDEODRIVER asks for nothing. Asked for
// through SDL_VIDEODRIVER, the same driver runs the game, as the GL tests run it.
TEST_F(CorvaneProgramOnGl, WithoutADisplayItEndsWithOneUnlessTheUserAskedForADriverThatShowsNothing) {
    const std::string noDisplay =
        "corvane: No display is available: set DISPLAY or WAYLAND_DISPLAY to run the game window.\n";
    const std::filesystem::path logPath = work_.path() / "Corvane PC - platform test.log";
    environment_["DISPLAY"] = std::nullopt;
    environment_["WAYLAND_DISPLAY"] = std::nullopt;
    // Logged once the window has its GL context: a run that gets that far is closed as a desktop closes it.
    terminateWhen_ = ProgramLaunch::Terminate{logPath, "[Corvane] *Video adapter: "};
    struct Case {
        std::optional<std::string> driver; // SDL_VIDEODRIVER
        bool runs;
    };
    const Case cases[] = {{std::nullopt, false}, {"", false}, {"offscreen", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver ? "SDL_VIDEODRIVER=" + *c.driver : "SDL_VIDEODRIVER unset");
        environment_["SDL_VIDEODRIVER"] = c.driver;
        const ProgramRun result = run({"--no-launcher", "--platform-test", discs().retail.cue.string()});
        const std::vector<std::uint8_t> bytes = readFile(logPath);
        const std::string log(bytes.begin(), bytes.end());
        if (c.runs) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err.find(noDisplay), std::string::npos) << result.err;
        } else {
            EXPECT_EQ(result.exitCode, 1) << result.err;
            // What SDL's other drivers print as they fail comes first.
            EXPECT_TRUE(result.err.ends_with(noDisplay)) << result.err;
            EXPECT_NE(log.find("[Corvane] [Hal_Initialise] - The video driver offscreen shows no window\n"),
                      std::string::npos)
                << log;
            EXPECT_EQ(log.find("[Corvane] *Video adapter: "), std::string::npos) << log;
        }
    }
}

TEST_F(CorvaneProgramOnGl, TheCampaignStartsAtItsFirstMission) {
    const std::string started = "Disc verified. Starting campaign at mission 1: Subway [SUBWAY].\n";
    terminateWhen_ =
        ProgramLaunch::Terminate{work_.path() / "Corvane PC.log", "[Corvane] Initialising renderer"};
    const ProgramRun result = run({"--no-launcher", discs().retail.cue.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind(started, 0), 0u) << result.out;
}

// The scene test starts its mission behind the briefing: the preload runs under the page, F confirms it once
// the page takes a press, and the mission plays to its end.
TEST_F(CorvaneProgram, TheSceneTestEntersItsMissionThroughTheConfirmedBriefing) {
    std::string confirmation;
    const ProgramRun result = runSceneTest(discs().retail, confirmation);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(confirmation, "");

    const std::vector<std::uint8_t> bytes = readFile(sceneTestLog());
    const std::string log(bytes.begin(), bytes.end());
    const std::size_t started =
        log.find("Mission briefing: retail transition and gameplay preload started\n");
    const std::size_t preloaded = log.find("Mission briefing: gameplay preload complete\n");
    const std::size_t confirmed = log.find("Mission briefing confirmed; entering gameplay\n");
    const std::size_t gameplay = log.find("Gameplay start: room=");
    const std::size_t ending = log.find("Standalone movie entered: EOL/");
    ASSERT_NE(started, std::string::npos) << log;
    ASSERT_NE(preloaded, std::string::npos) << log;
    ASSERT_NE(confirmed, std::string::npos) << log;
    ASSERT_NE(gameplay, std::string::npos) << log;
    ASSERT_NE(ending, std::string::npos) << "no completion: " << log;
    EXPECT_LT(started, preloaded);
    EXPECT_LT(preloaded, confirmed);
    EXPECT_LT(confirmed, gameplay);
    EXPECT_LT(gameplay, ending);
}

} // namespace
} // namespace cx::test
