#include "platform/hal/frame/hal_display.h"

#include "core/ascii.h"
#include "platform/hal/hal_log.h"
#include "platform/hal/hal_signal_safe.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

// Last: Xlib's header defines macros (None, Bool, Status) that other headers' names would collide with.
#include <X11/Xlib.h>

namespace {

// SDL's drivers that draw into memory, or nowhere, and open no window a user could see.
constexpr std::string_view kDriversShowingNothing[] = {"offscreen", "dummy", "evdev"};

constexpr std::string_view kDisplayLostLine = "[Corvane] [X11] - Display connection lost\n";

using IoErrorHandler = int (*)(Display*);

IoErrorHandler gPreviousHandler = nullptr;
bool gWatching = false;

// Xlib calls this once a connection is broken, on the thread whose call found it so; the process must not
// return into Xlib, which would exit() through the exit handlers. A second thread that finds the same broken
// connection waits for the first to end the process.
int endOnLostDisplay(Display*) {
    static std::atomic<bool> ending{false};
    if (ending.exchange(true)) {
        for (;;) {
            ::pause();
        }
    }
    Hal_Log_Error("%.*s", static_cast<int>(kDisplayLostLine.size()), kDisplayLostLine.data());
    // The log's console copy waits in the stdout buffer; an error line is in its file already.
    std::fflush(stdout);
    cx::platform::detail::writeAllToDescriptor(STDERR_FILENO, kDisplayLostLine);
    ::_exit(1);
}

} // namespace

bool Hal_VideoDriverAccepted(std::string_view driver, const char* requested) {
    if (requested != nullptr && requested[0] != '\0') {
        return true;
    }
    for (const std::string_view showingNothing : kDriversShowingNothing) {
        if (cx::core::equalIgnoringAsciiCase(driver, showingNothing)) {
            return false;
        }
    }
    return true;
}

void Hal_WatchDisplayConnection() {
    if (gWatching) {
        return;
    }
    gPreviousHandler = XSetIOErrorHandler(endOnLostDisplay);
    gWatching = true;
}

void Hal_UnwatchDisplayConnection() {
    if (!gWatching) {
        return;
    }
    XSetIOErrorHandler(gPreviousHandler);
    gPreviousHandler = nullptr;
    gWatching = false;
}
