/*
 * Turns the command line into settings, a language, startup options and a run mode in two passes.
 * parseOptions goes first: it matches each argument against the tables and then the prefixed
 * options, writes valid values straight into the caller's objects, and puts what it does not
 * recognise into options.positional. parseRunMode then takes such a positional list and picks the
 * mode and the disc image. Mode words such as "--game" match no option, so they travel through
 * that list too, and a mistyped option is caught there rather than in parseOptions.
 */
#include "app/entry/command_line.h"

#include "formats/campaign_catalogue.h"

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace cx::platform {
namespace {

// Window sizes beyond this are refused like those below the minimum: no display or GL target of that size
// exists, and the render targets would otherwise be asked for gigabytes.
constexpr std::int32_t kMaximumWindowSide = 16384;
// Both minimums and the maximum are themselves accepted: 320x240 passes, 319x240 does not.
constexpr std::int32_t kMinimumWidth = 320;
constexpr std::int32_t kMinimumHeight = 240;

// The "=" belongs to the prefix, so a bare "--mission" does not match here and gets its own
// message in parseOptions.
constexpr std::string_view kMissionPrefix = "--mission=";
constexpr std::string_view kLevelPrefix = "--level=";

// A whole signed 32-bit decimal: an optional leading "-", digits only, nothing left over.
std::optional<std::int32_t> parseWholeInteger(std::string_view text) {
    // The sign is stripped only for the digit check; the conversion below reads the full text,
    // sign included. A lone "-" leaves nothing and is refused, as is a leading "+". Leading zeros
    // pass, so "007" gives 7.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '-') {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    std::int32_t value = 0;
    // Digits alone do not guarantee a fit: "2147483648" passes the loop, but from_chars reports it
    // as out of range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// substr clamps the length, so a text shorter than the prefix compares unequal instead of
// throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A value option that is not valid: its usage error.
bool usageError(std::ostream& err) {
    // Callers with a more specific message write it to err before this. The result is always
    // false, so a parser can return the call directly.
    printUsage(err);
    return false;
}

// The lambdas capture nothing, so they convert to plain function pointers and the table can be
// constexpr. An argument must equal the text exactly, including case.
struct Switch {
    std::string_view argument;
    void (*apply)(LauncherSettings&);
};

// The options that set a settings field and take no value.
constexpr std::array kSwitches{
    Switch{"--fullscreen", [](LauncherSettings& s) { s.Fullscreen = true; }},
    Switch{"--smaa",
           [](LauncherSettings& s) {
               // SMAA and MSAA exclude each other, and the later option wins: "--msaa=4 --smaa"
               // ends with MSAA 0 and SMAA on, the reverse order with MSAA 4 and SMAA off.
               // "--no-smaa" leaves MSAA alone.
               s.SMAA = true;
               s.MSAA = 0;
           }},
    Switch{"--no-smaa", [](LauncherSettings& s) { s.SMAA = false; }},
    Switch{"--bilinear", [](LauncherSettings& s) { s.Bilinear = true; }},
    Switch{"--nearest", [](LauncherSettings& s) { s.Bilinear = false; }},
    Switch{"--trilinear", [](LauncherSettings& s) { s.Trilinear = true; }},
    Switch{"--no-trilinear", [](LauncherSettings& s) { s.Trilinear = false; }},
    Switch{"--anisotropic", [](LauncherSettings& s) { s.Anisotropic = true; }},
    Switch{"--no-anisotropic", [](LauncherSettings& s) { s.Anisotropic = false; }},
    Switch{"--volumetric-effects", [](LauncherSettings& s) { s.VolumetricEffects = true; }},
    Switch{"--no-volumetric-effects", [](LauncherSettings& s) { s.VolumetricEffects = false; }},
    Switch{"--skybox", [](LauncherSettings& s) { s.MissionSkyboxes = true; }},
    Switch{"--skyboxes", [](LauncherSettings& s) { s.MissionSkyboxes = true; }},
    Switch{"--no-skybox", [](LauncherSettings& s) { s.MissionSkyboxes = false; }},
    Switch{"--no-skyboxes", [](LauncherSettings& s) { s.MissionSkyboxes = false; }},
    Switch{"--aspect-adaptive", [](LauncherSettings& s) { s.aspectMode = 1; }},
    Switch{"--aspect-auto", [](LauncherSettings& s) { s.aspectMode = 1; }},
    Switch{"--widescreen", [](LauncherSettings& s) { s.aspectMode = 1; }},
    Switch{"--aspect-4-3", [](LauncherSettings& s) { s.aspectMode = 0; }},
    Switch{"--vsync", [](LauncherSettings& s) { s.VSync = true; }},
    Switch{"--no-vsync", [](LauncherSettings& s) { s.VSync = false; }},
};

// The argument is the whole option text, prefix and value together, so aliases are simply further
// rows with the same number.
struct NamedValue {
    std::string_view argument;
    std::int32_t value;
};

constexpr std::array kControllerBackends{
    NamedValue{"--controller-backend=auto", 0},       NamedValue{"--controller-backend=xinput", 1},
    NamedValue{"--controller-backend=dinput", 2},     NamedValue{"--controller-backend=directinput", 2},
    NamedValue{"--controller-backend=rawinput", 3},   NamedValue{"--controller-backend=raw", 3},
};

// "--locale=pt-br" is deliberately absent: it is no option and ends up among the positional arguments.
constexpr std::array kLanguages{
    NamedValue{"--language=en", 0}, NamedValue{"--locale=en", 0},     NamedValue{"--language=ru", 1},
    NamedValue{"--locale=ru", 1},   NamedValue{"--language=pt", 2},   NamedValue{"--locale=pt", 2},
    NamedValue{"--language=pt-br", 2},
};

// Gives a pointer into the table, or null when no row equals the whole argument.
template <std::size_t N>
const NamedValue* findNamed(const std::array<NamedValue, N>& table, std::string_view argument) {
    for (const NamedValue& row : table) {
        if (row.argument == argument) {
            return &row;
        }
    }
    return nullptr;
}

// "--mission=N" or "--level=N": a retail mission number 1..20; a second selection must name the same one.
bool selectMission(std::string_view value, StartupOptions& options, std::ostream& err) {
    const std::optional<std::int32_t> number = parseWholeInteger(value);
    // The range is checked before the subtraction and the cast; a 0 let through would wrap to a
    // huge unsigned index.
    if (!number || *number < 1 || *number > static_cast<std::int32_t>(game::kRetailCampaignMissionCount)) {
        err << "Mission must be a retail number from 1 to " << game::kRetailCampaignMissionCount << ".\n";
        return usageError(err);
    }
    const auto index = static_cast<std::uint32_t>(*number - 1);
    // The flag is needed because index 0 is both the default and mission 1. "--mission=3
    // --level=3" passes; "--mission=3 --level=4" compares 2 with 3 and fails.
    if (options.missionSelected && options.missionIndex != index) {
        err << "Conflicting --mission/--level selections.\n";
        return usageError(err);
    }
    options.missionSelected = true;
    options.missionIndex = index;
    return true;
}

} // namespace

bool parseResolutionOption(std::string_view text, LauncherSettings& settings) {
    // Splits at the first separator, so in "640x480x2" the height text is "480x2" and fails the
    // digit check. With "640x" the height text is empty and fails as well.
    const std::size_t split = text.find_first_of("xX");
    if (split == std::string_view::npos) {
        return false;
    }
    const std::optional<std::int32_t> width = parseWholeInteger(text.substr(0, split));
    const std::optional<std::int32_t> height = parseWholeInteger(text.substr(split + 1));
    if (!width || !height || *width < kMinimumWidth || *height < kMinimumHeight || *width > kMaximumWindowSide ||
        *height > kMaximumWindowSide) {
        return false;
    }
    settings.Width = *width;
    settings.Height = *height;
    return true;
}

// The request starts out invalid, and only the accepted shapes set valid, so each early return is
// a refusal.
RunRequest parseRunMode(std::span<const std::string_view> positional) {
    const auto isOption = [](std::string_view argument) { return argument.size() >= 2 && startsWith(argument, "--"); };
    RunRequest request;
    if (positional.empty()) {
        request.valid = true;
        return request;
    }
    if (positional.size() == 1) {
        if (isOption(positional[0])) {
            return request;
        }
        request.cuePath = std::filesystem::path(std::string(positional[0]));
        request.valid = true;
        return request;
    }
    // The image must come second and must not look like an option: "--game --title-test" is
    // refused, and so is "game.cue --game", whose second word starts with "--".
    if (positional.size() != 2 || isOption(positional[1])) {
        return request;
    }
    constexpr std::array<std::pair<std::string_view, RunMode>, 4> kModeWords{{
        {"--game", RunMode::Campaign},
        {"--title-test", RunMode::TitleTest},
        {"--scene-test", RunMode::SceneTest},
        {"--platform-test", RunMode::PlatformTest},
    }};
    for (const auto& [word, mode] : kModeWords) {
        if (positional[0] == word) {
            request.mode = mode;
            request.cuePath = std::filesystem::path(std::string(positional[1]));
            request.valid = true;
            return request;
        }
    }
    return request;
}

// The mission range is written out here as 20, while selectMission takes its limit from
// kRetailCampaignMissionCount; the two have to agree.
void printUsage(std::ostream& stream) {
    stream << "Usage:\n"
              "  corvane\n"
              "  corvane [graphics options] --game <game.cue>\n"
              "  corvane [graphics options] <game.cue>\n"
              "Development modes:\n"
              "  corvane [graphics options] [--mission=1..20] --title-test <game.cue>\n"
              "  corvane [graphics options] [--mission=1..20] --scene-test <game.cue>\n"
              "  corvane [graphics options] --platform-test <game.cue>\n"
              "Mission aliases: --mission=N --level=N (retail mission number 1..20)\n"
              "Gameplay test option: --all-weapons-test\n"
              "Graphics options: --fullscreen --no-launcher --resolution=WIDTHxHEIGHT --msaa=0|2|4|8 --bilinear "
              "--nearest --trilinear --no-trilinear --anisotropic --no-anisotropic --smaa --no-smaa "
              "--volumetric-effects --no-volumetric-effects --skybox --no-skybox --aspect-adaptive --aspect-4-3 "
              "--vsync --no-vsync --fps-limit=0|20..1000\n"
              "Controller options: --controller-backend=auto|xinput|dinput|rawinput\n"
              "Language options: --language=en --language=ru --language=pt\n";
    stream.flush();
}

// Settings are changed as the arguments are read and are not rolled back, so after a false result
// the options before the bad one have already been applied.
bool parseOptions(std::span<const char* const> arguments, LauncherSettings& settings, game::Language& language,
                  StartupOptions& options, std::ostream& err) {
    for (const char* raw : arguments) {
        // A null entry is read as an empty argument, since building a string_view from a null
        // pointer is undefined.
        const std::string_view argument = raw != nullptr ? std::string_view(raw) : std::string_view();

        bool matched = false;
        for (const Switch& option : kSwitches) {
            if (option.argument == argument) {
                option.apply(settings);
                matched = true;
                break;
            }
        }
        if (matched) {
            continue;
        }
        if (argument == "--no-launcher") {
            options.showLauncher = false;
        } else if (argument == "--help" || argument == "-h") {
            // Parsing goes on after a help request, so a bad value later on the line still makes
            // the result false.
            options.helpRequested = true;
        } else if (argument == "--all-weapons-test") {
            options.allWeaponsTest = true;
        } else if (startsWith(argument, "--resolution=")) {
            if (!parseResolutionOption(argument.substr(std::string_view("--resolution=").size()), settings)) {
                return usageError(err);
            }
        } else if (startsWith(argument, "--msaa=")) {
            // 7 is the length of "--msaa=", as 12 below is that of "--fps-limit="; each must
            // change with its prefix.
            const std::optional<std::int32_t> samples = parseWholeInteger(argument.substr(7));
            if (!samples || (*samples != 0 && *samples != 2 && *samples != 4 && *samples != 8)) {
                return usageError(err);
            }
            settings.MSAA = *samples;
            // Even "--msaa=0" switches SMAA off, so "--smaa --msaa=0" leaves both off.
            settings.SMAA = false;
        } else if (startsWith(argument, "--fps-limit=")) {
            const std::optional<std::int32_t> limit = parseWholeInteger(argument.substr(12));
            // 0 is accepted apart from the range, so 1 to 19 and negative values are refused.
            if (!limit || (*limit != 0 && (*limit < 20 || *limit > 1000))) {
                return usageError(err);
            }
            settings.FrameLimit = *limit;
        } else if (startsWith(argument, "--controller-backend=")) {
            const NamedValue* backend = findNamed(kControllerBackends, argument);
            // An unknown backend is a usage error at once, whereas an unknown language falls
            // through to the positional arguments.
            if (backend == nullptr) {
                return usageError(err);
            }
            settings.controllerProtocol = backend->value;
        } else if (const NamedValue* chosen = findNamed(kLanguages, argument)) {
            // The table's numbers are cast directly, so they must stay in step with the values of
            // game::Language.
            language = static_cast<game::Language>(chosen->value);
        } else if (startsWith(argument, kMissionPrefix) || startsWith(argument, kLevelPrefix)) {
            const std::string_view value = argument.substr(argument.find('=') + 1);
            if (!selectMission(value, options, err)) {
                return false;
            }
        } else if (argument == "--mission" || argument == "--level") {
            err << argument << " requires =N.\n";
            return usageError(err);
        } else {
            // Unknown options land here without a message; with "--foo game.cue", parseRunMode
            // finds no such mode word and leaves the request invalid.
            options.positional.push_back(argument);
        }
    }
    return true;
}

} // namespace cx::platform
