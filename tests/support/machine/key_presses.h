#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cx::test {

// Runs one xdotool command line (its arguments) on the display the program runs on; throws on failure.
using XdotoolCall = std::function<void(const std::vector<std::string>&)>;

using Deadline = std::chrono::steady_clock::time_point;

// A running program's log file, read again as it grows. A test awaits its lines one after another, each
// after the one awaited before it, so that a line the program writes again later (the briefing of the next
// mission) is told from the first.
class LogFollower {
public:
    explicit LogFollower(std::filesystem::path log);

    // Whether `line` stands in the log after the place reached so far.
    bool holds(const std::string& line) const;
    // Waits until `line` stands after the place reached and moves past it; false when `end` comes first.
    bool awaitLine(const std::string& line, Deadline end);
    // The log as it stands now, for a failure's message.
    std::string text() const;

private:
    std::filesystem::path log_;
    std::size_t reached_ = 0;
};

// Presses `key` (an xdotool key name) in the window named windowTitle as a player does, until done() holds:
// the key goes down for a few frames and stays up for a few more, as the screens poll the key state once a
// frame and take a press only on a frame that saw the key up before it; done() is asked before each press. A
// press that finds no window (not open yet, or closed) is tried again. Returns what went wrong, empty when
// done() held before `end`; notDone (with the last xdotool error, if any) when `end` comes first.
std::string pressKeyUntil(const XdotoolCall& xdotool, const std::string& windowTitle, const std::string& key,
                          const std::function<bool()>& done, Deadline end, const std::string& notDone);

} // namespace cx::test
