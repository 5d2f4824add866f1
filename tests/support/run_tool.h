#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace cx::test {

// Runs a public tool (xorriso, ffmpeg, ...) found on PATH with its output going to `log`, and throws
// std::runtime_error with the command, how it ended and the log's text when it cannot be started or does not
// exit with 0. The process is started with posix_spawn rather than system(): a sanitized test process maps
// terabytes of shadow memory, and a fork of it can fail for want of memory when many tests run at once.
//
// The tool starts as it would from a shell: no signal blocked, every signal at its default action, whatever
// the calling thread blocked or ignored. A tool that dies by a signal, or that catches a fault signal, says
// so in its output and exits (xorriso does), is run again, at most twice, and each such death is noted on
// standard error (the test's log) with the output of the run that died: these tools crash now and then on a
// loaded machine (xorriso 1.5.4 about once in 1,000 to 2,500 runs), a fault of theirs that must not fail a
// test. So the tool must be safe to run again with the same arguments (it rewrites its outputs). A tool that
// exits with a non-zero code for any other reason is not run again.
void runTool(const std::vector<std::string>& arguments, const std::filesystem::path& log);

// How many times runTool runs a tool again after it died by a signal.
inline constexpr int kToolRetriesAfterASignal = 2;

} // namespace cx::test
