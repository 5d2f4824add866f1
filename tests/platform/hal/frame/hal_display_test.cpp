#include "platform/hal/frame/hal_display.h"

#include <gtest/gtest.h>

namespace {

// A driver that shows nothing runs only when the user named drivers in SDL_VIDEODRIVER; SDL takes an empty
// value as none named, and names drivers in any case.
TEST(HalVideoDriverAccepted, ADriverThatShowsNothingRunsOnlyWhenSdlVideoDriverAskedForIt) {
    struct Case {
        const char* driver;
        const char* requested; // SDL_VIDEODRIVER, null when unset
        bool accepted;
    };
    const Case cases[] = {
        {"x11", nullptr, true},
        {"wayland", nullptr, true},
        {"KMSDRM", nullptr, true},
        {"offscreen", nullptr, false},
        {"dummy", nullptr, false},
        {"evdev", nullptr, false},
        {"Offscreen", nullptr, false},
        {"offscreen", "", false},
        {"dummy", "", false},
        {"offscreen", "offscreen", true},
        {"dummy", "dummy", true},
        {"evdev", "evdev", true},
        {"offscreen", "x11,offscreen", true},
        {"x11", "x11", true},
        {"", nullptr, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hal_VideoDriverAccepted(c.driver, c.requested), c.accepted)
            << c.driver << " with SDL_VIDEODRIVER " << (c.requested != nullptr ? c.requested : "unset");
    }
}

} // namespace
