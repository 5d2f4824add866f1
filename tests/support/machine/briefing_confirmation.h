#pragma once

#include "support/machine/key_presses.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace cx::test {

// Confirms a running program's mission briefing as a player does, on its own thread beside the program: once
// the log shows that the briefing started, the window named windowTitle takes the focus and F (Interact) is
// held for a few frames and let go, again and again, until the log says the briefing was confirmed. Returns
// what went wrong, empty when the briefing was confirmed within the limit.
std::string confirmBriefing(const XdotoolCall& xdotool, const std::filesystem::path& log,
                            const std::string& windowTitle, std::chrono::seconds limit);

// The same on a log followed line by line: the briefing whose start comes after the place reached, leaving
// the place past its confirmation.
std::string confirmBriefing(const XdotoolCall& xdotool, LogFollower& log, const std::string& windowTitle,
                            Deadline end);

} // namespace cx::test
