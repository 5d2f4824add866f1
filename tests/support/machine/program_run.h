#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cx::test {

// How a program run by a test ended and what it wrote.
struct ProgramRun {
    int exitCode = -1;    // when it exited
    int signalNumber = 0; // when a signal ended it
    std::string out;
    std::string err;
};

struct ProgramLaunch {
    std::filesystem::path program;
    std::vector<std::string> arguments; // without the program's name
    std::filesystem::path workingFolder;
    // Changes to this process's environment for the child: a value sets the variable, nothing removes it.
    std::map<std::string, std::optional<std::string>> environment;
    // When set: once this text stands in the file (the standard output when the path is empty), the child is
    // sent SIGTERM, as a user's desktop does to close a program. A child that ends first is simply collected.
    struct Terminate {
        std::filesystem::path file;
        std::string text;
    };
    std::optional<Terminate> terminateWhen;
};

// Runs the program to its end with its standard output and error captured (through files in a temporary folder
// of their own) and its standard input empty. Kills the child and throws std::runtime_error when it has not
// ended after two minutes, or when it cannot be started.
ProgramRun runProgramToEnd(const ProgramLaunch& launch);

} // namespace cx::test
