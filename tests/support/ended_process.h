#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cx::test {

// The id of a process that has ended and been reaped: nothing runs under it until the system has handed out
// its whole range of ids again. -1 when no process could be started.
inline pid_t endedProcessId() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    if (child > 0) {
        ::waitpid(child, nullptr, 0);
    }
    return child;
}

} // namespace cx::test
