#pragma once

// The size of the PlayStation display the host draws for, and the switch to the movie display and back.
// Main thread only.

namespace cx::platform {

// The display of the hosts' screens and of gameplay.
inline constexpr int kDesktopDisplayWidth = 384;
inline constexpr int kDesktopDisplayHeight = 240;
// The display movies play on, and the title menu over the looping background is drawn on.
inline constexpr int kMovieDisplayWidth = 320;
inline constexpr int kMovieDisplayHeight = 240;

// Resets the display to width x height in NTSC timing. With clear, the screen is cleared to black and a frame
// that was begun is presented now; without it a begun frame stays begun.
void resetDesktopDisplay(int width, int height, bool clear);

// The movie display for as long as the scope lives: 320 x 240 from construction, 384 x 240 again after it,
// both without a clear.
class MovieDisplayScope {
public:
    MovieDisplayScope();
    ~MovieDisplayScope();
    MovieDisplayScope(const MovieDisplayScope&) = delete;
    MovieDisplayScope& operator=(const MovieDisplayScope&) = delete;
};

} // namespace cx::platform
