#pragma once

#include "platform/hal/frame/layer/hal_frame_layer.h"

#include <cstdint>

// The frame skeleton of the platform layer. Hal_Initialise brings the layer up in a fixed order (log and crash
// handlers, SDL video and the watch on its display connection, window and GL context, the interrupt thread
// when asked for, the renderer's GL objects, pads); Hal_BeginFrame and Hal_EndFrame bracket every presented
// frame, and Hal_EndFrame ends with the frame limiter; Hal_Shutdown tears everything down. All of it runs on
// the main thread, which owns the window and GL.

enum class Hal_InitialiseResult : std::uint8_t {
    Ready,
    // SDL's video started on a driver that shows nothing, which the user did not ask for (hal_display.h):
    // there is no display to open the window on. SDL's video is shut again.
    NoDisplay,
    // A step failed: its error is logged and Hal_Shutdown has run.
    Failed,
};

// The name titles the window and names the log and dump files; it is cut to 123 characters. Unless the
// layer is Ready, the caller must not draw.
Hal_InitialiseResult Hal_Initialise(const char* applicationName, int windowWidth, int windowHeight);

// Ends the frame that is begun, if any, and begins a new one: pumps events, applies the swap interval,
// (re)builds and binds the native target and clears its depth and stencil. False when a frame was already
// begun; nothing changes then.
bool Hal_BeginFrame();

// Presents the begun frame (resolve, copy of the presentation rectangle into the window, overlay, screenshot,
// swap) and paces it with the frame limiter. Does nothing when no frame is begun.
void Hal_EndFrame();

// The per-frame input entry of the gameplay loop: the event pump, then the pads unless right Alt is held or
// the overlay captures input.
void Hal_UpdateInput();

// Stops the pads (rumble off, the hosts' pad buffers forgotten, both slots closed), frees the GL objects, the
// context, the window and SDL, stops watching the display connection, puts the previous crash handlers back
// and closes the log with "---- LOG CLOSED ----". Does nothing when no window exists. Hal_Initialise
// registers it as an exit handler and as a quick-exit handler, so that Hal_ExitProcess runs it too.
void Hal_Shutdown();
