#include "support/machine/briefing_confirmation.h"

#include <exception>
#include <fstream>
#include <iterator>
#include <thread>

namespace cx::test {
namespace {

using namespace std::chrono_literals;

const std::string kStarted = "Mission briefing: retail transition and gameplay preload started\n";
const std::string kConfirmed = "Mission briefing confirmed; entering gameplay\n";

bool logHolds(const std::filesystem::path& log, const std::string& line) {
    std::ifstream in(log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text.find(line) != std::string::npos;
}

} // namespace

std::string confirmBriefing(const XdotoolCall& xdotool, const std::filesystem::path& log,
                            const std::string& windowTitle, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!logHolds(log, kStarted)) {
        if (std::chrono::steady_clock::now() >= end) {
            return "the log never showed the briefing's start";
        }
        std::this_thread::sleep_for(20ms);
    }
    // The page takes a press only once it is whole and the key was seen up on two frames: the key goes down
    // for a few frames and stays up for a few more, until the confirmation shows.
    while (!logHolds(log, kConfirmed)) {
        if (std::chrono::steady_clock::now() >= end) {
            return "the briefing was not confirmed";
        }
        try {
            // No window manager gives the focus: the window takes it before each press.
            xdotool({"search", "--sync", "--name", "^" + windowTitle + "$", "windowfocus", "--sync",
                     "keydown", "f", "sleep", "0.2", "keyup", "f", "sleep", "0.3"});
        } catch (const std::exception& error) {
            // The program may be past the briefing and closing its window as the press arrives.
            if (!logHolds(log, kConfirmed)) {
                return error.what();
            }
        }
    }
    return {};
}

} // namespace cx::test
