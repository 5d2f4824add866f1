/*
 * Drains SDL's event queue and turns what it finds into changes of the shared frame layer state
 * and render settings, or into calls to the pads and the window code. Window and key events go
 * through their own handlers, while device events pass straight on to the pads. The right Alt flag
 * outlives a single poll: a later Return reads it here, and Hal_UpdateInput reads it to hold back
 * the pads.
 */
#include "platform/hal/frame/hal_events.h"

#include "platform/hal/frame/layer/hal_frame_layer.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/pad/hal_pad.h"
#include "platform/hal/render/gr_window.h"
#include "platform/hal/render/hal_render_settings.h"

#include <SDL2/SDL.h>

namespace {

// Right-hand modifiers reach the key callback as their left-hand twins.
int foldedScancode(int scancode) {
    switch (scancode) {
    case kHal_ScancodeRightAlt:
        return kHal_ScancodeLeftAlt;
    case kHal_ScancodeRightShift:
        return kHal_ScancodeLeftShift;
    case kHal_ScancodeRightCtrl:
        return kHal_ScancodeLeftCtrl;
    default:
        return scancode;
    }
}

void readWindowSize() {
    Hal_FrameLayerState& frame = Hal_FrameLayer();
    if (SDL_Window* window = GR_Window().window) {
        SDL_GetWindowSize(window, &frame.windowWidth, &frame.windowHeight);
    }
}

void toggleFullscreen() {
    SDL_Window* window = GR_Window().window;
    if (window == nullptr) {
        return;
    }
    // SDL_WINDOW_FULLSCREEN_DESKTOP includes the SDL_WINDOW_FULLSCREEN bit, so this one test
    // recognises both kinds of fullscreen.
    const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window, fullscreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    // Both sizes are refreshed at once, since the size event for this switch is only seen when the
    // queue is read again.
    readWindowSize();
    GR_UpdateDrawableSize();
}

Hal_KeyboardPadPorts nextPorts(Hal_KeyboardPadPorts ports) {
    switch (ports) {
    case Hal_KeyboardPadPorts::Port1:
        return Hal_KeyboardPadPorts::Port2;
    case Hal_KeyboardPadPorts::Port2:
        return Hal_KeyboardPadPorts::Both;
    case Hal_KeyboardPadPorts::Both:
        break;
    }
    return Hal_KeyboardPadPorts::Port1;
}

void handleWindowEvent(const SDL_WindowEvent& event) {
    Hal_FrameLayerState& frame = Hal_FrameLayer();
    switch (event.event) {
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        frame.windowWidth = event.data1;
        frame.windowHeight = event.data2;
        GR_UpdateDrawableSize();
        break;
    // Another display can have a different pixel density, which changes the drawable size while
    // the window size stays as it was.
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        GR_UpdateDrawableSize();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        frame.focus = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        // The key-up of a held right Alt may go to another window. Were the flag left set,
        // Hal_UpdateInput would keep skipping the pads and a plain Return would toggle fullscreen.
        frame.rightAlt = false;
        frame.focus = false;
        Hal_Pad_StopAllRumble();
        break;
    case SDL_WINDOWEVENT_CLOSE:
        Hal_ExitProcess();
    default:
        break;
    }
}

void handleKey(const SDL_KeyboardEvent& event) {
    Hal_FrameLayerState& frame = Hal_FrameLayer();
    const int scancode = event.keysym.scancode;
    const bool pressed = event.type == SDL_KEYDOWN;
    if (scancode == kHal_ScancodeRightAlt) {
        frame.rightAlt = pressed;
    }

    if (scancode == kHal_ScancodeReturn) {
        if (pressed && frame.rightAlt) {
            toggleFullscreen();
        }
    } else if (frame.keyCallback) {
        frame.keyCallback(foldedScancode(scancode), pressed);
    }

    // SDL repeats key-down events while a key is held but sends one key-up, so acting on release
    // makes each press count once.
    if (pressed) {
        return;
    }
    switch (scancode) {
    case kHal_ScancodeF3:
        Hal_RenderSettings.bilinearFiltering = !Hal_RenderSettings.bilinearFiltering;
        Hal_Log_Warning("[Corvane] filtering mode: %d\n", Hal_RenderSettings.bilinearFiltering ? 1 : 0);
        break;
    case kHal_ScancodeF4:
        frame.keyboardPadPorts = nextPorts(frame.keyboardPadPorts);
        Hal_Log_Warning("[Corvane] Active keyboard controller: %d\n", static_cast<int>(frame.keyboardPadPorts));
        break;
    case kHal_ScancodeF12:
        Hal_Log_Warning("[Corvane] Saving screenshot...\n");
        // Hal_EndFrame takes the picture and clears the flag, so several presses before the frame
        // ends give one screenshot.
        frame.screenshotRequested = true;
        break;
    default:
        break;
    }
}

} // namespace

void Hal_Sys_PollEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_QUIT:
            Hal_ExitProcess();
        case SDL_WINDOWEVENT:
            handleWindowEvent(event.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            handleKey(event.key);
            break;
        // A game controller arrives as a joystick and as a controller; the pads take it once and ignore the
        // second report.
        case SDL_JOYDEVICEADDED:
            // SDL puts a device index in "which" for the added events, but an instance id for the
            // removed and remapped ones; the two numbers are not interchangeable.
            Hal_Pad_OnDeviceAdded(event.jdevice.which);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            Hal_Pad_OnDeviceAdded(event.cdevice.which);
            break;
        case SDL_JOYDEVICEREMOVED:
            Hal_Pad_OnDeviceRemoved(event.jdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            Hal_Pad_OnDeviceRemoved(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMAPPED:
            Hal_Pad_OnDeviceRemapped(event.cdevice.which);
            break;
        default:
            break;
        }
    }
}
