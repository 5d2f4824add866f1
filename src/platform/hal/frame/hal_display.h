#pragma once

#include <string_view>

// The display the window goes on. Without a named display SDL falls back to a video driver that shows
// nothing, where the program would run unseen until it is killed; Hal_Initialise consults this rule before it
// creates the window.

// Whether the window may open on SDL's video driver `driver` (SDL_GetCurrentVideoDriver): any driver that
// shows a window, and one that shows nothing ("offscreen", "dummy", "evdev", in any case) only when the user
// asked for drivers through SDL_VIDEODRIVER. `requested` is that variable's value, null when it is not set;
// an empty value asks for nothing, as SDL reads it.
bool Hal_VideoDriverAccepted(std::string_view driver, const char* requested);
