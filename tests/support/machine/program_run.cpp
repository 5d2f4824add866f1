/*
 * Starts a real program as a child process, watches it and collects its result. The constructor
 * builds the argument and environment arrays, sends the child's output to files and spawns it;
 * awaitEnd then polls until the child is collected or the limit runs out. The two share child_,
 * which is positive only while there is a child to signal or collect. runProgramToEnd joins both
 * and uses the poll callback to look for the text that triggers SIGTERM.
 */
#include "support/machine/program_run.h"

#include <fstream>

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

// A file that does not exist reads as empty, so a caller can poll for a text before the file has
// been created.
std::string readText(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return {};
    }
    const std::vector<std::uint8_t> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Inherited entries named in changes are dropped first and those with a value are appended after,
// so a changed name appears once. With HOME=/a inherited and HOME set to /b, the child gets just
// HOME=/b.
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

} // namespace

std::map<std::string, std::optional<std::string>> environmentOnDisplay(const std::filesystem::path& home,
                                                                       const std::string& display) {
    // OpenAL Soft's wave writer as the sound device, float samples so that silence reads back as zero.
    const std::filesystem::path soundConf = home / "openal-wave.conf";
    {
        // The inner block closes the stream, so the configuration is complete on disk before the
        // map is returned.
        std::ofstream conf(soundConf);
        conf << "[general]\ndrivers = wave\nchannels = stereo\nsample-type = float32\nhrtf = false\n"
             << "[wave]\nfile = " << (home / kProgramSoundFile).string() << "\n";
    }
    // The unset names matter as much as the set ones: an inherited ALSOFT_DRIVERS would override
    // the drivers line of the configuration, and inherited XDG folders would take precedence over
    // HOME.
    return {
        {"ALSOFT_CONF", soundConf.string()},
        {"ALSOFT_DRIVERS", std::nullopt},
        {"CX_OPENAL_CALLBACK_BUFFER", std::nullopt},
        {"LOCALAPPDATA", home.string()},
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", std::nullopt},
        {"XDG_DATA_HOME", std::nullopt},
        {"APPDATA", std::nullopt},
        {"CX_ERROR_BOXES", "0"},
        {"ASAN_OPTIONS", "detect_leaks=0"},
        {"DISPLAY", display},
        {"WAYLAND_DISPLAY", std::nullopt},
        {"SDL_VIDEODRIVER", "x11"},
        {"CXVHD_PROFILE", std::nullopt},
    };
}

StartedProgram::StartedProgram(const ProgramLaunch& launch)
    : outPath_(streams_ / "out.txt")
    , errPath_(streams_ / "err.txt") {
    std::vector<std::string> argumentTexts{launch.program.string()};
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    // The pointers lead into argumentTexts, which must stay alive and unchanged until the spawn.
    // The same holds for envp and environmentTexts.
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
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order they were added, so the output files are opened before the
    // folder changes. An empty folder leaves the child in this process's own.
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
    // posix_spawn returns the error number instead of setting errno, and it takes argv[0] as a
    // path without searching PATH.
    const int spawned = ::posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + launch.program.string() + ": " + std::strerror(spawned));
    }
    child_ = child;
}

StartedProgram::~StartedProgram() {
    // After awaitEnd has collected the child, child_ is -1, and kill with -1 would signal every
    // process this one may signal. The waitpid keeps the killed child from staying a zombie.
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
}

void StartedProgram::signal(int number) const {
    if (child_ > 0) {
        ::kill(child_, number);
    }
}

ProgramRun StartedProgram::awaitEnd(std::chrono::seconds limit, const std::function<void()>& eachPoll) {
    constexpr int kPollsPerSecond = 100;
    // The limit is counted in polls: two minutes make 120 * 100 = 12000. Time spent in eachPoll
    // comes on top, so a slow callback lengthens the real wait.
    const long long polls = static_cast<long long>(limit.count()) * kPollsPerSecond;
    for (long long poll = 0; child_ > 0 && poll < polls; ++poll) {
        int status = 0;
        const pid_t done = ::waitpid(child_, &status, WNOHANG);
        if (done == child_) {
            // Once collected, the process id may be reused by the system, so it is forgotten
            // before anything else can signal it.
            child_ = -1;
            ProgramRun run;
            // Only the matching field is set; the other keeps its default, so exitCode stays -1
            // for a child ended by a signal.
            if (WIFEXITED(status)) {
                run.exitCode = WEXITSTATUS(status);
            } else if (WIFSIGNALED(status)) {
                run.signalNumber = WTERMSIG(status);
            }
            run.out = readText(outPath_);
            run.err = readText(errPath_);
            return run;
        }
        // A result of 0 means the child is still running, and an interrupted call is tried again
        // at the next poll.
        if (done < 0 && errno != EINTR) {
            throw std::runtime_error(std::string("waitpid failed: ") + std::strerror(errno));
        }
        if (eachPoll) {
            eachPoll();
        }
        timespec pause{0, 1'000'000'000 / kPollsPerSecond};
        ::nanosleep(&pause, nullptr);
    }
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }
    throw std::runtime_error("the program did not end within " + std::to_string(limit.count()) +
                             " seconds: " + readText(outPath_) + readText(errPath_));
}

ProgramRun runProgramToEnd(const ProgramLaunch& launch) {
    StartedProgram program(launch);
    // Keeps SIGTERM to a single one, since the text stays in the file and would match at each
    // later poll.
    bool terminated = false;
    const auto terminateOnItsText = [&] {
        const std::optional<ProgramLaunch::Terminate>& when = launch.terminateWhen;
        if (when && !terminated &&
            readText(when->file.empty() ? program.outPath() : when->file).find(when->text) != std::string::npos) {
            program.signal(SIGTERM);
            terminated = true;
        }
    };
    return program.awaitEnd(std::chrono::minutes(2), terminateOnItsText);
}

} // namespace cx::test
