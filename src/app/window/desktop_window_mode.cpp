/*
 * Fits the game window to its display and switches it between windowed and borderless fullscreen.
 * A controller puts itself in front of SDL's event filter, the frame layer's key callback and the
 * overlay's Fullscreen item, keeping what it found there so that it can call it and put it back.
 * SDL events pass through onEvent, which keeps the windowed bounds current, takes the fullscreen
 * keys and adds up the wheel movement. Controllers nest through gActive, so they must be destroyed
 * in the reverse of the order they were made.
 */
#include "app/window/desktop_window_mode.h"

#include "app/overlay/overlay_menu.h"
#include "platform/hal/frame/hal_events.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/render/gr_window.h"

#include <SDL2/SDL.h>
#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

namespace cx::platform {
namespace {

// The controller whose key hook is installed, or none.
detail::DesktopWindowMode* gActive = nullptr;

// The vertical wheel movement of the wheel events that reached the game, until takeMouseWheelDelta.
std::int32_t gMouseWheel = 0;

// Room a window needs around its client area on a desktop: the frame across, the frame and title bar down.
constexpr int kFrameAllowanceX = 16;
constexpr int kFrameAllowanceY = 40;
// A window that does not fit is scaled to this share of the usable area, measured on the tighter
// axis.
constexpr double kFittedShare = 0.8;

// SDL's borderless desktop mode includes this flag bit, so the test holds for both kinds of
// fullscreen.
bool isFullscreen(SDL_Window* window) {
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
}

// The game window while it is a normal window; none without a window or in fullscreen.
SDL_Window* windowedGameWindow() {
    SDL_Window* window = GR_Window().window;
    return window != nullptr && !isFullscreen(window) ? window : nullptr;
}

bool isAltEnter(const SDL_KeyboardEvent& key) {
    return (key.keysym.scancode == SDL_SCANCODE_RETURN || key.keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
           (key.keysym.mod & KMOD_ALT) != 0;
}

// F11, Alt+Enter and the overlay's Fullscreen item: the other mode than the window's.
void flipFullscreen(detail::DesktopWindowMode& controller) {
    if (SDL_Window* window = GR_Window().window) {
        controller.setFullscreen(!isFullscreen(window));
    }
}

// The overlay's Fullscreen item switches the active controller's window to the other mode.
void giveOverlayToggle(detail::DesktopWindowMode* controller) {
    if (controller == nullptr) {
        OverlayMenu::instance().setFullscreenToggle(nullptr);
        return;
    }
    // The callback holds a bare pointer, so the controller has to outlive it.
    OverlayMenu::instance().setFullscreenToggle([controller] { flipFullscreen(*controller); });
}

} // namespace

std::array<bool, 5> readMouseButtons() {
    // Before SDL's video is up, every button reads as released.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        return {};
    }
    const std::uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
    // Right comes before middle here, unlike in SDL's own button numbering.
    return {(buttons & SDL_BUTTON_LMASK) != 0, (buttons & SDL_BUTTON_RMASK) != 0,
            (buttons & SDL_BUTTON_MMASK) != 0, (buttons & SDL_BUTTON_X1MASK) != 0,
            (buttons & SDL_BUTTON_X2MASK) != 0};
}

std::int32_t takeMouseWheelDelta() {
    // Reads and clears in one step, so each wheel movement is handed out once.
    return std::exchange(gMouseWheel, 0);
}

namespace detail {

// Gives the new centred bounds, or none when the window already fits or a size is not positive. A
// 1280x720 window on a usable area of 1280x720 lacks room for its frame, so the scale is 0.8 and
// the result is 1024x576 at offset 128,72, provided the minimum size is no larger.
std::optional<SDL_Rect> fittedWindowBounds(const SDL_Rect& usable, int width, int height) {
    if (usable.w <= 0 || usable.h <= 0 || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    // Sums in 64 bits: a window size comes from SDL and the settings file.
    if (usable.w >= std::int64_t{width} + kFrameAllowanceX &&
        usable.h >= std::int64_t{height} + kFrameAllowanceY) {
        return std::nullopt;
    }
    const double scale = std::min(usable.h * kFittedShare / height, usable.w * kFittedShare / width);
    // The minimum size wins over the scale, so on a small display the window can exceed the share
    // and lose its proportions.
    const int fittedWidth = std::max(kMinimumWindowWidth, static_cast<int>(width * scale));
    const int fittedHeight = std::max(kMinimumWindowHeight, static_cast<int>(height * scale));
    return SDL_Rect{usable.x + (usable.w - fittedWidth) / 2, usable.y + (usable.h - fittedHeight) / 2,
                    fittedWidth, fittedHeight};
}

DesktopWindowMode::DesktopWindowMode(bool startFullscreen) {
    SDL_Window* window = GR_Window().window;
    if (window == nullptr) {
        Hal_Log_Warning("Window mode controller disabled: SDL window is unavailable\n");
        return;
    }
    SDL_SetWindowMinimumSize(window, kMinimumWindowWidth, kMinimumWindowHeight);
    // Fitted first, so that the bounds remembered next are the ones that suit the display.
    fitWindowToDisplay();
    rememberWindowedBounds();

    // The filter found here is called first by onEvent and put back by the destructor; null means
    // there was none.
    if (SDL_GetEventFilter(&previousFilter_, &previousFilterData_) == SDL_FALSE) {
        previousFilter_ = nullptr;
        previousFilterData_ = nullptr;
    }
    // SDL empties its queue when the filter changes; nothing waits there this early in a host's run.
    SDL_SetEventFilter(&DesktopWindowMode::onEvent, this);

    Hal_FrameLayerState& frame = Hal_FrameLayer();
    previousKeyHook_ = std::move(frame.keyCallback);
    frame.keyCallback = [this](int scancode, bool pressed) { onKey(scancode, pressed); };
    previousActive_ = gActive;
    gActive = this;
    giveOverlayToggle(this);

    if (startFullscreen) {
        setFullscreen(true);
    }
}

DesktopWindowMode::~DesktopWindowMode() {
    if (GR_Window().window == nullptr) {
        return;
    }
    SDL_EventFilter installed = nullptr;
    void* installedData = nullptr;
    // Put back only while the installed filter is this very controller's. The data pointer has to
    // match too, because all controllers share the one static function.
    if (SDL_GetEventFilter(&installed, &installedData) == SDL_TRUE &&
        installed == &DesktopWindowMode::onEvent && installedData == this) {
        SDL_SetEventFilter(previousFilter_, previousFilterData_);
    }
    // Only the newest controller owns the key callback and the overlay item; an older one leaves
    // them alone.
    if (gActive == this) {
        Hal_FrameLayer().keyCallback = std::move(previousKeyHook_);
        gActive = previousActive_;
        giveOverlayToggle(gActive);
    }
}

void DesktopWindowMode::updateWindowSizes() {
    Hal_FrameLayerState& frame = Hal_FrameLayer();
    SDL_GetWindowSize(GR_Window().window, &frame.windowWidth, &frame.windowHeight);
    // Keeps both sizes at least 1, whatever SDL reports.
    frame.windowWidth = std::max(frame.windowWidth, 1);
    frame.windowHeight = std::max(frame.windowHeight, 1);
    GR_UpdateDrawableSize();
}

void DesktopWindowMode::fitWindowToDisplay() {
    SDL_Window* window = windowedGameWindow();
    if (window == nullptr) {
        return;
    }
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_Rect usable{};
    // If the display or its usable area cannot be read, the window keeps its size.
    if (display < 0 || SDL_GetDisplayUsableBounds(display, &usable) != 0) {
        return;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    const std::optional<SDL_Rect> fitted = fittedWindowBounds(usable, width, height);
    if (!fitted) {
        return;
    }
    SDL_SetWindowSize(window, fitted->w, fitted->h);
    SDL_SetWindowPosition(window, fitted->x, fitted->y);
    updateWindowSizes();
}

void DesktopWindowMode::rememberWindowedBounds() {
    SDL_Window* window = windowedGameWindow();
    if (window == nullptr) {
        return;
    }
    const Uint32 flags = SDL_GetWindowFlags(window);
    // Noted before the early return below, so that leaving fullscreen can maximise the window
    // again.
    maximised_ = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    // A minimised or maximised window does not have its normal bounds, so the last normal ones are
    // kept.
    if ((flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) != 0) {
        return;
    }
    SDL_GetWindowPosition(window, &windowedX_, &windowedY_);
    SDL_GetWindowSize(window, &windowedWidth_, &windowedHeight_);
    boundsValid_ = windowedWidth_ > 0 && windowedHeight_ > 0;
}

void DesktopWindowMode::setFullscreen(bool on) {
    SDL_Window* window = GR_Window().window;
    if (window == nullptr || isFullscreen(window) == on) {
        return;
    }
    // Has to happen before the switch: once the window is fullscreen, its bounds are no longer
    // recorded.
    if (on) {
        rememberWindowedBounds();
    }
    // SDL can send move and resize events during the switch; while this is set, onWindowEvent
    // ignores them and the saved bounds survive.
    switching_ = true;
    if (SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        switching_ = false;
        Hal_Log_Warning("Cannot switch window mode: %s\n", SDL_GetError());
        return;
    }
    if (!on) {
        SDL_RestoreWindow(window);
        if (boundsValid_) {
            SDL_SetWindowPosition(window, windowedX_, windowedY_);
            SDL_SetWindowSize(window, std::max(windowedWidth_, kMinimumWindowWidth),
                              std::max(windowedHeight_, kMinimumWindowHeight));
        }
        // Maximised last, over the normal bounds just set, so that restoring the window later
        // returns to them.
        if (maximised_) {
            SDL_MaximizeWindow(window);
        }
    }
    switching_ = false;
    // Refreshes the frame layer's sizes, which the log line below prints.
    updateWindowSizes();
    const Hal_FrameLayerState& frame = Hal_FrameLayer();
    Hal_Log_Info("Window mode: %s (%dx%d)\n", on ? "borderless fullscreen" : "windowed", frame.windowWidth,
                 frame.windowHeight);
}

void DesktopWindowMode::onWindowEvent(const SDL_WindowEvent& event) {
    SDL_Window* window = windowedGameWindow();
    // Events of other windows are ignored, as are those that arrive in fullscreen or in the middle
    // of a switch.
    if (switching_ || window == nullptr || event.windowID != SDL_GetWindowID(window)) {
        return;
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_MAXIMIZED:
        maximised_ = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
        maximised_ = false;
        rememberWindowedBounds();
        break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        rememberWindowedBounds();
        break;
    default:
        break;
    }
}

// As an SDL event filter, returns 0 to drop the event and 1 to let it into the queue.
int DesktopWindowMode::onEvent(void* userData, SDL_Event* event) {
    auto* self = static_cast<DesktopWindowMode*>(userData);
    // The earlier filter decides first; an event it drops reaches neither this controller nor the
    // overlay.
    if (self->previousFilter_ != nullptr && self->previousFilter_(self->previousFilterData_, event) == 0) {
        return 0;
    }
    switch (event->type) {
    case SDL_WINDOWEVENT:
        self->onWindowEvent(event->window);
        // The overlay sees window events too, but its answer is not used: they go on to the queue
        // regardless.
        OverlayMenu::instance().handleKeyEvent(*event);
        return 1;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_KeyboardEvent& key = event->key;
        // F11 and Alt+Enter are this controller's alone: one switch per press, and neither the press, its
        // repeats nor the release reach the game or the platform layer's own Alt+Return.
        const bool altEnter = isAltEnter(key);
        if (key.keysym.scancode != SDL_SCANCODE_F11 && !altEnter) {
            break;
        }
        if (altEnter) {
            Hal_FrameLayer().rightAlt = true;
        }
        // Key repeats are swallowed without switching, so holding the key does not flip the window
        // back and forth.
        if (key.type == SDL_KEYDOWN && key.repeat == 0) {
            flipFullscreen(*self);
        }
        return 0;
    }
    default:
        break;
    }
    // An event the overlay takes is kept from the game, and a wheel event taken this way is not
    // counted below.
    if (OverlayMenu::instance().handleKeyEvent(*event)) {
        return 0;
    }
    if (event->type == SDL_MOUSEWHEEL) {
        // Held in 32 bits until the loop takes it; a counter left untaken stops at the limit.
        const std::int64_t sum = std::int64_t{gMouseWheel} + event->wheel.y;
        gMouseWheel = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }
    return 1;
}

void DesktopWindowMode::onKey(int scancode, bool pressed) {
    if (gActive == nullptr) {
        return;
    }
    // The earlier hook runs first, so the Alt state set below is the one that stays.
    if (previousKeyHook_) {
        previousKeyHook_(scancode, pressed);
    }
    if (scancode == kHal_ScancodeLeftAlt) {
        // Read from SDL's modifier state and not from pressed, so letting go of one Alt while the
        // other is held keeps the flag set.
        Hal_FrameLayer().rightAlt = (SDL_GetModState() & KMOD_ALT) != 0;
    }
}

} // namespace detail
} // namespace cx::platform
