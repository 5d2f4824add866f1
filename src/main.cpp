// The program: the start-up crash filter first, then the whole start-up (app/entry/program.h) with the
// settings window in front of it.

#include "app/entry/crash_filter.h"
#include "app/entry/program.h"
#include "launcher/view/launcher_window.h"

#include <span>

int main(int argc, char** argv) {
    cx::platform::installStartupCrashFilter();
    cx::platform::ProgramServices services = cx::platform::desktopProgramServices();
    services.runLauncher = cx::platform::runLauncher;
    const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
    return cx::platform::runProgram(arguments.empty() ? arguments : arguments.subspan(1), services);
}
