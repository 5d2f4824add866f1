#pragma once

#include "support/temp_dir.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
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

// The environment the program tests give the real program on a private X server: its settings and saves under
// `home` and nowhere else, no error boxes, SDL's X11 driver on `display`, no profiling, no leak check, and
// OpenAL Soft's wave writer as its sound device (a configuration written into `home`), which writes what the
// program plays, as float stereo, to `home`/kProgramSoundFile. The
// GL driver that SDL unloads at exit keeps allocations for the life of the process, which the leak checker can
// no longer attribute; the program's own memory is checked by the in-process tests.
inline constexpr const char* kProgramSoundFile = "sound.wav";
std::map<std::string, std::optional<std::string>> environmentOnDisplay(const std::filesystem::path& home,
                                                                       const std::string& display);

// A program started with its standard output and error captured (through files in a temporary folder of their
// own) and its standard input empty, for a test that acts on it while it runs. A child still running when the
// object ends is killed and collected.
class StartedProgram {
public:
    // Throws std::runtime_error when the program cannot be started. The launch's terminateWhen is not read.
    explicit StartedProgram(const ProgramLaunch& launch);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    // Sends the signal to the child; nothing once it has been collected.
    void signal(int number) const;

    // Waits for the child's end and returns how it ended and what it wrote. eachPoll, when set, runs between
    // the looks at the child (a few a second). Kills the child and throws std::runtime_error, with what it
    // wrote, when it has not ended within the limit: the bound of a test that must not wait forever on a
    // program that hangs, not a measure of how fast it ends.
    ProgramRun awaitEnd(std::chrono::seconds limit, const std::function<void()>& eachPoll = {});

    const std::filesystem::path& outPath() const { return outPath_; }

private:
    TempDir streams_;
    std::filesystem::path outPath_;
    std::filesystem::path errPath_;
    pid_t child_ = -1;
};

// Runs the program to its end as StartedProgram starts it, sending SIGTERM once the launch's terminateWhen
// text shows. Kills the child and throws std::runtime_error when it has not ended after two minutes, or when
// it cannot be started.
ProgramRun runProgramToEnd(const ProgramLaunch& launch);

} // namespace cx::test
