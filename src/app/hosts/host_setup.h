#pragma once

#include "app/settings/launcher_settings.h"
#include "app/window/desktop_window_mode.h"
#include "platform/hal/frame/desktop_display.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The set-up every host runs before its first frame: the renderer's settings from the settings record, the
// controller back end, the platform layer itself, frame pacing and a cleared 384 x 240 display. Main thread
// only.

namespace cx::platform {

// What the set-up says when SDL finds no display and only a video driver that shows nothing.
inline constexpr std::string_view kNoDisplayText =
    "No display is available: set DISPLAY or WAYLAND_DISPLAY to run the game window.";

// The size of the PlayStation display the hosts draw for.
inline constexpr int kHostDisplayWidth = kDesktopDisplayWidth;
inline constexpr int kHostDisplayHeight = kDesktopDisplayHeight;

// Points texture replacement at its folder, then copies the graphics options into Hal_RenderSettings: MSAA
// (0 while SMAA is on), the filters, adaptive aspect for aspect mode 1, the internal size (each side at least
// 1) and VSync. The interrupt thread and the display read-back are switched off: nothing here needs them.
void configureDesktopGraphics(const LauncherSettings& settings);

// Indexes the HD texture replacements of "replacements" in the executable's folder as the HdTextures flag
// stands, and returns that folder; "" (and nothing indexed) when the executable's folder cannot be had. Never
// throws.
std::string initTextureReplacementRoot() noexcept;

// Chooses SDL's joystick back ends for the controller protocol (0 automatic, 1 XInput, 2 DirectInput, 3 raw
// input; any other value enables none of them) with override priority, so neither the environment nor a
// later default changes them. Must run before the platform layer starts SDL's joystick subsystems.
void applyControllerBackendHints(std::int32_t protocol);

// The frame's VSync flag from the settings and the frame limiter from FrameLimit (clamped to 0..1000, 0 for
// no limit).
void applyFramePacing(const LauncherSettings& settings);

// Rebinds the keyboard pad for the game: the d-pad on the keys named "W", "S", "A" and "D", and L1, R1 and
// Select on no key. A name that no SDL scancode has leaves its button on the key it had.
void applyKeyboardPadDefaults();

namespace detail {

// The SDL scancode of a key name, compared without regard to ASCII case: 0 (no key) for "NONE", else the
// first scancode of 0..511 whose name is that name and not empty, else -1.
int scancodeFromName(std::string_view name);

} // namespace detail

// The whole set-up, in order: graphics, controller back end, the platform layer with a window of the
// settings' size titled windowTitle (its log is "<windowTitle>.log" in the current directory), frame pacing,
// the window-mode controller (fullscreen when the settings say so), the overlay menu, the keyboard pad's game
// keys and the display reset to 384 x 240 with a clear. The host keeps the controller until its run ends;
// ending it gives back SDL's event filter, the key hook and the overlay's fullscreen toggle. Throws
// cx::core::Error (Io, kNoDisplayText) when there is no display to open the window on, and (Io, "Cannot
// initialise the platform layer") when the platform layer cannot start otherwise, since no host can run
// without its window and GL.
std::unique_ptr<detail::DesktopWindowMode> runHostSetup(const char* windowTitle,
                                                        const LauncherSettings& settings);

// Presents frames, nothing drawn, until the window is closed or the program is asked to quit: the event pump
// then ends the process, so this never returns.
[[noreturn]] void presentFramesUntilClosed();

} // namespace cx::platform
