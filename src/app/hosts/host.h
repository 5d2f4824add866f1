#pragma once

#include <cstdint>
#include <string>

namespace cx::platform {

// How a host's run ended, for the program's exit code: Done when the game ended as the player wanted (a
// completed mission, the title's Exit); Fault when a mission it cannot go on without stopped on a fault, and
// Failed when it failed where it cannot restart. The run modes that go back to their title after a mission
// (the campaign) never end on a mission's fault.
enum class HostEnd : std::uint8_t { Done, Fault, Failed };

struct HostRunResult {
    HostEnd end = HostEnd::Done;
    // Fault and Failed: the mission's end words (the session's fault reason and detail, or what was refused).
    std::string reason;
    std::string detail;
};

// What main builds for the chosen run mode and runs once: run owns the main thread until the game ends, then
// main destroys the host. The platform test, the scene test and the title flow each have one.
class Host {
public:
    virtual ~Host() = default;
    virtual HostRunResult run() = 0;
};

} // namespace cx::platform
