#include "x_display.h"

#include "support/run_tool.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cx::test {

XDisplay::XDisplay(int width, int height) {
    int ready[2];
    if (::pipe(ready) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    // The server writes its display number to descriptor 3 once it accepts clients.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // -noreset: a server resets when its last client leaves, and a connection that arrives meanwhile fails. A
    // tool that looks for the program's window before the program has connected (xdotool) would otherwise
    // leave, now and then, the program's own start-up to that reset.
    std::vector<std::string> texts = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                      "-noreset"};
    std::vector<char*> argv;
    for (std::string& text : texts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawnp(&server_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (spawned != 0) {
        ::close(ready[0]);
        server_ = -1;
        throw std::runtime_error(std::string("cannot start Xvfb: ") + std::strerror(spawned));
    }

    std::string number;
    pollfd waiting{ready[0], POLLIN, 0};
    while (::poll(&waiting, 1, 20'000) == 1) {
        char c = 0;
        if (::read(ready[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    ::close(ready[0]);
    if (number.empty()) {
        stop(SIGTERM);
        throw std::runtime_error("Xvfb did not report a display");
    }
    name_ = ":" + number;
}

XDisplay::~XDisplay() {
    stop(SIGTERM);
}

void XDisplay::kill() {
    stop(SIGKILL);
}

void XDisplay::stop(int signalNumber) {
    if (server_ > 0) {
        ::kill(server_, signalNumber);
        ::waitpid(server_, nullptr, 0);
        server_ = -1;
    }
}

void XDisplay::xdotool(const std::vector<std::string>& arguments, const std::filesystem::path& log) const {
    std::vector<std::string> command = {"env", "DISPLAY=" + name_, "xdotool"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    runTool(command, log);
}

} // namespace cx::test
