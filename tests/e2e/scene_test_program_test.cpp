#include "platform/hal/gl/gl_display.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/machine/program_run.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>

// The real program's scene test on the retail-shaped disc: `corvane --no-launcher --scene-test` plays mission
// 0 from its boot to the scripted completion and ends with code 0, leaving its log.

namespace cx::test {
namespace {

TEST(SceneTestProgram, PlaysTheMissionToItsCompletionAndEndsWithZero) {
    std::string why;
    ASSERT_FALSE(ensureGlDisplay(why).empty()) << "no OpenGL 3.3 core context: " << why;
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
    };
    const ProgramRun run = runProgramToEnd(launch);
    EXPECT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::uint8_t> bytes = readFile(work.path() / "Corvane PC - scene test.log");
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
