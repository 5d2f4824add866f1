#pragma once

// The window in the guest's screen units. The guest draws a 384 x 240 picture; in adaptive-aspect mode that
// picture keeps its 4:3 shape in the middle of a window of any shape, and the window's extra width or height
// lies outside 0..384 or 0..240. Full-screen guest drawing (menus, fades) is stretched over that whole area.

#include <cstdint>

namespace cx::platform {

// The whole window in guest screen units; (0, 0, 384, 240) when the picture fills it.
struct GuestWindowRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 384;
    std::int32_t bottom = 240;

    bool operator==(const GuestWindowRect&) const = default;
};

// A rectangle in guest screen units as the guest packs one.
struct GuestScreenRect {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;

    bool operator==(const GuestScreenRect&) const = default;
};

// The window rectangle for a window of width x height pixels (each taken as at least 1) and the
// adaptive-aspect setting; without it the picture is stretched over the window and the rectangle is the
// picture's own.
GuestWindowRect computeGuestWindowRect(int width, int height, bool adaptiveAspect) noexcept;
// The same for the platform's window as it is now and the current setting.
GuestWindowRect computeGuestWindowRect() noexcept;

// A rectangle spread horizontally from the picture's 384 units over the window's width, starting at the
// window's left edge; y and height unchanged, and the width at least 1.
GuestScreenRect stretchGuestRectToWindow(GuestScreenRect rect, const GuestWindowRect& window) noexcept;
// The same over the platform's window as it is now.
GuestScreenRect stretchGuestRectToWindow(GuestScreenRect rect) noexcept;

} // namespace cx::platform
