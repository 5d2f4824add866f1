#pragma once

#include "app/hosts/controller_bindings_persistence.h"
#include "platform/hal/pad/hal_pad.h"

namespace cx::platform {

// The host's pad buffer on slot 0 while the run reads pads; off again, with rumble stopped, when it ends,
// also on the way out of an exception.
class PadRegistration {
public:
    explicit PadRegistration(PADRAW& pad);
    ~PadRegistration();
    PadRegistration(const PadRegistration&) = delete;
    PadRegistration& operator=(const PadRegistration&) = delete;
};

// Hands bindings that failed to persist to the callback again; logs the warning when they still wait.
void retryPendingPersistence(ControllerBindingsPersistence& persistence);

} // namespace cx::platform
