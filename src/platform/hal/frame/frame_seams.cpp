/*
 * Each function tests only its own member of the seams, so a test can replace one step, say the
 * input pump, while the other steps still go to the platform layer.
 */
#include "platform/hal/frame/frame_seams.h"

#include "platform/hal/frame/hal_frame.h"

namespace cx::platform {

void pumpFrameInput(const FrameSeams& seams) {
    if (seams.pumpInput) {
        seams.pumpInput();
    } else {
        Hal_UpdateInput();
    }
}

void beginSeamFrame(const FrameSeams& seams) {
    // False only says a frame was already begun.
    static_cast<void>(seams.beginFrame ? seams.beginFrame() : Hal_BeginFrame());
}

void endSeamFrame(const FrameSeams& seams) {
    if (seams.endFrame) {
        seams.endFrame();
    } else {
        Hal_EndFrame();
    }
}

} // namespace cx::platform
