#include "support/machine/key_presses.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace cx::test {

using namespace std::chrono_literals;

LogFollower::LogFollower(std::filesystem::path log)
    : log_(std::move(log)) {}

std::string LogFollower::text() const {
    std::ifstream in(log_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool LogFollower::holds(const std::string& line) const {
    return text().find(line, reached_) != std::string::npos;
}

bool LogFollower::awaitLine(const std::string& line, Deadline end) {
    for (;;) {
        const std::size_t found = text().find(line, reached_);
        if (found != std::string::npos) {
            reached_ = found + line.size();
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::string pressKeyUntil(const XdotoolCall& xdotool, const std::string& windowTitle, const std::string& key,
                          const std::function<bool()>& done, Deadline end, const std::string& notDone) {
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return notDone;
        }
        try {
            // No window manager gives the focus: the window takes it before each press. The search does not
            // wait for the window, which may not be open yet or already gone: that press is tried again.
            xdotool({"search", "--name", "^" + windowTitle + "$", "windowfocus", "--sync", "keydown", key,
                     "sleep", "0.2", "keyup", key, "sleep", "0.3"});
        } catch (const std::exception& error) {
            if (done()) {
                break;
            }
            if (std::chrono::steady_clock::now() >= end) {
                return notDone + " (" + error.what() + ")";
            }
            std::this_thread::sleep_for(100ms);
        }
    }
    return {};
}

} // namespace cx::test
