#pragma once

#include <string_view>

// The display the window goes on. Without a named display SDL falls back to a video driver that shows
// nothing, where the program would run unseen until it is killed; and an X server that goes away (a logout,
// a crash) leaves every later call on its connection failing. Hal_Initialise consults the first rule and
// watches the connection; Hal_Shutdown stops watching.

// Whether the window may open on SDL's video driver `driver` (SDL_GetCurrentVideoDriver): any driver that
// shows a window, and one that shows nothing ("offscreen", "dummy", "evdev", in any case) only when the user
// asked for drivers through SDL_VIDEODRIVER. `requested` is that variable's value, null when it is not set;
// an empty value asks for nothing, as SDL reads it.
bool Hal_VideoDriverAccepted(std::string_view driver, const char* requested);

// From now on a lost connection to the X server ends the process at once with exit code 1, from whichever
// thread notices it: "[Corvane] [X11] - Display connection lost" goes to the log file, the console and the
// standard error stream, and no exit handler runs. Xlib's own handling calls exit(), whose handlers
// (Hal_Shutdown first) call into the dead connection again, where a window's destruction waits forever for
// an event the server cannot send. The way out on SIGTERM and on the window's close (Hal_ExitProcess, then
// Hal_Shutdown) that meets a dead connection ends here as well, so neither path runs inside the other.
// Watching twice changes nothing; Hal_UnwatchDisplayConnection puts back the handler that was found.
void Hal_WatchDisplayConnection();
void Hal_UnwatchDisplayConnection();
