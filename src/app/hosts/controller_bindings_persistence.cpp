#include "app/hosts/controller_bindings_persistence.h"

namespace cx::platform {

bool persistControllerBindings(ControllerBindingsPersistence& state) {
    if (state.callback == nullptr || !*state.callback) {
        state.pending = false;
        return true;
    }
    try {
        const bool stored = (*state.callback)(state.settings->controllerBindings, state.settings->Vibration);
        state.pending = !stored;
        return stored;
    } catch (...) {
        state.pending = true;
        return false;
    }
}

} // namespace cx::platform
