#include "platform/hal/gl/gl_display.h"

#include <SDL2/SDL.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cx::test {
namespace {

// Set once a process chose its display; children take the environment as they find it.
constexpr const char* kChosen = "CX_GL_TEST_DISPLAY_CHOSEN";

// Keeps every library loaded now in memory until the process ends. SDL_Quit unloads the GL driver, and the
// leak checker could then neither name the driver's own leaks nor let the suppressions below match them.
void pinLoadedLibraries() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

// Whether SDL's current video driver gives a hidden window an OpenGL 3.3 core context.
bool driverGives33Core(std::string& why) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        why = std::string("SDL_Init: ") + SDL_GetError();
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    bool ok = false;
    SDL_Window* window = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        why = std::string("SDL_CreateWindow: ") + SDL_GetError();
    } else if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
        ok = true;
        pinLoadedLibraries();
        SDL_GL_DeleteContext(context);
    } else {
        why = std::string("SDL_GL_CreateContext: ") + SDL_GetError();
    }
    if (window != nullptr) {
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
    return ok;
}

pid_t gXvfb = -1;

void stopXvfb() {
    if (gXvfb > 0) {
        ::kill(gXvfb, SIGTERM);
        ::waitpid(gXvfb, nullptr, 0);
        gXvfb = -1;
    }
}

// Starts Xvfb on a display it picks itself (-displayfd) and returns that display's number.
std::optional<int> startXvfb(std::string& why) {
    int fds[2];
    if (::pipe(fds) != 0) {
        why = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                    const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("320x240x24"),
                    const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
    const int spawned = posix_spawnp(&gXvfb, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        gXvfb = -1;
        why = std::string("cannot start Xvfb: ") + std::strerror(spawned);
        return std::nullopt;
    }
    std::atexit(stopXvfb);

    // The server writes its display number and a line end once it accepts clients.
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    while (::poll(&ready, 1, 20'000) == 1) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') {
            break;
        }
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        why = "Xvfb did not report a display";
        stopXvfb();
        return std::nullopt;
    }
    return std::atoi(number.c_str());
}

std::string choose(std::string& why) {
    const char* wanted = std::getenv("CX_GL_TEST_DISPLAY");
    if (wanted == nullptr || std::strcmp(wanted, "xvfb") != 0) {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (driverGives33Core(why)) {
            return "offscreen";
        }
    }
    const std::optional<int> display = startXvfb(why);
    if (!display) {
        return {};
    }
    std::string name(1, ':'); // appended to, not prefixed: GCC 12's -Wrestrict misreads "x" + string at -O3
    name += std::to_string(*display);
    ::setenv("DISPLAY", name.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    if (driverGives33Core(why)) {
        return "xvfb";
    }
    return {};
}

} // namespace

std::string ensureGlDisplay(std::string& why) {
    static std::string chosen;
    static std::string reason;
    static bool done = false;
    if (!done) {
        done = true;
        if (const char* inherited = std::getenv(kChosen)) {
            chosen = inherited;
        } else {
            chosen = choose(reason);
            if (!chosen.empty()) {
                ::setenv(kChosen, chosen.c_str(), 1);
            }
        }
    }
    why = reason;
    return chosen;
}

} // namespace cx::test

// Mesa keeps some allocations of its GL dispatch and EGL setup for the life of the process; they are the
// driver's, not the platform layer's.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libglapi.so\n"
           "leak:libEGL_mesa.so\n";
}
