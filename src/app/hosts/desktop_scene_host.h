#pragma once

#include "app/hosts/controller_bindings_persistence.h"
#include "app/hosts/host.h"
#include "app/mission_start/desktop_mission_start.h"
#include "app/settings/launcher_settings.h"
#include "app/settings/retail_cheat_flags.h"
#include "game/bindings/keyboard_mouse_bindings.h"
#include "game/mission/mission_package.h"

#include <filesystem>
#include <string>

namespace cx::platform {

struct GameplayEndRecord;

// How a run that plays one mission for a test ends with that mission: Done when it completed or the player
// quit it; its fault or failure, with the mission's words, otherwise.
HostRunResult missionRunResult(const GameplayEndRecord& end);

// The scene test: one mission through its briefing into gameplay, without the title screen. The host owns
// the mission's package and copies of what main read; the controller bindings changed in game are persisted
// through the callback main hands over.
class DesktopSceneHost final : public Host {
public:
    DesktopSceneHost(std::string windowTitle, game::MissionPackage&& missionPackage,
                     std::filesystem::path discImagePath, const LauncherSettings& settings,
                     const game::KeyboardMouseBindings& keyboardBindings, RetailCheatFlags cheatFlags,
                     ControllerBindingsCallback controllerBindingsCallback);

    // The persistence state points into the host itself.
    DesktopSceneHost(const DesktopSceneHost&) = delete;
    DesktopSceneHost& operator=(const DesktopSceneHost&) = delete;

    // Done when the mission completed or the player quit it; its fault or failure otherwise, which the
    // program's exit code reports.
    HostRunResult run() override;

    // Hands this host's settings copy and callback to persistControllerBindings.
    ControllerBindingsPersistence& controllerBindingsPersistence() { return persistence_; }

    // What the mission start of the run is given: tests confirm the briefing through it.
    detail::MissionStartSeams& missionStartSeams() { return missionStartSeams_; }

private:
    std::string windowTitle_;
    game::MissionPackage missionPackage_;
    std::filesystem::path discImagePath_;
    LauncherSettings settings_;
    game::KeyboardMouseBindings keyboardBindings_;
    RetailCheatFlags cheatFlags_;
    ControllerBindingsCallback controllerBindingsCallback_;
    ControllerBindingsPersistence persistence_;
    detail::MissionStartSeams missionStartSeams_;
};

} // namespace cx::platform
