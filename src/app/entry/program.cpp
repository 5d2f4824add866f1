/*
 * Turns a command line into one finished run and an exit code. runProgram builds a Startup and is
 * the last stop for standard exceptions. Startup::run gathers settings in layers, applies the
 * cheats gate, lets the launcher change the choices, then settles language and disc before
 * buildHost makes the host for the run mode. The order matters: later steps read the members and
 * path that earlier ones filled. The outside world is reached largely through ProgramServices, and
 * desktopProgramServices fills that table with the real functions.
 */
#include "app/entry/program.h"

#include "app/entry/cheats_marker.h"
#include "app/entry/command_line.h"
#include "app/hosts/desktop_host.h"
#include "app/hosts/desktop_scene_host.h"
#include "app/settings/launcher_ini.h"
#include "app/title/title_assets.h"
#include "core/error.h"
#include "disc/retail_disc.h"
#include "formats/campaign_catalogue.h"
#include "game/mission/mission_package.h"
#include "platform/os/error_box.h"
#include "platform/os/executable_path.h"
#include "ui/text/text_translation.h"

#include <iostream>
#include <ostream>
#include <string>

namespace cx::platform {
namespace {

// The refusal names the file the user started, so that the marker can be put beside it whatever it is called.
std::string restrictedText(const std::filesystem::path& program) {
    // The name falls back to "corvane" when the path is empty or ends in a separator. A program at
    // /opt/game/play gives "beside play."
    const std::string name = program.filename().empty() ? std::string("corvane") : program.filename().string();
    return "Mission and inventory overrides require an empty corvane_cheats file beside " + name + ".";
}
constexpr std::string_view kRussianPackMissingText = "The selected Russian text pack is missing or incomplete.";
constexpr std::string_view kPortuguesePackMissingText =
    "O pacote de texto PT-BR (locales\\pt-br\\strings.tsv) nao foi encontrado.";
constexpr std::string_view kDiscRequiredText =
    "No game image was selected. Choose the CUE file from the original Corvane USA v1.1 disc image.";
constexpr std::string_view kUnsupportedDiscText = "Use Corvane USA v1.1 (QXUS-61738) in BIN/CUE format.";
// The terminal gets the box's text after its caption's words, so that it says what was wrong and what to use.
constexpr std::string_view kUnsupportedDiscPrefix = "Unsupported disc build: ";

// One start-up: the streams and boxes it reports through, and the state main keeps while it parses.
class Startup {
public:
    // Keeps a reference to the services, so they must outlive this object. A null stream pointer
    // selects the standard stream.
    explicit Startup(ProgramServices& services)
        : services_(services), out_(services.out != nullptr ? *services.out : std::cout),
          err_(services.err != nullptr ? *services.err : std::cerr) {}

    int run(std::span<const char* const> arguments);

    // A failure the user must see: the text and a line feed on the error stream, and the same text in a box.
    int refuse(int exitCode, std::string_view text, std::string_view caption) {
        // The stream is written and flushed first, so the terminal already has the text while a
        // box is open or when no box function is set.
        err_ << text << '\n';
        err_.flush();
        if (services_.showErrorBox) {
            services_.showErrorBox(text, caption);
        }
        return exitCode;
    }

    // Unlike refuse, only the stream gets the prefix; the box shows the bare message. The exit
    // code is fixed at 1.
    int failWithError(std::string_view prefix, std::string_view message, std::string_view caption) {
        err_ << prefix << message << '\n';
        err_.flush();
        if (services_.showErrorBox) {
            services_.showErrorBox(message, caption);
        }
        return kExitFailure;
    }

private:
    int usage() {
        printUsage(err_);
        return kExitUsage;
    }

    std::unique_ptr<Host> buildHost(RunMode mode, std::uint32_t missionIndex, game::RetailDiscImage& disc,
                                    const std::filesystem::path& cuePath, const RetailCheatFlags& cheats);

    ProgramServices& services_;
    std::ostream& out_;
    std::ostream& err_;
    // Filled by loadLauncherSettings, then handed to parseOptions and the launcher, which can both
    // change it. Hosts are built from its final state.
    LauncherSettings settings_;
    game::KeyboardMouseBindings bindings_ = game::defaultKeyboardMouseBindings();
    // Empty until run sets it just before buildHost, which passes copies of it to the scene and
    // title hosts.
    ControllerBindingsCallback bindingsCallback_;
};

int Startup::run(std::span<const char* const> arguments) {
    game::Language language = game::Language::English;

    const std::filesystem::path programFolder =
        services_.executableDirectory ? services_.executableDirectory() : std::filesystem::path();
    // Set before settings are loaded, as the language is not known yet. Without an
    // executableDirectory service the folder is the relative path locales/ru-zem, resolved against
    // the working directory.
    game::setLanguagePackFolder(programFolder / "locales" / "ru-zem");
    game::clearLanguagePackCaches();

    // Must come before parseOptions, which receives the same settings and language and so has the
    // later word over launcher.ini.
    loadLauncherSettings(settings_, bindings_, language);

    StartupOptions options;
    if (!parseOptions(arguments, settings_, language, options, err_)) {
        return kExitUsage;
    }
    // Answered before the run mode is checked, so help works with otherwise unusable arguments. It
    // goes to the output stream with code 0, while usage() writes to the error stream and returns
    // 64.
    if (options.helpRequested) {
        printUsage(out_);
        return kExitSuccess;
    }
    const RunRequest request = parseRunMode(options.positional);
    if (!request.valid) {
        return usage();
    }

    // The development overrides: a mission choice and the all-weapons test, only beside the cheats marker.
    const bool marker = services_.hasCheatsMarkerFile && services_.hasCheatsMarkerFile();
    const bool platformTest = request.mode == RunMode::PlatformTest;
    // The marker alone turns the overrides on in every mode but the platform test; no command-line
    // switch is needed.
    const bool overridesOn = marker && !platformTest;
    // True with the marker in a mission mode, or when --all-weapons-test was given. The platform
    // test can therefore get it only from the switch.
    const bool allWeapons = overridesOn || options.allWeaponsTest;
    // Both platform-test conflicts are checked before the marker, so they end as usage errors
    // whether or not the marker exists.
    if (options.missionSelected && platformTest) {
        err_ << "Mission selection requires --game, --title-test or --scene-test.\n";
        return usage();
    }
    if (allWeapons && platformTest) {
        err_ << "--all-weapons-test requires --game, --title-test or --scene-test.\n";
        return usage();
    }
    // Without the marker overridesOn is false, so allWeapons here can only mean that the switch
    // was given.
    if ((options.missionSelected || allWeapons) && !marker) {
        // An empty path is acceptable here because restrictedText has its own fallback name.
        const std::filesystem::path program = services_.executablePath ? services_.executablePath() : "";
        return refuse(kExitUsage, restrictedText(program), "RESTRICTED ACCESS");
    }
    const std::uint32_t missionIndex = options.missionSelected ? options.missionIndex : 0;

    // A changeable copy, since request is const and the launcher may replace the path.
    std::filesystem::path cuePath = request.cuePath;
    if (options.showLauncher && services_.runLauncher) {
        bool started = false;
        try {
            // The launcher works on the live members and locals, so the language, disc and host
            // steps below see its changes.
            started = services_.runLauncher(settings_, bindings_, language, cuePath);
        } catch (const std::exception& error) {
            // A launcher that could not be shown is a failed start, not a user who closed it.
            return refuse(kExitFailure, error.what(), "STARTUP FAILED");
        }
        // Closing the launcher counts as a normal exit, with no message and code 0.
        if (!started) {
            return kExitSuccess;
        }
    }
    // The log console of a desktop without one is left out here: the log already goes to the terminal the
    // program runs in, and to its file.

    if (!game::isLanguagePackPresent(language)) {
        // Any missing pack other than the Portuguese one is reported with the Russian text.
        const bool portuguese = language == game::Language::Portuguese;
        return refuse(kExitUsage, portuguese ? kPortuguesePackMissingText : kRussianPackMissingText,
                      "LANGUAGE PACK MISSING");
    }
    // The exchange happens inside the condition, so the new language is set even when the caches
    // are kept. It must precede buildHost, which asks for the mission's language services.
    if (game::exchangeLanguage(language) != language) {
        // The packs read so far (the launcher's) were read for the language before.
        game::clearLanguagePackCaches();
    }

    // Computed after the launcher, so that its changes to the [Cheats] switches count.
    RetailCheatFlags cheats;
    cheats[RetailCheat::AllWeaponsInfiniteAmmo] = allWeapons || settingsFlags.AllWeapons;
    cheats[RetailCheat::OneShotKills] = overridesOn || settingsFlags.OneShotKills;
    cheats[RetailCheat::StageSelect] = overridesOn || settingsFlags.StageSelect;
    cheats[RetailCheat::WeakEnemies] = overridesOn || settingsFlags.WeakEnemies;
    // Follows the marker alone; --all-weapons-test does not affect it.
    cheats[RetailCheat::MovieTheatre] = overridesOn;

    // Checked only now because the launcher may have supplied the path. The platform test needs a
    // disc too.
    if (cuePath.empty()) {
        return refuse(kExitUsage, kDiscRequiredText, "DISC IMAGE REQUIRED");
    }
    game::RetailDiscImage disc = services_.openDisc(cuePath);
    if (!disc.recognised) {
        // Written out here because refuse would put the same text in both places and failWithError
        // would return 1 instead of 2.
        err_ << kUnsupportedDiscPrefix << kUnsupportedDiscText << '\n';
        err_.flush();
        if (services_.showErrorBox) {
            services_.showErrorBox(kUnsupportedDiscText, "UNSUPPORTED DISC BUILD");
        }
        return kExitUnsupportedDisc;
    }

    // An exception from the write becomes false, which persistControllerBindings records as
    // pending, so the write can be retried and the game goes on.
    bindingsCallback_ = [](const game::ControllerButtonBindings& bindings, bool vibration) {
        try {
            return writeControllerSettings(bindings, vibration);
        } catch (...) {
            return false;
        }
    };
    std::unique_ptr<Host> host = buildHost(request.mode, missionIndex, disc, cuePath, cheats);
    const HostRunResult ended = host->run();
    bindingsCallback_ = nullptr;
    // The host is gone before the outcome is reported. That is sound because ended owns its reason
    // and detail strings.
    host.reset();
    if (ended.end == HostEnd::Done) {
        return kExitSuccess;
    }
    // A run mode that stops at its mission's end says why; a test or a script reads it with the exit code.
    err_ << "corvane: mission ended on a " << (ended.end == HostEnd::Fault ? "fault" : "failure")
         << ": reason=" << ended.reason << " detail=" << ended.detail << '\n';
    err_.flush();
    return kExitFailure;
}

// Announces the mode, then builds its host without running it. Errors thrown here pass through run
// to runProgram, which reports them and returns 1.
std::unique_ptr<Host> Startup::buildHost(RunMode mode, std::uint32_t missionIndex, game::RetailDiscImage& disc,
                                         const std::filesystem::path& cuePath, const RetailCheatFlags& cheats) {
    // Returns before the range check and the package build, since this mode plays no mission.
    if (mode == RunMode::PlatformTest) {
        out_ << "Disc verified. Starting Desktop platform test; close the window to exit.\n";
        // Flushed now because the platform test's run does not return to flush it later.
        out_.flush();
        return services_.makePlatformHost("Corvane PC - platform test", settings_);
    }
    // Guards the catalogue lookup below. The index counts from 0 and the messages add 1, so index
    // 4 is announced as mission 5.
    if (missionIndex >= game::kRetailCampaignMissionCount) {
        throw core::Error(core::ErrorKind::InvalidArgument, "Mission index is outside the retail campaign");
    }
    const game::CampaignMission& mission = game::retailCampaignMission(missionIndex);
    const game::MissionLanguageServices language = game::missionLanguageServices();

    if (mode == RunMode::SceneTest) {
        out_ << "Disc verified. Starting native scene test at mission " << missionIndex + 1 << ": "
             << mission.title << " [" << mission.level << "].\n";
        out_.flush();
        game::MissionPackage package = game::buildMissionPackage(disc, missionIndex, language);
        return services_.makeSceneHost("Corvane PC - scene test", std::move(package), cuePath, settings_, bindings_,
                                       cheats, ControllerBindingsCallback(bindingsCallback_));
    }

    // Every mode not handled above arrives here; those other than TitleTest are announced as the
    // campaign.
    const bool titleTest = mode == RunMode::TitleTest;
    out_ << "Disc verified. Starting " << (titleTest ? "native title test" : "campaign") << " at mission "
         << missionIndex + 1 << ": " << mission.title << " [" << mission.level << "].\n";
    out_.flush();
    DesktopTitleHostArguments arguments{
        .windowTitle = titleTest ? "Corvane PC - title test" : "Corvane PC",
        .titleSprites = loadTitleAssets(disc),
        .movies = listDiscMovies(disc),
        .package = game::buildMissionPackage(disc, missionIndex, language),
        .cuePath = cuePath,
        .serial = std::string(disc.build.serial),
        .settings = settings_,
        .bindings = bindings_,
        .cheatFlags = cheats,
        .bindingsCallback = ControllerBindingsCallback(bindingsCallback_),
        .endOnMissionFault = titleTest,
    };
    return services_.makeTitleHost(std::move(arguments));
}

} // namespace

int runProgram(std::span<const char* const> arguments, ProgramServices& services) {
    // Built outside the try block so that the handlers can still report through its streams and
    // box.
    Startup startup(services);
    try {
        return startup.run(arguments);
    } catch (const core::Error& error) {
        // An error with an empty text would leave a blank box, so a fixed text replaces it.
        const std::string_view message = *error.what() != '\0' ? error.what() : "Unknown exception";
        return startup.failWithError("corvane: ", message, "STARTUP FAILED");
    } catch (const std::exception& error) {
        return startup.failWithError("corvane: unexpected error: ", error.what(), "UNEXPECTED ERROR");
    }
}

bool runNonInteractiveLauncher(LauncherSettings&, game::KeyboardMouseBindings&, game::Language&,
                               std::filesystem::path& cuePath) {
    if (cuePath.empty()) {
        try {
            // A path that is already set is kept; launcher.ini is asked only when there is none.
            cuePath = readLauncherImagePath();
        } catch (...) {
            // A failed read leaves the path empty, so run refuses with the "disc image required"
            // text rather than a launcher failure.
            cuePath.clear();
        }
    }
    return true;
}

ProgramServices desktopProgramServices() {
    // The out and err pointers stay null, which makes Startup use the standard streams.
    ProgramServices services;
    services.runLauncher = runNonInteractiveLauncher;
    services.showErrorBox = [](std::string_view text, std::string_view caption) { showErrorBox(text, caption); };
    services.openDisc = [](const std::filesystem::path& cuePath) { return game::openRetailDisc(cuePath); };
    services.hasCheatsMarkerFile = [] { return hasCheatsMarkerFile(); };
    services.executableDirectory = [] { return executableDirectory(); };
    services.executablePath = [] { return executablePath(); };
    services.makeTitleHost = [](DesktopTitleHostArguments&& arguments) {
        return makeDesktopTitleHost(std::move(arguments));
    };
    // The package, path and callback are moved through, while DesktopSceneHost copies the settings
    // and bindings it gets by reference.
    services.makeSceneHost = [](std::string windowTitle, game::MissionPackage&& package, std::filesystem::path cuePath,
                                const LauncherSettings& settings, const game::KeyboardMouseBindings& bindings,
                                const RetailCheatFlags& cheats,
                                ControllerBindingsCallback&& callback) -> std::unique_ptr<Host> {
        return std::make_unique<DesktopSceneHost>(std::move(windowTitle), std::move(package), std::move(cuePath),
                                                  settings, bindings, cheats, std::move(callback));
    };
    services.makePlatformHost = [](std::string windowTitle, const LauncherSettings& settings) -> std::unique_ptr<Host> {
        return std::make_unique<DesktopHost>(std::move(windowTitle), settings);
    };
    return services;
}

} // namespace cx::platform
