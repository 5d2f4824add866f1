#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cx::test {

// Runs a public tool (xorriso, ffmpeg, ...) found on PATH with its output going to `log`, and throws
// std::runtime_error with the command, how it ended and the log's text when it cannot be started or does not
// exit with 0. The process is started with posix_spawn rather than system(): a sanitized test process maps
// terabytes of shadow memory, and a fork of it can fail for want of memory when many tests run at once.
void runTool(const std::vector<std::string>& arguments, const std::filesystem::path& log);

} // namespace cx::test
