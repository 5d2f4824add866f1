/*
 * Turns presented frames into the text of the frame-rate counter. advancePerformanceWindow adds up
 * frames, time and steps in the caller's record until the window is full, blends the window's
 * rates into the smoothed ones and has formatPerformanceOverlay rebuild the text. The state that
 * lasts between calls lives in that record, so calls on one record must follow the order of the
 * frames.
 */
#include "app/loop/statistics/frame_statistics.h"

#include <algorithm>
#include <cmath>

namespace cx::platform {
namespace {

constexpr double kMostShown = 9999.0;                 // the counter's rates have four digits
constexpr double kMostTenthsOfMilliseconds = 99999.0; // and the frame time 9999.9 ms
// Frame times summed as doubles can land a hair below 0.5; without the slack such a window would
// take in one more frame.
constexpr double kWindowTolerance = 1e-9;

// A rate as the counter shows it: rounded, held to 0..most; NaN shows 0.
std::uint32_t shown(double value, double most) noexcept {
    // Negated because NaN fails every comparison, so it leaves here and never reaches lround.
    if (!(value > 0.0)) {
        return 0;
    }
    return static_cast<std::uint32_t>(std::lround(std::min(value, most)));
}

// Appends to the text buffer, cutting each piece where the buffer ends (one byte stays for the NUL).
class TextAppender {
public:
    explicit TextAppender(PerformanceRecord& record) noexcept
        : record_(record) {}

    void text(std::string_view piece) noexcept {
        // length_ stays at or below kTextCapacity - 1, so this unsigned subtraction cannot wrap.
        const std::size_t room = PerformanceRecord::kTextCapacity - 1 - length_;
        const std::size_t count = std::min(room, piece.size());
        std::copy_n(piece.data(), count, record_.text.data() + length_);
        length_ += count;
    }
    void number(std::uint32_t value) noexcept {
        char digits[10];
        std::size_t count = 0;
        // Digits come out lowest first and are reversed below; testing after the body makes 0
        // print one digit.
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        std::reverse(digits, digits + count);
        text({digits, count});
    }
    void finish() noexcept {
        record_.text[length_] = '\0';
        record_.textLength = length_;
    }

private:
    PerformanceRecord& record_;
    std::size_t length_ = 0;
};

} // namespace

void formatPerformanceOverlay(PerformanceRecord& record) noexcept {
    const std::uint32_t fps = shown(record.framesPerSecond, kMostShown);
    const std::uint32_t logic = shown(record.stepsPerSecond, kMostShown);
    // Kept as whole tenths so that rounding happens once: 60 fps gives 166.67, held as 167 and
    // printed as 16.7.
    const std::uint32_t tenths =
        record.haveValues && record.framesPerSecond > 0.0
            ? shown(10.0 * (1000.0 / record.framesPerSecond), kMostTenthsOfMilliseconds)
            : 0;
    TextAppender out(record);
    out.text("FPS ");
    out.number(fps);
    out.text("  LOGIC ");
    out.number(logic);
    out.text("  ");
    out.number(tenths / 10);
    out.text(".");
    out.number(tenths % 10);
    out.text(" MS");
    out.finish();
}

bool advancePerformanceWindow(PerformanceRecord& record, double frameTime,
                              std::uint32_t completedSteps) noexcept {
    if (!std::isfinite(frameTime) || frameTime <= 0.0) {
        return false;
    }
    if (frameTime > kPerformanceStall) {
        // Only the open window is dropped; the smoothed rates and the text stay as they were.
        record.frames = 0;
        record.windowTime = 0.0;
        record.steps = 0;
        return false;
    }
    ++record.frames;
    record.windowTime += frameTime;
    record.steps += completedSteps;
    if (record.windowTime + kWindowTolerance < kPerformanceWindow) {
        return false;
    }
    const double fps = record.frames / record.windowTime;
    const double logic = record.steps / record.windowTime;
    if (record.haveValues) {
        // Older windows fade out with the time constant, whatever length this window had.
        const double weight = 1.0 - std::exp(-record.windowTime / kPerformanceSmoothing);
        // A window of 0.5 s weighs about 0.49, so a fall from 60 to 30 fps first shows about 45.
        record.framesPerSecond += (fps - record.framesPerSecond) * weight;
        record.stepsPerSecond += (logic - record.stepsPerSecond) * weight;
    } else {
        // The first window is taken whole, so the counter does not climb from 0.
        record.framesPerSecond = fps;
        record.stepsPerSecond = logic;
        record.haveValues = true;
    }
    formatPerformanceOverlay(record);
    record.frames = 0;
    record.windowTime = 0.0;
    record.steps = 0;
    return true;
}

} // namespace cx::platform
