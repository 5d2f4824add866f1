#pragma once

#include <cstdint>
#include <functional>

// The frame skeleton of the platform layer. Hal_Initialise brings the layer up in a fixed order (log and crash
// handlers, SDL video, window and GL context, the interrupt thread when asked for, the renderer's GL objects,
// pads); Hal_BeginFrame and Hal_EndFrame bracket every presented frame, and Hal_EndFrame ends with the frame
// limiter; Hal_Shutdown tears everything down. All of it runs on the main thread, which owns the window and GL.

// Receives every key the event pump does not keep for itself: (SDL scancode, pressed). Right Alt, Shift and
// Ctrl arrive as their left twins; key repeats arrive as further presses.
using Hal_KeyCallback = std::function<void(int scancode, bool pressed)>;

// Called once per frame before the buffers are swapped, so that the overlay draws over the presented picture.
using Hal_OverlayCallback = std::function<void()>;

// Which emulated ports the keyboard pad drives; F4 steps through them.
enum class Hal_KeyboardPadPorts : std::uint8_t {
    Port1 = 1,
    Port2 = 2,
    Both = 3,
};

struct Hal_FrameLayerState {
    // Window size in pixels, kept current by the event pump.
    int windowWidth = 0;
    int windowHeight = 0;

    bool frameBegun = false; // between Hal_BeginFrame and Hal_EndFrame
    bool focus = false;      // the window has keyboard focus; the pad system sets it when it starts
    bool rightAlt = false;   // right Alt is held; read by the screens that let Alt+Return through

    Hal_KeyCallback keyCallback;         // registered by the hosts and the window-mode controller
    Hal_OverlayCallback overlayCallback; // registered by the overlay
    bool overlayCapturesInput = false;   // set by the overlay; Hal_UpdateInput then leaves the pads alone

    Hal_KeyboardPadPorts keyboardPadPorts = Hal_KeyboardPadPorts::Port1;

    // F12 asks for a screenshot; the next Hal_EndFrame takes it from the presented picture before the swap.
    bool screenshotRequested = false;
};

Hal_FrameLayerState& Hal_FrameLayer();

// The name titles the window and names the log and dump files; it is cut to 123 characters. Returns false
// when a step failed: the step's error is logged and Hal_Shutdown has run, and the caller must not draw.
bool Hal_Initialise(const char* applicationName, int windowWidth, int windowHeight);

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

// Frees the GL objects, the context, the window and SDL, puts the previous crash handlers back and closes the
// log with "---- LOG CLOSED ----". Does nothing when no window exists. Also registered as an exit handler.
void Hal_Shutdown();

// Ends the process with exit code 0 through one orderly path: Hal_Shutdown on the calling (main) thread, then
// std::quick_exit, so that no static is destroyed under a worker thread that may still run.
[[noreturn]] void Hal_ExitProcess();
