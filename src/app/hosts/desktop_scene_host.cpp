#include "app/hosts/desktop_scene_host.h"

#include "app/hosts/host_setup.h"

#include <utility>

namespace cx::platform {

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

void DesktopSceneHost::run() {
    // Until mission start and the gameplay loop exist, the scene test brings the platform layer up and
    // presents empty frames under its own title, as the platform test does; the package, the disc image path,
    // the bindings, the cheat flags and the persistence state wait here for those steps.
    const auto windowMode = runHostSetup(windowTitle_.c_str(), settings_);
    // Call point: register the pad buffer (status 0, type 0x41, buttons 0xFFFF, analog bytes 0x80) on pad
    // slot 0 and switch pad communication on; the pad word starts at 0xFFFF.

    // Call point: the mission's start-of-level movie when it has one (skippable), then mission start, a retry
    // of pending controller bindings, the gameplay loop, another retry, the end-of-level movie after a
    // completed mission (not skippable for mission index 19), and at the end stopping the rumble and pad
    // communication off. The window-mode controller ends with the run and gives its filter and hooks back.
    presentFramesUntilClosed();
}

} // namespace cx::platform
