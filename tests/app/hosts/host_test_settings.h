#pragma once

#include "app/settings/launcher_settings.h"

namespace cx::test {

// The settings a host test runs under: a small window, no SMAA, no VSync and no frame limit, so that frames
// come as fast as the test feeds them.
inline platform::LauncherSettings smallWindowSettings() {
    platform::LauncherSettings settings;
    settings.Width = 64;
    settings.Height = 48;
    settings.SMAA = false;
    settings.VSync = false;
    settings.FrameLimit = 0;
    return settings;
}

} // namespace cx::test
