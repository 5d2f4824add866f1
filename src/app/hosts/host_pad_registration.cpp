#include "app/hosts/host_pad_registration.h"

#include "platform/hal/hal_log.h"

namespace cx::platform {

PadRegistration::PadRegistration(PADRAW& pad) {
    Hal_PadSystemState& pads = Hal_PadSystem();
    pads.slots[0].buffer = &pad;
    pads.slots[1].buffer = nullptr;
    pads.communication = true;
}

PadRegistration::~PadRegistration() {
    Hal_Pad_StopAllRumble();
    Hal_PadSystemState& pads = Hal_PadSystem();
    pads.communication = false;
    // The buffer lives with the run: no pointer to it may outlive the run.
    pads.slots[0].buffer = nullptr;
}

void retryPendingPersistence(ControllerBindingsPersistence& persistence) {
    if (persistence.pending && !persistControllerBindings(persistence)) {
        Hal_Log_Warning("Controller settings persistence remains pending\n");
    }
}

} // namespace cx::platform
