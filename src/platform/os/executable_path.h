#pragma once

#include <filesystem>

namespace cx::platform {

// The running program's file, as the system knows it (/proc/self/exe), whatever argv[0] says; empty when it
// cannot be had.
std::filesystem::path executablePath();

// The folder of executablePath(): where the language packs, the cheats marker and the controller database are
// looked for, and launcher.ini's last fallback. Empty when the program's file cannot be had.
std::filesystem::path executableDirectory();

} // namespace cx::platform
