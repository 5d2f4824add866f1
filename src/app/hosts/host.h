#pragma once

namespace cx::platform {

// What main builds for the chosen run mode and runs once: run owns the main thread until the game ends, then
// main destroys the host. The platform test, the scene test and the title flow each have one.
class Host {
public:
    virtual ~Host() = default;
    virtual void run() = 0;
};

} // namespace cx::platform
