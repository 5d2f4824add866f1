#include "app/hosts/desktop_scene_host.h"

#include "app/hosts/host_pad_registration.h"
#include "app/hosts/host_setup.h"
#include "app/loop/gameplay_loop.h"
#include "app/mission_start/desktop_mission_start.h"
#include "audio/standalone_movie.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/pad/hal_pad.h"
#include "ui/menu/in_game_menu_options.h"

#include <optional>
#include <utility>

namespace cx::platform {
namespace {

// The mission that plays its end-of-level movie without letting the player skip it: the campaign's last.
constexpr std::uint32_t kUnskippableEndMovieMission = 19;

bool hasMovie(const game::DiscMovie& movie) {
    return !movie.path.empty();
}

} // namespace

HostRunResult missionRunResult(const GameplayEndRecord& end) {
    if (end.result == GameplayEnd::Completed || end.result == GameplayEnd::Quit) {
        return {};
    }
    return {end.result == GameplayEnd::Failed ? HostEnd::Failed : HostEnd::Fault, end.reason, end.detail};
}

DesktopSceneHost::DesktopSceneHost(std::string windowTitle, game::MissionPackage&& missionPackage,
                                   std::filesystem::path discImagePath, const LauncherSettings& settings,
                                   const game::KeyboardMouseBindings& keyboardBindings,
                                   RetailCheatFlags cheatFlags,
                                   ControllerBindingsCallback controllerBindingsCallback)
    : windowTitle_(std::move(windowTitle))
    , missionPackage_(std::move(missionPackage))
    , discImagePath_(std::move(discImagePath))
    , settings_(settings)
    , keyboardBindings_(keyboardBindings)
    , cheatFlags_(cheatFlags)
    , controllerBindingsCallback_(std::move(controllerBindingsCallback))
    , persistence_{&settings_, &controllerBindingsCallback_} {}

HostRunResult DesktopSceneHost::run() {
    // Declared first so that it ends last: the window-mode controller gives back SDL's event filter and the
    // key hook after the pads, the session and the audio output are gone.
    const auto windowMode = runHostSetup(windowTitle_.c_str(), settings_);
    PADRAW pad{};
    const PadRegistration padRegistration(pad);
    std::uint16_t padWord = 0xFFFF;

    if (hasMovie(missionPackage_.startOfLevelMovie)) {
        padWord = playStandaloneMovie(missionPackage_.startOfLevelMovie, pad, padWord, false);
    }
    // The session is built behind the briefing; the loop takes it and the briefing's audio output over.
    std::unique_ptr<game::GameplaySession> session;
    std::unique_ptr<GameplayAudioOutput> audio;
    {
        detail::DesktopMissionStart missionStart(missionStartSeams_);
        padWord = missionStart.run(missionPackage_, pad, keyboardBindings_, std::nullopt, false);
        session = std::move(missionStart.session);
        audio = std::move(missionStart.audio);
    }
    retryPendingPersistence(persistence_);

    GameplayLoopConfig config;
    config.keyboardBindings = keyboardBindings_;
    config.cheatFlags = &cheatFlags_;
    config.difficulty = 0;
    config.committedBindings = settings_.controllerBindings;
    config.committedVibration = settings_.Vibration;
    config.persist = [this](const game::ControllerButtonBindings& bindings, bool vibration) {
        settings_.controllerBindings = bindings;
        settings_.Vibration = vibration;
        return persistControllerBindings(persistence_);
    };
    config.missionSkyboxes = settings_.MissionSkyboxes;
    config.options = game::InGameMenuOptions{};

    GameplayLoopResult result;
    runGameplayLoop(config, result, missionPackage_, pad, padWord, discImagePath_,
                    missionPackage_.mission.index, session, audio);
    retryPendingPersistence(persistence_);

    if (result.kind == GameplayLoopResult::kMissionComplete && hasMovie(missionPackage_.endOfLevelMovie)) {
        playStandaloneMovie(missionPackage_.endOfLevelMovie, pad, result.padWord,
                            missionPackage_.mission.index == kUnskippableEndMovieMission);
    }
    // The loop emptied both slots; the pads stop with padRegistration, the persistence callback with config.
    return missionRunResult(result.end);
}

} // namespace cx::platform
