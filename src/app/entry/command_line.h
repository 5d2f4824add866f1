#pragma once

#include "app/settings/launcher_settings.h"
#include "game/language/language.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <span>
#include <string_view>
#include <vector>

namespace cx::platform {

// What the program runs: 0 the campaign (title menu, then missions), 1 the title test (the campaign's host under
// its own window title), 2 the scene test (one mission straight into gameplay), 3 the platform test (the
// platform layer alone, no mission).
enum class RunMode : std::int32_t {
    Campaign = 0,
    TitleTest = 1,
    SceneTest = 2,
    PlatformTest = 3,
};

struct RunRequest {
    RunMode mode = RunMode::Campaign;
    std::filesystem::path cuePath;
    bool valid = false;

    friend bool operator==(const RunRequest&, const RunRequest&) = default;
};

// What the options set besides the settings record and the language.
struct StartupOptions {
    bool showLauncher = true;
    bool helpRequested = false; // "--help" or "-h": the usage text on the standard output, nothing else runs
    bool allWeaponsTest = false;
    bool missionSelected = false;
    std::uint32_t missionIndex = 0; // 0-based: the option's value minus 1
    // Every argument that is not an option, in order; views into the argument vector.
    std::vector<std::string_view> positional;
};

// "WIDTHxHEIGHT" (or X): both whole decimal integers, the width 320..16,384 and the height 240..16,384. Stores
// both on success; changes nothing otherwise.
bool parseResolutionOption(std::string_view text, LauncherSettings& settings);

// The run mode from the positional arguments: none is the campaign without a disc image; one is the campaign
// with it, unless it starts "--"; two are a mode word ("--game", "--title-test", "--scene-test",
// "--platform-test") and the image; anything else is invalid.
RunRequest parseRunMode(std::span<const std::string_view> positional);

// The usage text, line by line.
void printUsage(std::ostream& stream);

// Applies the options among the arguments (the program's name excluded) left to right, a later one overriding
// an earlier one, and collects the rest as positional arguments. False on a usage error, after writing its own
// line (where it has one) and the usage text to `err`.
bool parseOptions(std::span<const char* const> arguments, LauncherSettings& settings, game::Language& language,
                  StartupOptions& options, std::ostream& err);

} // namespace cx::platform
