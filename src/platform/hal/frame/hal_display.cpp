#include "platform/hal/frame/hal_display.h"

#include "core/ascii.h"

namespace {

// SDL's drivers that draw into memory, or nowhere, and open no window a user could see.
constexpr std::string_view kDriversShowingNothing[] = {"offscreen", "dummy", "evdev"};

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
