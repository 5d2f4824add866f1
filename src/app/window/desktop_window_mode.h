#pragma once

#include "platform/hal/frame/layer/hal_frame_layer.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_rect.h>
#include <array>
#include <cstdint>
#include <optional>

// The game window's mode (a normal window or borderless fullscreen at the desktop's resolution) and the first
// stop of every SDL event. F11, Alt+Enter and the overlay's Fullscreen item switch the mode; leaving
// fullscreen puts the window back where, as large as, and as maximised as it last was. The event filter hands
// every event to the overlay menu and counts the mouse wheel for the gameplay loop and the native menus. Main
// thread only: SDL runs the filter on the thread that queues an event, and the platform layer pumps on the
// main thread.

namespace cx::platform {

// The vertical wheel movement of the wheel events that reached the game since the last call; the counter
// starts again at 0.
std::int32_t takeMouseWheelDelta();

// The mouse buttons held now, in the order left, right, middle, first extra, second extra; none before SDL's
// video is up.
std::array<bool, 5> readMouseButtons();

namespace detail {

// The smallest window the game allows.
inline constexpr int kMinimumWindowWidth = 320;
inline constexpr int kMinimumWindowHeight = 240;

// Where a window of width x height goes on a display whose usable area (without task bars) is usable: nothing
// when it fits with 16 pixels to spare across and 40 down (room for the frame and title bar); otherwise
// scaled to 80% of the tighter side, at least 320 x 240, and centred in the usable area. Nothing for an empty
// area or window.
std::optional<SDL_Rect> fittedWindowBounds(const SDL_Rect& usable, int width, int height);

// One per host run, made after the platform layer's window. While it lives it owns SDL's event filter, the
// platform layer's key hook and the overlay's fullscreen toggle; destruction gives back what it found, so
// controllers must end in the reverse order of their making. Without a window it warns once and does nothing.
class DesktopWindowMode {
public:
    explicit DesktopWindowMode(bool startFullscreen);
    ~DesktopWindowMode();

    // SDL and the platform layer hold this object's address.
    DesktopWindowMode(const DesktopWindowMode&) = delete;
    DesktopWindowMode& operator=(const DesktopWindowMode&) = delete;

    // Switches to borderless fullscreen or back to the remembered window. Does nothing without a window or in
    // the mode asked for; a switch SDL refuses leaves the mode as it was, with a warning.
    void setFullscreen(bool on);

    // Keeps the window's position, size and maximised state, for the way back from fullscreen. A minimised or
    // maximised window keeps the bounds seen before; a fullscreen window changes nothing.
    void rememberWindowedBounds();

    // Shrinks a window too large for its display's usable area (fittedWindowBounds). Not in fullscreen.
    void fitWindowToDisplay();

    // SDL's event filter, user data this object: 1 keeps the event for the queue, 0 drops it.
    static int onEvent(void* userData, SDL_Event* event);

    // The platform layer's key hook: the hook found at construction first, then the Alt-held flag.
    void onKey(int scancode, bool pressed);

private:
    void updateWindowSizes();
    void onWindowEvent(const SDL_WindowEvent& event);

    std::int32_t windowedX_ = 0;
    std::int32_t windowedY_ = 0;
    std::int32_t windowedWidth_ = 0;
    std::int32_t windowedHeight_ = 0;
    bool boundsValid_ = false;
    bool maximised_ = false;
    SDL_EventFilter previousFilter_ = nullptr;
    void* previousFilterData_ = nullptr;
    Hal_KeyCallback previousKeyHook_;
    // The controller that was active when this one was made: it becomes active again when this one ends, so
    // that an outer controller keeps its key hook and toggle under an inner one that came and went.
    DesktopWindowMode* previousActive_ = nullptr;
    bool switching_ = false;
};

} // namespace detail
} // namespace cx::platform
