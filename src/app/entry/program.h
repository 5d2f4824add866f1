#pragma once

#include "app/hosts/controller_bindings_persistence.h"
#include "app/hosts/host.h"
#include "app/settings/launcher_settings.h"
#include "app/settings/retail_cheat_flags.h"
#include "app/title/desktop_title_host.h"
#include "game/bindings/keyboard_mouse_bindings.h"
#include "game/language/language.h"

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace cx::game {
struct RetailDiscImage;
class MissionPackage;
} // namespace cx::game

namespace cx::platform {

// Exit codes of the program.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;            // an error escaped a step after the command line
inline constexpr int kExitUnsupportedDisc = 2;    // the disc is not the supported build
inline constexpr int kExitUsage = 64;             // a usage error or a refused request

// Everything the program's entry reaches outside itself, so that a test can run the whole start-up with its own
// launcher, boxes, streams and hosts. desktopProgramServices() gives the real ones but the launcher, which
// builds on this library: main puts the settings window in (src/launcher), and the one here asks nothing.
struct ProgramServices {
    // The settings window: may change every argument; false when it was closed without Start. It throws, with
    // the text to show, when it cannot be shown: the program then ends with kExitFailure.
    std::function<bool(LauncherSettings&, game::KeyboardMouseBindings&, game::Language&, std::filesystem::path&)>
        runLauncher;
    std::function<void(std::string_view text, std::string_view caption)> showErrorBox;
    std::function<game::RetailDiscImage(const std::filesystem::path&)> openDisc;
    std::function<bool()> hasCheatsMarkerFile;
    // The folder whose "locales/ru-zem" is the Russian pack folder: the executable's.
    std::function<std::filesystem::path()> executableDirectory;
    // The running program's file, whose name the texts that tell the user where to put things use.
    std::function<std::filesystem::path()> executablePath;

    std::function<std::unique_ptr<Host>(DesktopTitleHostArguments&&)> makeTitleHost;
    std::function<std::unique_ptr<Host>(std::string windowTitle, game::MissionPackage&& package,
                                        std::filesystem::path cuePath, const LauncherSettings& settings,
                                        const game::KeyboardMouseBindings& bindings, const RetailCheatFlags& cheats,
                                        ControllerBindingsCallback&& callback)>
        makeSceneHost;
    std::function<std::unique_ptr<Host>(std::string windowTitle, const LauncherSettings& settings)> makePlatformHost;

    std::ostream* out = nullptr; // the standard output stream when null
    std::ostream* err = nullptr; // the standard error stream when null
};

ProgramServices desktopProgramServices();

// The whole start-up of the program after the crash filter: settings from their defaults, launcher.ini and the
// command line (arguments excluding the program's name), the cheats gate, the launcher, the language pack, the
// disc and its build, then the host of the run mode, run once and destroyed. Returns the exit code; every
// failure is reported here (the stream and the error box), nothing escapes.
int runProgram(std::span<const char* const> arguments, ProgramServices& services);

// A launcher that asks nothing, for tests of the start-up. It fills an empty disc
// image path from launcher.ini's [Game] Image, answers Start and writes nothing.
bool runNonInteractiveLauncher(LauncherSettings& settings, game::KeyboardMouseBindings& bindings,
                               game::Language& language, std::filesystem::path& cuePath);

} // namespace cx::platform
