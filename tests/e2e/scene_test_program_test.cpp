#include "app/window/x_display.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/machine/briefing_confirmation.h"
#include "support/machine/program_run.h"
#include "support/temp_dir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>

// The real program's scene test on the retail-shaped disc: `corvane --no-launcher --scene-test` plays mission
// 0 from its boot to the scripted completion and ends with code 0, leaving its log. It runs under a private X
// server, where F confirms the mission's briefing as a player would.

namespace cx::test {
namespace {

TEST(SceneTestProgram, PlaysTheMissionToItsCompletionAndEndsWithZero) {
    const XDisplay display(1920, 1080);
    const TempDir discs;
    const TempDir home;
    const TempDir work;
    const DiscImagePaths disc = buildRetailShapedDisc(discs.path(), readFile(CX_GUEST_RETAIL_MISSION));

    ProgramLaunch launch;
    launch.program = CX_CORVANE_PROGRAM;
    launch.arguments = {"--no-launcher", "--scene-test", disc.cue.string()};
    launch.workingFolder = work.path();
    launch.environment = {
        {"LOCALAPPDATA", home.path().string()},
        {"HOME", home.path().string()},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"CX_ERROR_BOXES", "0"},
        // The GL driver that SDL unloads at exit keeps allocations for the life of the process, which the
        // leak checker can no longer attribute; the program's own memory is checked by the in-process loop
        // tests.
        {"ASAN_OPTIONS", "detect_leaks=0"},
        {"DISPLAY", display.name()},
        {"SDL_VIDEODRIVER", "x11"},
    };
    const std::filesystem::path logPath = work.path() / "Corvane PC - scene test.log";
    std::string confirmation;
    std::thread player([&] {
        confirmation = confirmBriefing(
            [&](const std::vector<std::string>& arguments) {
                display.xdotool(arguments, work.path() / "xdotool.txt");
            },
            logPath, "Corvane PC - scene test", std::chrono::seconds(90));
    });
    const ProgramRun run = runProgramToEnd(launch);
    player.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(confirmation, "");

    const std::vector<std::uint8_t> bytes = readFile(logPath);
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_NE(log.find("Gameplay start: room="), std::string::npos) << log;
    EXPECT_NE(
        log.find("Presentation uses configured VSYNC/frame limit; gameplay remains deterministic at 20 Hz; "
                 "SPU streams at 120 Hz\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("Standalone movie entered: EOL/"), std::string::npos) << "no completion: " << log;
    // No error line: the platform layer's errors read "[Corvane] [<operation>] - ", the loop's name a
    // failure.
    for (const char* failure : {"] - ", "was rejected", "failed\n", "fault:", "regressed", "Cannot "}) {
        EXPECT_EQ(log.find(failure), std::string::npos) << failure << " in\n" << log;
    }
}

} // namespace
} // namespace cx::test
