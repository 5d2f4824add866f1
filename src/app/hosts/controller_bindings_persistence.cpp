#include "app/hosts/controller_bindings_persistence.h"

#include "app/settings/launcher_ini.h"

#include <exception>

namespace cx::platform {
namespace {

// A callback that throws has not said why to the log: its failure is a failed write of launcher.ini like any
// other, logged once and shown by the overlay.
void noteThrownWrite(const char* reason) noexcept {
    try {
        noteLauncherSettingsWrite(launcherSettingsPath(false), reason);
    } catch (...) {
        noteLauncherSettingsWrite("launcher.ini", reason);
    }
}

} // namespace

bool persistControllerBindings(ControllerBindingsPersistence& state) {
    if (state.callback == nullptr || !*state.callback) {
        state.pending = false;
        return true;
    }
    try {
        const bool stored = (*state.callback)(state.settings->controllerBindings, state.settings->Vibration);
        state.pending = !stored;
        return stored;
    } catch (const std::exception& error) {
        noteThrownWrite(error.what());
    } catch (...) {
        noteThrownWrite("an unknown error");
    }
    state.pending = true;
    return false;
}

} // namespace cx::platform
