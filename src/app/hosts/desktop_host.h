#pragma once

#include "app/hosts/host.h"
#include "app/settings/launcher_settings.h"

#include <string>

namespace cx::platform {

// The platform test: the platform layer alone, no mission and no pads. Its run brings the layer up and
// presents empty frames until the window is closed; the event pump then ends the process, so run never
// returns.
class DesktopHost final : public Host {
public:
    DesktopHost(std::string windowTitle, const LauncherSettings& settings);

    HostRunResult run() override;

private:
    std::string windowTitle_;
    LauncherSettings settings_;
};

} // namespace cx::platform
