#pragma once

#include "app/settings/launcher_settings.h"
#include "game/bindings/controller_button_bindings.h"

#include <functional>

namespace cx::platform {

// Stores controller bindings changed in game and the vibration switch (launcher.ini's controller keys);
// true when they are stored and read back.
using ControllerBindingsCallback = std::function<bool(const game::ControllerButtonBindings&, bool vibration)>;

// One per host run: the host's settings copy, whose controller bindings and vibration are handed over (never
// null while there is a callback), the host's callback (null or empty when it has none), and whether a failed
// hand-over still waits to be retried.
struct ControllerBindingsPersistence {
    LauncherSettings* settings;
    const ControllerBindingsCallback* callback;
    bool pending = false;
};

// Hands the settings' controller bindings and vibration to the callback. Without a callback there is nothing
// to store: pending is cleared and the result is true. Otherwise the result is the callback's and pending
// becomes its negation; a callback that throws leaves the bindings pending and gives false, so a failed write
// never ends the game and is retried later. The callback logs its own failed writes; one that throws is
// logged here, as a failed write of launcher.ini.
bool persistControllerBindings(ControllerBindingsPersistence& state);

} // namespace cx::platform
