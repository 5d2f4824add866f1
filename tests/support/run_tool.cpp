#include "support/run_tool.h"

#include "support/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace cx::test {
namespace {

std::string commandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        line += (line.empty() ? "" : " ") + argument;
    }
    return line;
}

[[noreturn]] void fail(const std::vector<std::string>& arguments, const std::string& how,
                       const std::filesystem::path& log) {
    std::string message = commandLine(arguments) + ": " + how;
    std::error_code ignored;
    if (std::filesystem::exists(log, ignored)) {
        const std::vector<std::uint8_t> text = readFile(log);
        message += "\n" + std::string(text.begin(), text.end());
    }
    throw std::runtime_error(message);
}

} // namespace

void runTool(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    if (arguments.empty()) {
        throw std::invalid_argument("runTool needs a program");
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fail(arguments, std::string("could not be started: ") + std::strerror(spawned), log);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fail(arguments, std::string("could not be waited for: ") + std::strerror(errno), log);
        }
    }
    if (WIFSIGNALED(status)) {
        fail(arguments, "ended by signal " + std::to_string(WTERMSIG(status)), log);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fail(arguments, "exited with " + std::to_string(WEXITSTATUS(status)), log);
    }
}

} // namespace cx::test
