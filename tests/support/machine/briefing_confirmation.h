#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cx::test {

// Runs one xdotool command line (its arguments) on the display the program runs on; throws on failure.
using XdotoolCall = std::function<void(const std::vector<std::string>&)>;

// Confirms a running program's mission briefing as a player does, on its own thread beside the program: once
// the log shows that the briefing started, the window named windowTitle takes the focus and F (Interact) is
// held for a few frames and let go, again and again, until the log says the briefing was confirmed. Returns
// what went wrong, empty when the briefing was confirmed within the limit.
std::string confirmBriefing(const XdotoolCall& xdotool, const std::filesystem::path& log,
                            const std::string& windowTitle, std::chrono::seconds limit);

} // namespace cx::test
