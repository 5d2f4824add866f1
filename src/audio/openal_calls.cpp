/*
 * Hands out one process-wide OpenAL call table, built on first use with the platform's device
 * functions.
 */
#include "audio/openal_calls.h"

#include "platform/hal/audio/hal_spual.h"

namespace cx::platform {

OpenAlCalls::OpenAlCalls()
    : openDevice(Hal_SPUAL_InitSound)
    , closeDevice(Hal_SPUAL_ShutdownSound) {}

OpenAlCalls& openAlCalls() {
    static OpenAlCalls calls;
    return calls;
}

} // namespace cx::platform
