/*
 * Runs an external program to its end and turns any unsuccessful end into an exception that
 * carries the log. One attempt spawns the child with its output sent to the log and waits for it;
 * the wait status and the log text together then decide between success, another attempt and
 * failure. The log file is the only channel for the child's output, so it is read back after each
 * attempt, before the next one truncates it.
 */
#include "support/run_tool.h"

#include "support/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/wait.h>
#include <utility>

// POSIX has the program declare this itself; passing it to the spawn call gives the tool the test
// process's environment as it stands at that moment.
extern char** environ;

namespace cx::test {
namespace {

// For messages only: arguments are joined by spaces without quoting, so one that contains a space
// looks like two.
std::string commandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        line += (line.empty() ? "" : " ") + argument;
    }
    return line;
}

// A log that does not exist reads as empty text, so a run that left none can still be judged by
// its status.
std::string logText(const std::filesystem::path& log) {
    std::error_code ignored;
    if (!std::filesystem::exists(log, ignored)) {
        return {};
    }
    const std::vector<std::uint8_t> text = readFile(log);
    return std::string(text.begin(), text.end());
}

// Takes the log's text into the message at once, so the error still explains itself after the
// test's folder is gone.
[[noreturn]] void fail(const std::vector<std::string>& arguments, const std::string& how,
                       const std::filesystem::path& log) {
    std::string message = commandLine(arguments) + ": " + how;
    std::error_code ignored;
    if (std::filesystem::exists(log, ignored)) {
        message += "\n" + logText(log);
    }
    throw std::runtime_error(message);
}

std::string signalName(int signalNumber) {
    // The description is null for a number the C library does not know; the message then has the
    // number alone.
    const char* name = ::sigdescr_np(signalNumber);
    return "signal " + std::to_string(signalNumber) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

// Owns the spawn attributes and file actions of one run.
class SpawnSettings {
public:
    explicit SpawnSettings(const std::filesystem::path& log) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        // Truncating gives each attempt an empty log, so a fault reported by an earlier run cannot
        // be mistaken for one of this run.
        posix_spawn_file_actions_addopen(&actions_, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // File actions run in the order they were added: descriptor 1 must already be the log when
        // it is copied to 2, or error output would go elsewhere.
        posix_spawn_file_actions_adddup2(&actions_, 1, 2);

        // Without these the tool would inherit the calling thread's signal mask and every ignored signal.
        posix_spawnattr_init(&attributes_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        // The mask and the default set take effect only with these flags; without them the spawn
        // ignores both.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// One run of the tool to its end; its wait status.
int runOnce(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // The spawn call wants non-const pointers. They point into the caller's strings, which
        // must stay unchanged until the child has started.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    int spawned = 0;
    {
        // The settings are needed only for the spawn itself, so the block releases them before the
        // wait, which may be long.
        const SpawnSettings settings(log);
        spawned =
            posix_spawnp(&child, argv[0], settings.actions(), settings.attributes(), argv.data(), environ);
    }
    // posix_spawnp returns the error number instead of setting errno, hence strerror(spawned) here
    // and strerror(errno) after waitpid.
    if (spawned != 0) {
        fail(arguments, std::string("could not be started: ") + std::strerror(spawned), log);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        // A signal handler in the test process can interrupt the wait while the child still runs;
        // waiting again also keeps it from being left unreaped.
        if (errno != EINTR) {
            fail(arguments, std::string("could not be waited for: ") + std::strerror(errno), log);
        }
    }
    return status;
}

// A fault signal that the tool caught, reported and then exited on: xorriso's drive library catches fault
// signals, writes "UNIX-SIGNAL:  SIGSEGV  errno= 0" and exits with 1. 0 when the log tells of none. Signals
// sent from outside (SIGINT, SIGTERM) that it reports alike are requests to stop, not faults.
int reportedFaultSignal(const std::string& text) {
    static constexpr std::pair<std::string_view, int> kFaults[] = {
        {"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS},   {"SIGILL", SIGILL},
        {"SIGFPE", SIGFPE},   {"SIGABRT", SIGABRT},
    };
    constexpr std::string_view kLabel = "UNIX-SIGNAL:";
    // Goes through every label in the log, since a report of a signal that is not in the table may
    // come before one that is.
    for (std::size_t at = text.find(kLabel); at != std::string::npos; at = text.find(kLabel, at + 1)) {
        const std::size_t name = text.find_first_not_of(' ', at + kLabel.size());
        if (name == std::string::npos) {
            return 0;
        }
        // When the log stops right after the name, end is npos and the substring simply runs to
        // the end of the text.
        const std::size_t end = text.find_first_of(" \n", name);
        const std::string_view word = std::string_view(text).substr(name, end - name);
        for (const auto& [faultName, signalNumber] : kFaults) {
            if (word == faultName) {
                return signalNumber;
            }
        }
    }
    return 0;
}

// How a run that ended by a fault signal ended, or "" for any other end.
std::string faultOf(int status, const std::string& log) {
    // A tool killed outright counts whatever the signal was; the table of fault names matters only
    // for signals the tool caught itself.
    if (WIFSIGNALED(status)) {
        return "ended by " + signalName(WTERMSIG(status));
    }
    // An exit code of 0 counts as success even if the log mentions a fault, so the log is searched
    // only after a non-zero exit.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        if (const int caught = reportedFaultSignal(log); caught != 0) {
            return "caught " + signalName(caught) + " and exited with " + std::to_string(WEXITSTATUS(status));
        }
    }
    return "";
}

} // namespace

void runTool(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    if (arguments.empty()) {
        throw std::invalid_argument("runTool needs a program");
    }
    for (int run = 0;; ++run) {
        const int status = runOnce(arguments, log);
        const std::string output = logText(log);
        if (const std::string how = faultOf(status, output); !how.empty()) {
            // Runs count from 0, so with two retries runs 0, 1 and 2 may take place, and a fault
            // in run 2 is final.
            if (run == kToolRetriesAfterASignal) {
                fail(arguments,
                     how + "; each of the " + std::to_string(run) + " runs before ended by a signal too",
                     log);
            }
            std::cerr << "runTool: " << commandLine(arguments) << ": " << how << "; running it again (retry "
                      << run + 1 << " of " << kToolRetriesAfterASignal << "). Its output:\n"
                      << output << std::endl;
            continue;
        }
        // Ends by a signal were handled above, so the status holds a real exit code here and the
        // failure is reported without a retry.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fail(arguments, "exited with " + std::to_string(WEXITSTATUS(status)), log);
        }
        return;
    }
}

} // namespace cx::test
