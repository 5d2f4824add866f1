/*
 * Checks fittedWindowBounds as a calculation on plain numbers, opening no window: a table pairs
 * usable areas and window sizes with the expected rectangle, or with none where the window stays
 * as it is.
 */
#include "app/window/desktop_window_mode.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

using cx::platform::detail::fittedWindowBounds;

// SDL_Rect has no equality operator, so the fields are compared one by one. Two absent rectangles
// match; an absent and a present one do not.
bool sameRect(const std::optional<SDL_Rect>& got, const std::optional<SDL_Rect>& expected) {
    if (!got || !expected) {
        return got.has_value() == expected.has_value();
    }
    return got->x == expected->x && got->y == expected->y && got->w == expected->w && got->h == expected->h;
}

std::string describe(const std::optional<SDL_Rect>& rect) {
    if (!rect) {
        return "left alone";
    }
    return std::to_string(rect->w) + "x" + std::to_string(rect->h) + " at " + std::to_string(rect->x) + "," +
           std::to_string(rect->y);
}

// A window that does not fit its display's usable area (with room for a frame and a title bar) shrinks to 80%
// of the tighter side, never below 320 x 240, and is centred in that area; any other window is left alone.
TEST(FittedWindowBounds, ShrinksAndCentresOnlyWhatDoesNotFit) {
    struct Case {
        const char* what;
        SDL_Rect usable;
        int width;
        int height;
        std::optional<SDL_Rect> expected;
    };
    // The second case fixes the room for the frame: 1296 - 1280 = 16 across, 760 - 720 = 40 down.
    // In the first, 80% of the area is 1536 x 832 and the height is tighter, so the width is 1920
    // * 832 / 1080 = 1479 and x is (1920 - 1479) / 2 = 220. The minimum size can exceed the area,
    // which makes x negative: (300 - 320) / 2 = -10.
    const Case cases[] = {
        {"full HD on full HD less a task bar", {0, 0, 1920, 1040}, 1920, 1080, SDL_Rect{220, 104, 1479, 832}},
        {"fits with exactly the room for a frame", {0, 0, 1296, 760}, 1280, 720, std::nullopt},
        {"one pixel short across", {0, 0, 1295, 760}, 1280, 720, SDL_Rect{129, 89, 1036, 582}},
        {"one pixel short down", {0, 0, 1296, 759}, 1280, 720, SDL_Rect{130, 88, 1036, 583}},
        {"a second display with its task bar on top",
         {1920, 40, 1920, 1040},
         1920,
         1080,
         SDL_Rect{2140, 144, 1479, 832}},
        {"never smaller than 320 x 240", {0, 0, 300, 200}, 800, 600, SDL_Rect{-10, -20, 320, 240}},
        {"a display without a usable area", {0, 0, 0, 1040}, 1920, 1080, std::nullopt},
        {"a window without a height", {0, 0, 640, 480}, 4000, 0, std::nullopt},
        {"the largest window", {0, 0, 1920, 1040}, 2147483647, 2147483647, SDL_Rect{544, 104, 832, 832}},
    };
    for (const Case& c : cases) {
        const std::optional<SDL_Rect> got = fittedWindowBounds(c.usable, c.width, c.height);
        EXPECT_TRUE(sameRect(got, c.expected))
            << c.what << ": " << describe(got) << ", expected " << describe(c.expected);
    }
}

} // namespace
