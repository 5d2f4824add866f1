#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cx::test {

// A private X server (Xvfb) with one screen of the given size and no window manager, on a display number it
// picks itself; stopped when the object ends. For tests that drive the program's real window as a desktop
// would: keys through the X server, windows sized by it.
class XDisplay {
public:
    // Throws std::runtime_error when the server cannot start or reports no display within 20 seconds.
    XDisplay(int width, int height);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":<number>", for DISPLAY.
    const std::string& name() const { return name_; }

    // Runs xdotool on this display with the arguments (its output to log); throws std::runtime_error when
    // it does not exit with 0.
    void xdotool(const std::vector<std::string>& arguments, const std::filesystem::path& log) const;

private:
    void stop();

    pid_t server_ = -1;
    std::string name_;
};

} // namespace cx::test
