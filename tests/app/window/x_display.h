#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cx::test {

// A private X server (Xvfb) with one screen of the given size and no window manager, on a display number it
// picks itself, which keeps its state when its last client leaves; stopped when the object ends. For tests that drive the program's real window as a desktop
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

    // Ends the server at once with SIGKILL, as a crash or the end of a desktop session does, and collects it:
    // every client's connection breaks. The display is gone afterwards.
    void kill();

    // Runs xdotool on this display with the arguments (its output to log); throws std::runtime_error when
    // it does not exit with 0.
    void xdotool(const std::vector<std::string>& arguments, const std::filesystem::path& log) const;

private:
    void stop(int signalNumber);

    pid_t server_ = -1;
    std::string name_;
};

} // namespace cx::test
