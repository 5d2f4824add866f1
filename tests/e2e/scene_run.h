#pragma once

// One run of the real program's scene test on the retail-shaped disc under a private X server, the briefing
// confirmed as a player would: its exit, its log and the picture it saved.

#include "app/window/x_display.h"
#include "support/disc/retail_shaped_disc.h"
#include "support/machine/briefing_confirmation.h"
#include "support/machine/program_run.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cx::test {

struct SceneRun {
    ProgramRun run;
    std::filesystem::path program; // the program that ran
    std::string confirmation; // empty when the briefing was confirmed
    std::string log;
    std::vector<std::uint8_t> screenshot; // SCREENSHOT.BMP of the working folder; empty without one
    std::string afterBriefing;            // what went wrong in the request's afterBriefing; empty when nothing
    std::vector<std::uint8_t> sound;      // what the program played, as the wave writer left it; empty without
};

// The folders of a scene run: the program's working folder (its log and screenshot) and its home (its
// launcher.ini below CorvanePC).
struct SceneFolders {
    std::filesystem::path work;
    std::filesystem::path home;
};

struct SceneRequest {
    std::map<std::string, std::optional<std::string>> environment; // beside the test's own
    std::string_view launcherIni;                                  // none when empty
    // A mission switch ("--mission=N") needs the cheats marker beside the program: the program then runs
    // from a copy in a folder of its own that holds the marker.
    std::string missionSwitch;
    std::uint32_t roomSurplus = 0; // the rooms beyond its level's that mission 0's guest reports (a fault)
    std::vector<std::string> switches; // more of the program's switches, given after --no-launcher
    // Run from a copy in a folder of its own, without the assets that the build puts beside the program.
    bool programAlone = false;
    // Files beside the program, by their paths relative to its folder: the program then runs from a copy in a
    // folder of its own.
    std::map<std::string, std::vector<std::uint8_t>> besideProgram;
    // What the player does once the briefing is confirmed, on the player's thread while the mission runs;
    // returns what went wrong, empty when nothing did.
    std::function<std::string(const XdotoolCall&, const SceneFolders&)> afterBriefing;
};

// Runs the scene test as asked, confirming the briefing as a player would.
inline SceneRun runSceneTest(const SceneRequest& request = {}) {
    const XDisplay display(1920, 1080);
    const TempDir discs;
    const TempDir home;
    const TempDir work;
    const TempDir installed;
    if (!request.launcherIni.empty()) {
        std::filesystem::create_directories(home.path() / "CorvanePC");
        writeFile(home.path() / "CorvanePC" / "launcher.ini", request.launcherIni);
    }
    const DiscImagePaths disc = buildMissionDisc(
        discs.path(),
        withRoomSurplus(retailShapedMissionDisc(readFile(CX_GUEST_RETAIL_MISSION)), request.roomSurplus));

    ProgramLaunch launch;
    launch.program = CX_CORVANE_PROGRAM;
    launch.arguments = {"--no-launcher", "--scene-test", disc.cue.string()};
    launch.arguments.insert(launch.arguments.begin() + 1, request.switches.begin(), request.switches.end());
    if (!request.missionSwitch.empty() || request.programAlone || !request.besideProgram.empty()) {
        launch.program = installed.path() / "corvane";
        std::filesystem::copy_file(CX_CORVANE_PROGRAM, launch.program);
    }
    if (!request.missionSwitch.empty()) {
        writeFile(installed.path() / "corvane_cheats", std::string_view());
        launch.arguments.insert(launch.arguments.begin() + 1, request.missionSwitch);
    }
    for (const auto& [name, bytes] : request.besideProgram) {
        std::filesystem::create_directories((installed.path() / name).parent_path());
        writeFile(installed.path() / name, bytes);
    }
    launch.workingFolder = work.path();
    launch.environment = environmentOnDisplay(home.path(), display.name());
    for (const auto& [name, value] : request.environment) {
        launch.environment[name] = value;
    }
    const std::filesystem::path logPath = work.path() / "Corvane PC - scene test.log";
    SceneRun scene;
    scene.program = launch.program;
    std::thread player([&] {
        const XdotoolCall xdotool = [&](const std::vector<std::string>& arguments) {
            display.xdotool(arguments, work.path() / "xdotool.txt");
        };
        scene.confirmation = confirmBriefing(xdotool, logPath, "Corvane PC - scene test", std::chrono::seconds(90));
        if (scene.confirmation.empty() && request.afterBriefing) {
            scene.afterBriefing = request.afterBriefing(xdotool, {work.path(), home.path()});
        }
    });
    scene.run = runProgramToEnd(launch);
    player.join();
    const std::vector<std::uint8_t> bytes = readFile(logPath);
    scene.log.assign(bytes.begin(), bytes.end());
    if (std::filesystem::exists(home.path() / kProgramSoundFile)) {
        scene.sound = readFile(home.path() / kProgramSoundFile);
    }
    if (std::filesystem::exists(work.path() / "SCREENSHOT.BMP")) {
        scene.screenshot = readFile(work.path() / "SCREENSHOT.BMP");
    }
    return scene;
}

} // namespace cx::test
