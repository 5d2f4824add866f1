#pragma once

// The event pump and the global hot keys. Hal_Sys_PollEvents handles every pending SDL event once:
// - quit and the window's close button end the process with exit code 0 (Hal_ExitProcess);
// - resizes and display changes update the window and drawable sizes; losing focus releases right Alt and
//   stops every pad's rumble;
// - joysticks and game controllers that arrive, leave or get a new mapping go to the pads' hot-plug handlers;
// - right Alt + Return switches between windowed and desktop fullscreen; Return itself never reaches the key
//   callback, every other key does (right Alt, Shift and Ctrl as their left twins);
// - on key up, F3 flips bilinear filtering, F4 steps the keyboard pad's ports 1 -> 2 -> both -> 1, and F12
//   asks Hal_EndFrame for a screenshot.

void Hal_Sys_PollEvents();

// SDL scancodes the pump acts on.
inline constexpr int kHal_ScancodeReturn = 40;
inline constexpr int kHal_ScancodeF3 = 60;
inline constexpr int kHal_ScancodeF4 = 61;
inline constexpr int kHal_ScancodeF12 = 69;
inline constexpr int kHal_ScancodeLeftCtrl = 224;
inline constexpr int kHal_ScancodeLeftShift = 225;
inline constexpr int kHal_ScancodeLeftAlt = 226;
inline constexpr int kHal_ScancodeRightCtrl = 228;
inline constexpr int kHal_ScancodeRightShift = 229;
inline constexpr int kHal_ScancodeRightAlt = 230;
