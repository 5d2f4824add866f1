#include "support/machine/briefing_confirmation.h"

namespace cx::test {
namespace {

const std::string kStarted = "Mission briefing: retail transition and gameplay preload started\n";
const std::string kConfirmed = "Mission briefing confirmed; entering gameplay\n";

} // namespace

std::string confirmBriefing(const XdotoolCall& xdotool, const std::filesystem::path& log,
                            const std::string& windowTitle, std::chrono::seconds limit) {
    LogFollower follower(log);
    return confirmBriefing(xdotool, follower, windowTitle, std::chrono::steady_clock::now() + limit);
}

std::string confirmBriefing(const XdotoolCall& xdotool, LogFollower& log, const std::string& windowTitle,
                            Deadline end) {
    if (!log.awaitLine(kStarted, end)) {
        return "the log never showed the briefing's start";
    }
    // The page takes a press only once it is whole and the key was seen up on two frames.
    std::string failure = pressKeyUntil(
        xdotool, windowTitle, "f", [&] { return log.holds(kConfirmed); }, end,
        "the briefing was not confirmed");
    if (failure.empty()) {
        log.awaitLine(kConfirmed, end);
    }
    return failure;
}

} // namespace cx::test
