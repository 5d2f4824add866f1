#pragma once

// The gameplay loop's measurements of itself: the frame-rate counter that the player can show (F6), and the
// loop's own state of the statistics. Everything here runs once per presented frame and allocates nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cx::platform {

// The frame-rate counter of one loop run: a window of about half a second of frames, the smoothed rates it
// gives, and the text shown for them.
struct PerformanceRecord {
    static constexpr std::size_t kTextCapacity = 47; // with the terminating NUL

    std::uint32_t frames = 0; // in the current window
    double windowTime = 0.0;  // seconds
    std::uint32_t steps = 0;  // guest steps completed in the window
    double framesPerSecond = 0.0;
    double stepsPerSecond = 0.0;
    bool haveValues = false; // the rates hold a measurement
    std::array<char, kTextCapacity> text{};
    std::uint64_t textLength = 0; // without the NUL

    std::string_view view() const noexcept { return {text.data(), static_cast<std::size_t>(textLength)}; }
};

// A frame longer than this is a stall: it starts the window again instead of dragging the average down.
inline constexpr double kPerformanceStall = 0.5;
// The window closes once it spans this long.
inline constexpr double kPerformanceWindow = 0.5;
// The time constant of the smoothing of successive windows, in seconds.
inline constexpr double kPerformanceSmoothing = 0.75;

// Rebuilds the text from the smoothed rates: "FPS <fps>  LOGIC <steps>  <ms>.<tenth> MS", the rates rounded
// and held to 0..9999, the frame time to 0..9999.9 ms and 0.0 without values. Never longer than the buffer.
void formatPerformanceOverlay(PerformanceRecord& record) noexcept;

// One presented frame into the window: frameTime seconds since the previous frame, with completedSteps guest
// steps finished in it. A frame time that is not finite and positive adds nothing. Returns true when the
// window closed and the text was rebuilt.
bool advancePerformanceWindow(PerformanceRecord& record, double frameTime,
                              std::uint32_t completedSteps) noexcept;

// The loop's own state of its statistics, one per loop run. Times are seconds of the performance counter.
struct FrameStatistics {
    PerformanceRecord performance;
    std::optional<double> previousFrame; // when the previous frame's end began: the window's frame time
    std::uint64_t stepsCounted = 0;      // the loop's completed steps as of the previous frame
    bool audioDiagnostics = false;       // the periodic "[AudioDiag]" lines are printed
    double audioDue = 0.0;               // when the next periodic lines are due
    std::uint64_t audioSequence = 0;     // +1 per printing of the audio lines
};

} // namespace cx::platform
