/*
 * Runs the bare platform layer from copied settings, without loading a mission.
 */
#include "app/hosts/desktop_host.h"

#include "app/hosts/host_setup.h"

#include <utility>

namespace cx::platform {

DesktopHost::DesktopHost(std::string windowTitle, const LauncherSettings& settings)
    : windowTitle_(std::move(windowTitle))
    , settings_(settings) {}

HostRunResult DesktopHost::run() {
    // Held by name so it lives until frames stop.
    const auto windowMode = runHostSetup(windowTitle_.c_str(), settings_);
    presentFramesUntilClosed();
    return {};
}

} // namespace cx::platform
