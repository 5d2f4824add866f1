#pragma once

#include <cstdint>
#include <functional>

// The frame layer's process-wide state, which the frame skeleton (hal_frame.h), the event pump (hal_events.h)
// and the pads (focus, keyboard pad ports) share, and the one orderly way out of the process. All of those
// build on this file and it builds on none of them, so the pads do not depend on the frame skeleton that calls
// them. Main thread only.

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

    // Called by Hal_ExitProcess before the process ends, for the last log line of what was running (the
    // gameplay loop registers its end line here while a mission runs).
    std::function<void()> exitNotice;
};

Hal_FrameLayerState& Hal_FrameLayer();

// Ends the process with exit code 0 through one orderly path: the exit notice, then std::quick_exit on the
// calling (main) thread, whose handlers (Hal_Shutdown, registered by Hal_Initialise, then the log's flush)
// run there, so that no static is destroyed under a worker thread that may still run.
[[noreturn]] void Hal_ExitProcess();
