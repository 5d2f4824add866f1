#include "support/machine/program_run.h"

#include "support/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace cx::test {
namespace {

std::string readText(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return {};
    }
    const std::vector<std::uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> childEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (changes.find(name) == changes.end()) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            entries.push_back(name + "=" + *value);
        }
    }
    return entries;
}

// Waits for the child, polling so that a line of its output can trigger SIGTERM.
int waitFor(pid_t child, const std::filesystem::path& outPath,
            const std::optional<ProgramLaunch::Terminate>& terminateWhen) {
    constexpr int kPollsPerSecond = 100;
    constexpr int kLimitSeconds = 120;
    bool terminated = false;
    for (int poll = 0; poll < kPollsPerSecond * kLimitSeconds; ++poll) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
        }
        if (terminateWhen && !terminated &&
            readText(terminateWhen->file.empty() ? outPath : terminateWhen->file).find(terminateWhen->text) !=
                std::string::npos) {
            ::kill(child, SIGTERM);
            terminated = true;
        }
        timespec pause{0, 1'000'000'000 / kPollsPerSecond};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    throw std::runtime_error("the program did not end within two minutes: " + readText(outPath));
}

} // namespace

ProgramRun runProgramToEnd(const ProgramLaunch& launch) {
    const TempDir streams;
    const std::filesystem::path outPath = streams / "out.txt";
    const std::filesystem::path errPath = streams / "err.txt";

    std::vector<std::string> argumentTexts{launch.program.string()};
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts = childEnvironment(launch.environment);
    std::vector<char*> envp;
    for (std::string& text : environmentTexts) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!launch.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, launch.workingFolder.c_str());
    }
    // The child starts with default signal dispositions and nothing blocked, whatever the test runner holds.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + launch.program.string() + ": " + std::strerror(spawned));
    }

    const int status = waitFor(child, outPath, launch.terminateWhen);
    ProgramRun run;
    if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signalNumber = WTERMSIG(status);
    }
    run.out = readText(outPath);
    run.err = readText(errPath);
    return run;
}

} // namespace cx::test
