#pragma once

#include <functional>

namespace cx::platform {

// The frame doors of a screen that runs its own frames (a menu, the title background): a test puts its own
// in place to feed frames of input and to look at frames without the wall clock; empty members are the
// platform layer's own.
struct FrameSeams {
    // Pumps the events and the pads at the start of every frame; empty: Hal_UpdateInput.
    std::function<void()> pumpInput;
    // Brackets a drawn frame; empty: Hal_BeginFrame and Hal_EndFrame.
    std::function<bool()> beginFrame;
    std::function<void()> endFrame;
};

void pumpFrameInput(const FrameSeams& seams);
// Begins the frame the screen draws into. A frame someone else began (drawing outside a frame begins one) is
// drawn into and presented all the same: waiting for a frame of our own would never present again.
void beginSeamFrame(const FrameSeams& seams);
void endSeamFrame(const FrameSeams& seams);

} // namespace cx::platform
